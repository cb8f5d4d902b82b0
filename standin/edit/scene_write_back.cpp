#include "standin/edit/scene_write_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "standin/frames/atomic_file.h"
#include "standin/frames/write_all.h"
#include "standin/scene/scene_writer.h"

namespace standin {

bool scene_file_unchanged(const Scene &scene) {
    // Non-blocking: a FIFO put in the scene's place must not hang the editor.
    const int fd = ::open(scene.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const std::string &read_before = scene.text();
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<std::size_t>(st.st_size) == read_before.size();
    if (same) {
        std::string now(read_before.size() + 1, '\0');
        std::size_t got = 0;
        for (ssize_t n; got < now.size() && (n = ::read(fd, now.data() + got, now.size() - got)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                got = now.size();   // unreadable: changed
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        same = got == read_before.size() && std::memcmp(now.data(), read_before.data(), got) == 0;
    }
    ::close(fd);
    return same;
}

std::string edited_copy_name(const std::string &scene_path) {
    const std::filesystem::path path(scene_path);
    const std::string stem = path.stem().string(), ext = path.extension().string();
    // Past a thousand names taken, the last one is returned: its write
    // fails on the name taken and says so.
    for (int n = 1;; ++n) {
        std::filesystem::path name = path;
        name.replace_filename(stem + ".edited" + (n > 1 ? "-" + std::to_string(n) : "") + ext);
        struct stat st {};
        if ((::lstat(name.c_str(), &st) != 0 && errno == ENOENT) || n == 1000) return name.string();
    }
}

namespace {

// Writes `bytes` to a new file `path`: through a temporary file linked to
// the name, so that the name holds either nothing or the whole text and a
// file that took the name meanwhile is never replaced. False (errno set) on
// failure, with nothing left behind; FileError when no temporary can be made.
bool write_new_file(const std::string &path, const std::string &bytes) {
    // No temporary at all (a folder that cannot be written): the FileError
    // says so, naming the file.
    TemporaryFile made = create_temporary_for(path);
    const std::string &temporary = made.name;
    const int fd = made.fd;
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && ::link(temporary.c_str(), path.c_str()) != 0) ok = false, error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return ok;
}

}  // namespace

WriteBack write_back_settings(const Scene &scene, const std::vector<std::optional<std::string>> &settings) {
    if (scene_file_unchanged(scene)) {
        write_scene_settings(scene, settings);
        return {false, scene.path()};
    }
    const std::string text = scene_text_with_settings(scene, settings);
    for (int attempt = 0;; ++attempt) {
        const std::string copy = edited_copy_name(scene.path());
        if (write_new_file(copy, text)) return {true, copy};
        // Another program took the name between the look and the write:
        // the next free one.
        if (errno == EEXIST && attempt < 100) continue;
        throw FileError("cannot write " + copy + ": " + std::strerror(errno) +
                        "; the edit was not saved (check that the scene's folder is writable and the disk has room)");
    }
}

}  // namespace standin
