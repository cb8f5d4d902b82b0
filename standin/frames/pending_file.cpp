/*
 * Owns a temporary file from construction until commit() closes and renames it; the destructor
 * cleans up whatever commit() did not get to.
 */
#include "standin/frames/pending_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "standin/frames/atomic_file.h"

namespace standin {

PendingFile::PendingFile(std::string final_path) : final_(std::move(final_path)) {
    TemporaryFile t = create_temporary_for(final_);
    temp_ = std::move(t.name);
    fd_ = t.fd;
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
    // Synced before the rename, so that the final name never replaces an older file with data not
    // yet flushed.
    if (::fsync(fd_) != 0) fail("cannot write it");
    const int fd = fd_;
    // Cleared first, so that the destructor does not close the same descriptor again when this
    // close fails and throws.
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot write it");
    if (::rename(temp_.c_str(), final_.c_str()) != 0) fail("cannot move it into place");
    committed_ = true;
}

}  // namespace standin
