/*
 * Replaces a file's content by filling a new file in the same folder and renaming it over the old
 * one. A write follows symbolic links to the real target, tests that target, then creates the
 * temporary, fills it, sets owner and mode, flushes, closes and renames, in that order. The check
 * meant for the start of a command shares the link walk and the target test, and asks about the
 * folder besides. Nothing is kept between calls but the counter behind the fallback names.
 */
#include "standin/frames/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "standin/frames/write_all.h"

namespace standin {

namespace {

// 64 bits no other user can predict; the clock and a counter only where the
// kernel gives no random bytes (they still keep names apart, and the
// exclusive create keeps them safe).
std::uint64_t random_number() {
    std::uint64_t n = 0;
    // GRND_NONBLOCK makes the call fail rather than wait while the kernel's generator is not ready
    // yet; a failed or short read goes on to the clock.
    if (::getrandom(&n, sizeof n, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof n)) return n;
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Multiplying by an odd number maps different clock values to different products in 64 bits,
    // and the counter separates calls that read the same tick.
    return now * 0x9E3779B97F4A7C15ull + counter++;
}

std::string folder_of(const std::string &path) {
    const std::filesystem::path p(path);
    // "a.txt" has no parent path and gives ".", while "/a.txt" gives "/".
    return p.has_parent_path() ? p.parent_path().string() : ".";
}

std::string octal_mode(mode_t mode) {
    char text[8];
    // The mask drops the file type bits: 0100644 prints as "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

TemporaryFile create_temporary_for(const std::string &path, mode_t mode) {
    const std::filesystem::path p(path);
    const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : ".";
    const std::string prefix = "." + p.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
    int err = 0;
    for (int tries = 0; tries < 100; ++tries) {
        TemporaryFile t;
        t.name = (dir / (prefix + std::to_string(random_number()))).string();
        t.fd = ::open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (t.fd >= 0) return t;
        // Saved at once, since destroying `t` or building the message may change errno.
        err = errno;
        // Only a taken name is worth another number; a missing folder or a denied write would fail
        // the same way each time.
        if (err != EEXIST) break;
    }
    throw FileError("file " + path + ": cannot create a temporary file beside it: " + std::strerror(err) +
                    "; check that its folder exists and is writable");
}

std::string write_target(const std::string &path) {
    namespace fs = std::filesystem;
    std::string at = path;
    // The bound ends a loop such as a -> b -> a, which then reaches the throw below.
    for (int links = 0; links < 40; ++links) {
        struct stat st {};
        // A path that is missing ends the walk too, so a dangling link gives the name of the file
        // to create. Only the last component is examined; links within the folder part are
        // followed by the system.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        struct stat folder {};
        const bool folder_known = ::stat(folder_of(at).c_str(), &folder) == 0;
        // With a writer of uid 1000 in a folder of root, links of 1000 and of root are followed
        // and one of uid 1001 is refused. When the folder's owner is unknown, only the writer's
        // own links pass.
        if (st.st_uid != ::geteuid() && !(folder_known && folder.st_uid == st.st_uid)) {
            throw FileError("file " + path + ": " + (at == path ? "it" : at) +
                            " is a symbolic link of another user (uid " + std::to_string(st.st_uid) +
                            ") in a folder that is not theirs; it is not followed: write to the file it leads to "
                            "by its own name, or remove the link");
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) throw FileError("file " + path + ": cannot read the symbolic link " + at + ": " + ec.message());
        // A relative link counts from the folder it is in, not from the working directory: "out/a"
        // leading to "b/c" gives "out/b/c".
        at = to.is_absolute() ? to.string() : (fs::path(folder_of(at)) / to).string();
    }
    throw FileError("file " + path + ": too many levels of symbolic links; check where the links lead");
}

namespace {

// The path a message names: the link and where it leads.
std::string named(const std::string &path, const std::string &target) {
    return target == path ? path : path + " (a link to " + target + ")";
}

// Refuses a target that is there but is no regular file, or that this user
// may not write; true when it is there.
bool check_target(const std::string &path, const std::string &target, struct stat &st) {
    // `st` is filled only when this returns true; callers must not use it otherwise.
    if (::stat(target.c_str(), &st) != 0) return false;
    // A rename would put a plain file in place of a device or a pipe.
    if (!S_ISREG(st.st_mode))
        throw FileError("file " + named(path, target) + ": is not a regular file; give the path of a file to write");
    // The rename needs write permission in the folder only, so without this test a read-only file
    // would be replaced. AT_EACCESS asks for the effective user, as open does.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        const std::string why = std::strerror(errno);
        throw FileError("file " + named(path, target) + ": cannot write it: " + why + " (mode " +
                        octal_mode(st.st_mode) +
                        "); it was left as it was: make it writable (chmod u+w) or write another file");
    }
    return true;
}

}  // namespace

void check_replaceable(const std::string &path) {
    const std::string target = write_target(path);
    struct stat st {};
    (void)check_target(path, target, st);
    // The new content is made beside the target before it is renamed.
    const std::string folder = folder_of(target);
    // Making a new entry in a folder takes both write and search permission.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const std::string why = std::strerror(errno);
        throw FileError("file " + named(path, target) + ": cannot write in its folder " + folder + ": " + why +
                        "; the file is replaced through a new file beside it: make the folder writable or write "
                        "another file");
    }
}

void write_file_atomically(const std::string &path, const std::string &bytes) {
    const std::string target = write_target(path);
    const std::string named = standin::named(path, target);
    struct stat st {};
    const bool existed = check_target(path, target, st);

    // Mode 0600 keeps the content from other users until the final permissions are set below.
    const TemporaryFile temp = create_temporary_for(target, 0600);
    // Closes the descriptor and throws, so it serves only the steps before the close below.
    auto fail = [&](const std::string &what) {
        // Read first, because close and unlink may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(temp.fd);
        ::unlink(temp.name.c_str());
        throw FileError("file " + named + ": " + what + ": " + why + "; the file was left as it was");
    };
    if (!write_all(temp.fd, bytes)) fail("cannot write it");
    // The rename brings in a new inode, so the old file's owner and mode must be copied onto it. A
    // refused change of owner is tolerated; a refused change of mode is not.
    if (existed) {
        // Owner and group first: changing them may clear the mode's set-id bits.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)::fchown(temp.fd, st.st_uid, st.st_gid);
        if (::fchmod(temp.fd, st.st_mode & 07777) != 0) fail("cannot keep its permissions");
    } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0644, as a plain open with 0666 would.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(temp.fd, 0666 & ~mask) != 0) fail("cannot set its permissions");
    }
    // Flushed before the rename, so that after a crash the name does not lead to content that
    // never reached the disk.
    if (::fsync(temp.fd) != 0) fail("cannot flush it to disk");
    // `fail` is not used here: it would close the descriptor a second time.
    if (::close(temp.fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.name.c_str());
        throw FileError("file " + named + ": cannot close it: " + why + "; the file was left as it was");
    }
    // Both names are in one folder, so the rename replaces the target in one step.
    if (::rename(temp.name.c_str(), target.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.name.c_str());
        throw FileError("file " + named + ": cannot rename the new content into place: " + why);
    }
}

}  // namespace standin
