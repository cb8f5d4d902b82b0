#include "standin/frames/mapped_frame.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "standin/frames/raw_pipe.h"

namespace standin {

namespace {

// The line SIGBUS prints while a frame is mapped; empty when none is.
char bus_text[512];
volatile std::size_t bus_text_bytes = 0;

// With a frame mapped: says so and exits 1. Without: the signal is not
// ours, and ends the process as it would have without this handler.
void on_bus_error(int) {
    const std::size_t n = bus_text_bytes;
    if (n == 0) {
        ::signal(SIGBUS, SIG_DFL);
        ::raise(SIGBUS);    // delivered as the handler returns
        return;
    }
    (void)!::write(2, bus_text, n);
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

    const std::string text = "hud: " + name + ": the input file was cut short while frame " +
                             std::to_string(frame) + " was read from it; give the whole file again\n";
    const std::size_t n = text.size() < sizeof bus_text ? text.size() : sizeof bus_text;
    bus_text_bytes = 0;
    std::memcpy(bus_text, text.data(), n);
    bus_text_bytes = n;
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
    bus_text_bytes = 0;
    if (map_) ::munmap(map_, map_bytes_);
}

}  // namespace standin
