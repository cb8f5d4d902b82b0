// Opening below a folder: openat2 through syscall() (the C library has no
// wrapper), else a walk of the path's components that follows no link.
#include "standin/scene/import/folder_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace standin {

namespace {

std::atomic<bool> no_openat2_pretended{false};

constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

int openat2_beneath(int folder_fd, const std::string &relative) {
    if (no_openat2_pretended.load()) {
        errno = ENOSYS;
        return -1;
    }
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<__u64>(kFileFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return static_cast<int>(fd);
#else
    (void)folder_fd;
    (void)relative;
    errno = ENOSYS;
    return -1;
#endif
}

// Each folder of the path opened from the one before without following a
// link, the file last; "." skipped, ".." only back to a folder the walk
// went down into.
FolderOpen walk_without_links(int folder_fd, const std::string &relative) {
    const std::filesystem::path path(relative);
    if (path.is_absolute()) return {-1, EXDEV};
    std::vector<std::string> parts;
    for (const auto &part : path) {
        const std::string p = part.string();
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (parts.empty()) return {-1, EXDEV};
            parts.pop_back();
            continue;
        }
        parts.push_back(p);
    }
    if (parts.empty()) return {-1, EISDIR};
    Descriptor at;
    at.fd = ::dup(folder_fd);
    if (at.fd < 0) return {-1, errno};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int flags = last ? kFileFlags | O_NOFOLLOW : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next;
        do {
            next = ::openat(at.fd, parts[i].c_str(), flags);
        } while (next < 0 && errno == EINTR);
        if (next < 0) {
            const int err = errno;
            // A link where a folder is named fails as not a folder: said as the link it is.
            struct stat st {};
            if (err == ENOTDIR && ::fstatat(at.fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return {-1, ELOOP};
            return {-1, err};
        }
        ::close(at.fd);
        at.fd = next;
    }
    return {at.release(), 0};
}

}  // namespace

FolderOpen open_in_folder(const std::string &folder, const std::string &relative) {
    Descriptor dir;
    dir.fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) return {-1, errno};
    const int fd = openat2_beneath(dir.fd, relative);
    if (fd >= 0) return {fd, 0};
    if (errno != ENOSYS) return {-1, errno};
    return walk_without_links(dir.fd, relative);
}

void pretend_no_openat2_for_tests(bool pretend) { no_openat2_pretended.store(pretend); }

}  // namespace standin
