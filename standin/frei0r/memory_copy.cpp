/*
 * Decides how much of a shared object has to be copied, then copies that much into a memory file
 * and returns its descriptor. The file's first 4096 bytes are read and measured by
 * loaded_extent(), whose answer is the byte count for copy_bytes(). Doubtful headers cost only a
 * larger copy, since the measure falls back to the whole file. Both descriptors are closed on
 * every failure, and on success the caller owns the one returned.
 */
#include "standin/frei0r/memory_copy.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace standin::frei0r {

std::size_t loaded_extent(const unsigned char *bytes, std::size_t size, std::size_t file_size) {
    Elf64_Ehdr header;
    if (size < sizeof header) return file_size;
    std::memcpy(&header, bytes, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
        return file_size;
    // A huge e_phoff could wrap this sum, so the next line also tests e_phoff alone. With the
    // table at byte 64, 72 entries of 56 bytes end at 4096 and just fit the caller's buffer; a
    // 73rd means the whole file.
    const std::size_t table_end = header.e_phoff + std::size_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (header.e_phoff > size || table_end > size) return file_size;
    std::size_t extent = table_end;
    for (std::size_t k = 0; k < header.e_phnum; ++k) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes + header.e_phoff + k * sizeof segment, sizeof segment);
        // The offset is tested first so that the subtraction cannot wrap, as adding the two fields
        // could.
        if (segment.p_offset > file_size || segment.p_filesz > file_size - segment.p_offset) return file_size;
        extent = std::max<std::size_t>(extent, segment.p_offset + segment.p_filesz);
    }
    return std::min(extent, file_size);
}

namespace {

// Copies `count` bytes from the start of `from` to `to` in the kernel, by
// read and write where the kernel cannot. False with errno set.
bool copy_bytes(int from, int to, std::size_t count) {
    off_t offset = 0;
    while (static_cast<std::size_t>(offset) < count) {
        // Advances `offset` but not the position of `from`, while `to` moves by its own position,
        // so the loop below can take over midway.
        const ssize_t n = ::sendfile(to, from, &offset, count - static_cast<std::size_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) break;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;   // the file became shorter meanwhile
            return false;
        }
    }
    std::vector<char> buffer(1 << 16);
    while (static_cast<std::size_t>(offset) < count) {
        const ssize_t got = ::pread(from, buffer.data(), std::min(buffer.size(), count - static_cast<std::size_t>(offset)), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        // A write may take fewer bytes than asked; the rest must go out before `offset` moves on.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
        offset += got;
    }
    return true;
}

}  // namespace

int copy_for_loading(const std::string &path, const char *name, std::string &why) {
    const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (from < 0 || ::fstat(from, &st) != 0) {
        why = path + ": cannot be read for a copy of it in memory (" + std::strerror(errno) + ")";
        if (from >= 0) ::close(from);
        return -1;
    }
    const std::size_t file_size = static_cast<std::size_t>(st.st_size);
    // The ELF header and the program headers right after it, as linkers lay them out.
    unsigned char head[4096];
    ssize_t got;
    do got = ::pread(from, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    const std::size_t extent = loaded_extent(head, got > 0 ? static_cast<std::size_t>(got) : 0, file_size);
    const int to = ::memfd_create(name, MFD_CLOEXEC);
    const bool copied = to >= 0 && extent > 0 && copy_bytes(from, to, extent);
    // Taken before close() can change errno; an empty file sets none, hence EIO.
    const int error = extent == 0 ? EIO : errno;
    ::close(from);
    if (copied) return to;
    why = path + ": no copy of it could be made in memory (" + std::strerror(error) + ")";
    if (to >= 0) ::close(to);
    return -1;
}

}  // namespace standin::frei0r
