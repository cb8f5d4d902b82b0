#include "persist/hud_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "persist/settings_line.h"
#include "shell/services.h"

namespace ovra {

namespace {

constexpr int name_buffer_size = 128;

void report(const char *line1, const char *line2) {
    if (message && message->error) message->error(line1, line2);
}

void save_failed() { report("Nope - Your save didn't work...", "(Because you clicked CANCEL? Gulp!)"); }

void load_failed() { report("Nope - Load didn't work...", "(Because you clicked CANCEL? Hope so!)"); }

// Asks the file button for its name. False for no name (a cancelled
// requester) and for a name that fills the buffer, which the host may have
// cut: writing or reading under a cut name would reach another file.
bool file_name(LWControl *control, char (&name)[name_buffer_size]) {
    std::memset(name, 0, sizeof name);
    if (!control || !control->get) return false;
    LWValue value;
    std::memset(&value, 0, sizeof value);
    value.str.type = LWT_STRING;
    value.str.buf = name;
    value.str.bufLen = name_buffer_size;
    control->get(control, CTL_VALUE, &value);
    const void *zero = std::memchr(name, 0, sizeof name);
    const std::size_t len = zero ? static_cast<std::size_t>(static_cast<const char *>(zero) - name) : sizeof name;
    return len > 0 && len <= static_cast<std::size_t>(hud_name_max);
}

hudinst *record_of(void *context) {
    return context ? static_cast<hudpanel *>(context)->inst : nullptr;
}

// A save's temporary file: "." + the file's name + ".tmp-" + the saving
// process's id + "-" + a random number, beside the file. A save always
// creates its temporary anew (never opening one that exists, nor following a
// symbolic link put under the name), so whatever a killed save left is never
// taken for a later save's own, and no other user of a shared folder can
// guess the name to plant a link there; the process id tells whose a
// leftover is.
std::string temporary_name(const std::filesystem::path &target, long pid, unsigned long long n) {
    return (target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(pid) + "-" +
                                    std::to_string(n)))
        .string();
}

// A number no other user can predict. Where the system's random source
// cannot be opened (random_device throws), the clock and a count keep names
// apart, and the exclusive create keeps the save safe; nothing is thrown
// into the host.
unsigned long long random_number() {
    static unsigned long long count = 0;
    try {
        static std::random_device source;
        std::uniform_int_distribution<unsigned long long> any;
        return any(source);
    } catch (...) {
        const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        return now * 0x9E3779B97F4A7C15ull + ++count;
    }
}

// The process id in the name of a temporary of `target`, or -1 when the name
// is not one.
long temporary_owner(const std::string &file_name, const std::string &target_name) {
    const std::string prefix = "." + target_name + ".tmp-";
    if (file_name.compare(0, prefix.size(), prefix) != 0) return -1;
    const char *p = file_name.c_str() + prefix.size();
    long pid = 0;
    const char *digits = p;
    for (; *p >= '0' && *p <= '9' && pid < 100000000; ++p) pid = pid * 10 + (*p - '0');
    if (p == digits || *p != '-') return -1;
    const char *count = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    return p != count && *p == 0 ? pid : -1;
}

// Removes the temporaries of `target` that saves killed on the way left: those
// of processes that no longer run. A save still running elsewhere keeps its own.
void remove_leftovers(const std::filesystem::path &target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string target_name = target.filename().string();
    const long self = static_cast<long>(::getpid());
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const long owner = temporary_owner(it->path().filename().string(), target_name);
        if (owner <= 0 || owner == self) continue;
        if (::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// Creates this save's temporary file beside `target`; null when none can be
// made. `tmp` receives its name.
std::FILE *create_temporary(const std::string &target, std::string &tmp) {
    const long pid = static_cast<long>(::getpid());
    for (int tries = 0; tries < 100; ++tries) {
        tmp = temporary_name(target, pid, random_number());
        if (std::FILE *f = std::fopen(tmp.c_str(), "w+x")) return f;
        if (errno != EEXIST) break;
    }
    return nullptr;
}

// The file a save replaces: the file a symbolic link leads to, so that the
// link stays, or else the name itself. A link is followed only when it is
// the saver's own or belongs to the owner of its folder, as the system
// follows links in shared folders: another user's link planted in a shared
// folder is not, and the save fails. Empty when the save must not go on.
std::string replaced_file(const char *name) {
    namespace fs = std::filesystem;
    std::string at = name;
    for (int links = 0; links < 40; ++links) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        const fs::path here(at);
        struct stat folder {};
        const bool folder_known = ::stat(here.has_parent_path() ? here.parent_path().c_str() : ".", &folder) == 0;
        if (st.st_uid != ::geteuid() && !(folder_known && folder.st_uid == st.st_uid)) return {};
        std::error_code ec;
        const fs::path to = fs::read_symlink(here, ec);
        if (ec) return {};
        at = to.is_absolute() ? to.string() : (here.parent_path() / to).string();
    }
    return {};
}

// Writes the whole buffer to the file `name` through a temporary file renamed
// into place; on any failure the temporary file is removed and the old file
// is left as it was. A replaced file keeps its permissions.
bool write_file(const char *name, const settings_buffer &buf) {
    namespace fs = std::filesystem;
    const std::string target = replaced_file(name);
    if (target.empty()) return false;
    // A file this user may not write is not replaced, as an open for
    // writing would not have replaced it.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) return false;
    remove_leftovers(target);
    std::string tmp;
    std::FILE *f = create_temporary(target, tmp);
    if (!f) return false;
    const bool written = std::fwrite(buf, 1, sizeof buf, f) == sizeof buf;
    const bool closed = std::fclose(f) == 0;
    if (written && closed) {
        std::error_code ec;
        const fs::file_status old = fs::status(target, ec);
        if (!ec && fs::is_regular_file(old)) fs::permissions(tmp, old.permissions(), ec);
        if (std::rename(tmp.c_str(), target.c_str()) == 0) return true;
    }
    std::remove(tmp.c_str());
    return false;
}

}  // namespace

int savehud(LWControl *control, void *context) {
    char name[name_buffer_size];
    const bool named = file_name(control, name);
    hudinst *inst = record_of(context);
    if (!named || !inst) {
        save_failed();
        return 0;
    }
    settings_buffer buf;
    format_line(*inst, buf);
    if (!write_file(name, buf)) {
        save_failed();
        return 0;
    }
    return 1;
}

int loadhud(LWControl *control, void *context) {
    char name[name_buffer_size];
    const bool named = file_name(control, name);
    hudinst *inst = record_of(context);
    if (!named || !inst) {
        load_failed();
        return 0;
    }
    // Opened without waiting and checked on the same descriptor: a named
    // pipe or a device put in a HUD file's place would block or never end.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        load_failed();
        return 0;
    }
    std::FILE *f = ::fdopen(fd, "r");
    if (!f) {
        ::close(fd);
        load_failed();
        return 0;
    }
    settings_buffer buf = {};
    // Only the first 4096 bytes count; a shorter file leaves zero bytes. How
    // many were read does not matter, but a read error (a directory, an I/O
    // fault) would leave a partial buffer, so nothing is loaded then.
    (void)std::fread(buf, 1, sizeof buf, f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        load_failed();
        return 0;
    }
    parse_line(buf, *inst);
    return 1;
}

}  // namespace ovra
