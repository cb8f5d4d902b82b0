// The module loader: opens a plug-in module file, checks its descriptor,
// starts it, finds its servers and stops and closes it at the end.
#ifndef STANDIN_LOADER_H
#define STANDIN_LOADER_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/lwhost.h"

namespace standin {

// A module that cannot be loaded or used; the text names the file and the
// reason and says what to do.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServerInfo {
    std::string className;
    std::string name;
};

// One loaded module. Opening checks the descriptor and calls its start
// function; destruction calls its stop function and closes the file. Keep it
// alive as long as any instance made by one of its servers.
class Module {
public:
    // Throws LoadError for a missing or unreadable file, a file that is not a
    // shared object, a missing `_mod_descrip`, a wrong synchronisation word or
    // version, or a start function that fails.
    static std::shared_ptr<Module> open(const std::string &path);

    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    const std::string &path() const { return path_; }
    const ModuleDescriptor &descriptor() const { return *descriptor_; }

    // The servers of the module's table, in table order.
    std::vector<ServerInfo> servers() const;

    // The activation function of a server, or null when the table has none of
    // that class and name.
    ActivateFunc *find(const std::string &className, const std::string &name) const;

    // Calls the activation function of a server and returns its result
    // (0 success, 1 unsupported version, 2 missing service). Throws LoadError
    // when the module has no such server.
    int activate(const std::string &className, const std::string &name, long version,
                 GlobalFunc *global, void *local) const;

private:
    Module(std::string path, void *handle, const ModuleDescriptor *descriptor, void *started);

    std::string path_;
    void *handle_;
    const ModuleDescriptor *descriptor_;
    void *started_;     // what the start function returned, handed to the stop function
};

// The list of a module's servers as "class/name" texts, for error messages.
std::string describe_servers(const Module &module);

}  // namespace standin

#endif
