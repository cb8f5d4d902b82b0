/*
 * Turns a module file into a running Module and gives access to the servers in its table. Opening
 * goes through fixed stages (file, shared object, descriptor, start function), and a stage that
 * fails closes what was opened and throws a LoadError. Once open, lookups walk the descriptor's
 * table inside the mapped module, so that memory must stay loaded until the stop function has run.
 */
#include "standin/host/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace standin {

namespace {

// Pads to at least eight digits, so 0x1a is shown as 0x0000001a.
std::string hex(uintptr_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

std::shared_ptr<Module> Module::open(const std::string &path) {
    struct stat st {};
    // Checked before dlopen so that a missing file is reported with its errno text.
    if (::stat(path.c_str(), &st) != 0) {
        throw LoadError("module " + path + ": cannot open it: " + std::strerror(errno) +
                        "; give the path of a built module (for example build/bin/ovra_hud.p) "
                        "with --module");
    }
    if (!S_ISREG(st.st_mode)) {
        throw LoadError("module " + path + ": not a regular file; give the path of a module file");
    }

    // dlopen searches the library path for a name without a slash, so "ovra_hud.p" becomes
    // "./ovra_hud.p" and means the file just checked by stat. RTLD_NOW makes unresolved functions
    // fail here, not at a later call, and RTLD_LOCAL keeps the module's symbols from resolving
    // those of libraries loaded later.
    void *handle = ::dlopen(path.find('/') == std::string::npos ? ("./" + path).c_str()
                                                                 : path.c_str(),
                            RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        throw LoadError("module " + path + ": not a loadable shared object (" +
                        (why ? why : "unknown reason") +
                        "); give a module built for this machine");
    }

    ::dlerror();
    void *symbol = ::dlsym(handle, "_mod_descrip");
    if (!symbol) {
        ::dlclose(handle);
        throw LoadError("module " + path +
                        ": has no module descriptor (_mod_descrip is not exported); it is a "
                        "shared object but not a plug-in module");
    }
    const auto *descriptor = static_cast<const ModuleDescriptor *>(symbol);
    if (descriptor->sysSync != MOD_SYNC) {
        // The descriptor lies in the module's own memory, so the word is copied out before dlclose
        // can unmap it.
        const std::string word = hex(descriptor->sysSync);
        ::dlclose(handle);
        throw LoadError("module " + path + ": wrong synchronisation word " + word +
                        " in _mod_descrip (expected " + hex(MOD_SYNC) +
                        "); it was not built for this module format");
    }
    if (descriptor->sysVersion != MOD_VERSION) {
        const uintptr_t version = descriptor->sysVersion;
        ::dlclose(handle);
        throw LoadError("module " + path + ": module format version " +
                        std::to_string(version) + " in _mod_descrip is not supported (expected " +
                        std::to_string(MOD_VERSION) + "); rebuild the module for version 2");
    }
    void *started = nullptr;
    // The start function is optional. Without one, started stays null and the stop function
    // receives null; with one, a null result means failure, and the stop function is not called.
    if (descriptor->startup) {
        started = descriptor->startup();
        if (!started) {
            ::dlclose(handle);
            throw LoadError("module " + path + ": its start function failed (returned null)");
        }
    }
    // The constructor is private, so make_shared could not reach it.
    return std::shared_ptr<Module>(new Module(path, handle, descriptor, started));
}

Module::Module(std::string path, void *handle, const ModuleDescriptor *descriptor, void *started)
    : path_(std::move(path)), handle_(handle), descriptor_(descriptor), started_(started) {}

Module::~Module() {
    // The stop function is code inside the module, so it has to run before the file is closed.
    if (descriptor_->shutdown) descriptor_->shutdown(started_);
    ::dlclose(handle_);
}

std::vector<ServerInfo> Module::servers() const {
    std::vector<ServerInfo> list;
    // The table ends at the record whose className is null; a null table gives an empty list.
    for (const ServerRecord *r = descriptor_->serverDefs; r && r->className; ++r)
        list.push_back({r->className, r->name ? r->name : ""});
    return list;
}

ActivateFunc *Module::find(const std::string &className, const std::string &name) const {
    for (const ServerRecord *r = descriptor_->serverDefs; r && r->className; ++r) {
        // A record without a name is passed over here, although servers() lists it with an empty
        // one.
        if (className == r->className && r->name && name == r->name) return r->activate;
    }
    return nullptr;
}

int Module::activate(const std::string &className, const std::string &name, long version,
                     GlobalFunc *global, void *local) const {
    ActivateFunc *fn = find(className, name);
    if (!fn) {
        throw LoadError("module " + path_ + ": has no server \"" + name + "\" of class " +
                        className + " (it has: " + describe_servers(*this) +
                        "); check the server name");
    }
    return fn(version, global, local, nullptr);
}

std::string describe_servers(const Module &module) {
    std::string text;
    // Two servers come out as A "b", C "d".
    for (const auto &s : module.servers()) {
        if (!text.empty()) text += ", ";
        text += s.className + " \"" + s.name + "\"";
    }
    return text.empty() ? "no servers" : text;
}

}  // namespace standin
