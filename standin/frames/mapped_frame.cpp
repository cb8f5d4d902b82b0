#include "standin/frames/mapped_frame.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "standin/frames/raw_pipe.h"

namespace standin {

namespace {

// What SIGBUS prints while a frame is mapped: the text before the file's
// size and the text after it, and the file; bus_head_bytes is 0 when no
// frame is mapped. Every worker of a render that meets the cut prints the
// same line (the file's size, not its frame), so that the line is said once.
char bus_head[256];
char bus_tail[256];
volatile std::size_t bus_head_bytes = 0;
std::size_t bus_tail_bytes = 0;
int bus_fd = -1;

// Appends `text` to `out` at `at` within `cap` bytes; returns the new end.
std::size_t append(char *out, std::size_t at, std::size_t cap, const char *text, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes && at < cap; ++i) out[at++] = text[i];
    return at;
}

// With a frame mapped: says how short the file now is and exits 1. Without:
// the signal is not ours, and ends the process as it would have without
// this handler. Only async-signal-safe calls.
void on_bus_error(int) {
    const std::size_t head = bus_head_bytes;
    if (head == 0) {
        ::signal(SIGBUS, SIG_DFL);
        ::raise(SIGBUS);    // delivered as the handler returns
        return;
    }
    char line[600];
    std::size_t at = append(line, 0, sizeof line, bus_head, head);
    struct stat st {};
    unsigned long long size = ::fstat(bus_fd, &st) == 0 && st.st_size > 0 ? static_cast<unsigned long long>(st.st_size) : 0;
    char digits[24];
    std::size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size && n < sizeof digits);
    at = append(line, at, sizeof line, digits + sizeof digits - n, n);
    at = append(line, at, sizeof line, bus_tail, bus_tail_bytes);
    (void)!::write(2, line, at);
    ::_exit(1);
}

void install_bus_handler() {
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_handler = on_bus_error;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(SIGBUS, &sa, nullptr) == 0;
    }();
    (void)installed;
}

}  // namespace

MappedFrame::MappedFrame(int fd, std::size_t offset, int frame, int width, int height, long frames_before,
                         const std::string &name, How how) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw RawPipeError(name + ": cannot read frame " + std::to_string(frame) + ": " + std::strerror(errno));
    const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (size < offset + bytes) {
        if (size <= offset) throw raw_input_ended(name, frames_before, frame);
        throw raw_frame_cut(name, frame, size - offset, width, height, frames_before);
    }
    if (bytes == 0) {
        static const uint8_t none = 0;
        data_ = &none;
        return;
    }
    // A mapping starts on a page: map from the page the frame starts in.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t start = offset / page * page;
    void *map = how == How::Read ? MAP_FAILED
                                 : ::mmap(nullptr, offset - start + bytes, PROT_READ, MAP_SHARED, fd,
                                          static_cast<off_t>(start));
    if (map == MAP_FAILED) {
        read_.resize(bytes);
        read_frame(fd, offset, frame, name);
        data_ = read_.data();
        return;
    }
    map_ = map;
    map_bytes_ = offset - start + bytes;
    data_ = static_cast<const uint8_t *>(map) + (offset - start);

    const std::string head = "hud: " + name + ": the input file was cut short while the render read it (it now holds ";
    const std::string tail = " bytes; a frame is " + std::to_string(bytes) + " bytes); give the whole file again\n";
    bus_head_bytes = 0;
    bus_fd = fd;
    bus_tail_bytes = std::min(tail.size(), sizeof bus_tail);
    std::memcpy(bus_tail, tail.data(), bus_tail_bytes);
    std::memcpy(bus_head, head.data(), std::min(head.size(), sizeof bus_head));
    bus_head_bytes = std::min(head.size(), sizeof bus_head);
    install_bus_handler();
}

// Reads the frame's bytes, which the file was found to hold, into read_.
void MappedFrame::read_frame(int fd, std::size_t offset, int frame, const std::string &name) {
    std::size_t got = 0;
    while (got < read_.size()) {
        const ssize_t r = ::pread(fd, read_.data() + got, read_.size() - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0)
            throw RawPipeError(name + ": cannot read frame " + std::to_string(frame) + ": " +
                               (r < 0 ? std::strerror(errno) : "the file got shorter while it was read"));
        got += static_cast<std::size_t>(r);
    }
}

MappedFrame::~MappedFrame() {
    bus_head_bytes = 0;
    if (map_) ::munmap(map_, map_bytes_);
}

}  // namespace standin
