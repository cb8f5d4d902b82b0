#include "standin/frames/images/encoded_store.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include <OpenImageIO/filesystem.h>

#include "standin/frames/checked_store.h"
#include "standin/frames/images/library_failure.h"

namespace hudimages {

namespace {

namespace OIIO = OIIO_NAMESPACE;

void store(const std::string &path, const std::string &temp, const std::vector<unsigned char> &bytes) {
    const std::string why = standin::store_checked(temp, bytes.data(), bytes.size());
    if (!why.empty()) throw Failure{"image " + path + ": cannot write it: " + why};
}

// A file in memory for the formats that cannot encode into memory
// themselves: they write it by its name in /proc/self/fd, and its bytes are
// then stored like the others'.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("hud-image", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    bool made() const { return fd_ >= 0; }
    std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }

    std::vector<unsigned char> bytes(const std::string &path) const {
        struct stat st {};
        std::vector<unsigned char> out;
        if (::fstat(fd_, &st) == 0) out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failure{"image " + path + ": cannot write it: its encoded bytes cannot be read back from memory"};
            done += static_cast<std::size_t>(n);
        }
        return out;
    }

private:
    int fd_;
};

}  // namespace

void encode_and_store(OIIO::ImageOutput &out, const std::string &path, const std::string &temp,
                      const std::function<bool(const std::string &name)> &open, const std::function<bool()> &write,
                      bool buffer) {
    // Into a buffer when the format can (all common ones), else into a
    // memory file; only when no memory file can be made does the format
    // write the temporary file itself.
    std::vector<unsigned char> encoded;
    OIIO::Filesystem::IOVecOutput memory(encoded);
    const bool in_buffer = buffer && out.supports("ioproxy") && out.set_ioproxy(&memory);
    std::optional<MemoryFile> file;
    if (!in_buffer) file.emplace();
    const bool in_file = file && file->made();
    if (!open(in_file ? file->name() : temp)) {
        std::remove(temp.c_str());
        throw Failure{"image " + path + ": cannot write it: " + out.geterror() +
                      "; check that the folder exists and is writable"};
    }
    bool ok = write();
    std::string why = ok ? "" : out.geterror();
    if (!out.close() && ok) {
        ok = false;
        why = out.geterror();
    }
    if (!ok) {
        std::remove(temp.c_str());
        throw Failure{"image " + path + ": cannot write it: " + why};
    }
    if (in_buffer) store(path, temp, encoded);
    if (in_file) store(path, temp, file->bytes(path));
}

}  // namespace hudimages
