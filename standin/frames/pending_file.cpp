#include "standin/frames/pending_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "standin/frames/atomic_file.h"

namespace standin {

namespace {

unsigned long long random_number() {
    unsigned long long v = 0;
    if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
        // No entropy source: the clock and the address space still differ
        // from run to run; O_EXCL keeps the file exclusive either way.
        v = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            reinterpret_cast<std::uintptr_t>(&v);
    }
    return v;
}

}  // namespace

PendingFile::PendingFile(std::string final_path) : final_(std::move(final_path)) {
    const std::filesystem::path p(final_);
    const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = (dir / ("." + p.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                        std::to_string(random_number())))
                    .string();
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
        if (errno != EEXIST) break;
    }
    throw FileError("file " + final_ + ": cannot write it: " + std::strerror(errno) +
                    "; check that its folder exists and is writable");
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void PendingFile::commit() {
    const auto fail = [&](const std::string &what) {
        const std::string why = std::strerror(errno);
        throw FileError("file " + final_ + ": " + what + ": " + why);
    };
    if (::fsync(fd_) != 0) fail("cannot write it");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot write it");
    if (::rename(temp_.c_str(), final_.c_str()) != 0) fail("cannot move it into place");
    committed_ = true;
}

}  // namespace standin
