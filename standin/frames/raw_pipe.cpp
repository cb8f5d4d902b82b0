/*
 * Moves raw RGBA frames between a file descriptor and memory, and words the errors for streams
 * whose length does not fit. Every read ends up in read_into, which gathers one frame from as many
 * system reads as it takes; the read_required forms turn a clean end into an exception. For
 * descriptors that may block, each read first polls the input together with a private wake pipe,
 * which is how cancel() reaches a waiting thread. Both classes count whole frames for their
 * messages, and neither closes the descriptor it was given.
 */
#include "standin/frames/raw_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "standin/frames/write_all.h"

namespace standin {

namespace {

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// A pipe carries a frame in fewer, larger pieces with a larger buffer: up
// to 1 MB, what the system lets any process ask for (no change for other
// kinds of file, or when it refuses).
void widen_pipe(int fd) {
    struct stat st {};
    // The result is dropped because the size only affects speed. A 1920x1080 frame is 8294400
    // bytes: about 8 fillings of a 1 MB pipe, against 127 of a 64 KB one.
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace

RawFrameReader::RawFrameReader(int fd, int width, int height, std::string name)
    : fd_(fd), width_(width), height_(height), name_(std::move(name)),
      frame_bytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    // Checked before the wake pipe is made: a constructor that throws never runs the destructor,
    // so descriptors opened earlier would leak.
    if (width <= 0 || height <= 0)
        throw RawPipeError(name_ + ": raw frames need a size; give --size WxH");
    struct stat st {};
    // A failed fstat counts as a stream, so an unknown descriptor is polled rather than taken for
    // a regular file.
    may_wait_ = ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
    widen_pipe(fd_);
    // Non-blocking, so that cancel() cannot hang on a full pipe however often it is called. If no
    // pipe can be made, both ends stay -1: cancel() then does nothing and reads simply block.
    if (may_wait_ && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

RawFrameReader::~RawFrameReader() {
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

// Needs no lock, as wake_ is set only in the constructor; the reader must outlive the call. The
// byte is never taken out of the pipe, which keeps later waits cancelled too.
void RawFrameReader::cancel() {
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

bool RawFrameReader::wait_readable() {
    if (wake_[0] < 0) return true;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
        const int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;     // the read says what is wrong
        // Tested before the input, so a cancel wins even when frame bytes are ready.
        if (p[1].revents) return false;
        // Any event counts, not only POLLIN: a hang-up or error also has to reach the read, which
        // reports it as an end or a failure.
        if (p[0].revents) return true;
    }
}

bool RawFrameReader::read(Frame &out, int frame) {
    // A frame of the right size is read into in place, so that a render
    // reuses one frame's memory instead of allocating every frame anew.
    if (out.width() != width_ || out.height() != height_) out = Frame(width_, height_);
    return read_into(out.data(), frame);
}

// For a 2x2 frame (16 bytes), reads of 10 and 6 bytes make one frame; an end after 10 throws, and
// an end before the first byte returns false. frames_ grows only for whole frames.
bool RawFrameReader::read_into(uint8_t *bytes, int frame) {
    std::size_t got = 0;
    while (got < frame_bytes_) {
        if (may_wait_ && !wait_readable())
            throw RawPipeError(name_ + ": reading frame " + std::to_string(frame) + " was cancelled");
        const ssize_t n = ::read(fd_, bytes + got, frame_bytes_ - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw RawPipeError(name_ + ": cannot read frame " + std::to_string(frame) + ": " +
                               std::strerror(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0) return false;
    if (got < frame_bytes_) throw raw_frame_cut(name_, frame, got, width_, height_, frames_);
    ++frames_;
    return true;
}

void RawFrameReader::read_required_into(uint8_t *bytes, int frame) {
    if (!read_into(bytes, frame)) throw ended_before(frame);
}

// The byte read is lost, so a frame read afterwards would start one byte late: call this only once
// no more frames are wanted. A failed read counts as no more input.
bool RawFrameReader::more_input() {
    if (!may_wait_) return false;
    char byte;
    for (;;) {
        if (!wait_readable()) return false;
        const ssize_t n = ::read(fd_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

RawPipeError raw_input_left_over(const std::string &name, long frames, int width, int height) {
    const std::size_t frame_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    return RawPipeError(name + ": the input holds more than the " + std::to_string(frames) + " frames of the range (" +
                        size_text(width, height) + " RGBA, " + std::to_string(frame_bytes) +
                        " bytes each): its frames are of another size, or it has more of them; give --size of its "
                        "frames and --frames of all of them");
}

// Width and height must be positive, as the frame size is a divisor here. With 2x2 frames, 40
// bytes are reported as 2 frames and 8 bytes.
RawPipeError raw_input_not_whole(const std::string &name, std::size_t bytes, int width, int height) {
    const std::size_t frame_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    return RawPipeError(name + ": its " + std::to_string(bytes) + " bytes are no whole number of " +
                        size_text(width, height) + " RGBA frames (" + std::to_string(frame_bytes) + " bytes each: " +
                        std::to_string(bytes / frame_bytes) + " frames and " + std::to_string(bytes % frame_bytes) +
                        " bytes); give --size of its frames, as it was written (ffmpeg's -s)");
}

// frames_ counts what this reader delivered, while `frame` is the caller's own number, so the two
// differ when a range does not start at 0.
RawPipeError RawFrameReader::ended_before(int frame) const { return raw_input_ended(name_, frames_, frame); }

RawPipeError raw_input_ended(const std::string &name, long frames_before, int frame) {
    return RawPipeError(name + ": the input ended after " + std::to_string(frames_before) + " frames, before frame " +
                        std::to_string(frame) + "; give --frames to match the frames it sends, or send more frames");
}

RawPipeError raw_frame_cut(const std::string &name, int frame, std::size_t got, int width, int height,
                           long frames_before) {
    // The total in the message adds the whole frames to the partial one: 2x2 frames cut after 3
    // whole ones and 10 bytes give 3 * 16 + 10 = 58.
    const std::size_t frame_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    return RawPipeError(name + ": frame " + std::to_string(frame) + " is cut short: the input ended after " +
                        std::to_string(got) + " of its " + std::to_string(frame_bytes) + " bytes (" +
                        size_text(width, height) + " RGBA, after " + std::to_string(frames_before) +
                        " whole frames: " + std::to_string(static_cast<std::size_t>(frames_before) * frame_bytes + got) +
                        " bytes in all, no whole number of such frames); check that --size matches the input and "
                        "that it sends "
                        "-f rawvideo -pix_fmt rgba");
}

Frame RawFrameReader::read_required(int frame) {
    Frame f;
    read_required(f, frame);
    return f;
}

void RawFrameReader::read_required(Frame &out, int frame) {
    if (!read(out, frame)) throw ended_before(frame);
}

RawFrameWriter::RawFrameWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    ::signal(SIGPIPE, SIG_IGN);
    widen_pipe(fd_);
}

void RawFrameWriter::write(const Frame &frame, int number) { write_bytes(frame.data(), frame.bytes().size(), number); }

// Each successful call counts as one frame, so a frame must be passed whole: split over two calls
// it would count twice. After a failure the count stays, though part of the frame may already be
// in the pipe.
void RawFrameWriter::write_bytes(const uint8_t *p, std::size_t size, int number) {
    if (!write_all(fd_, p, size)) {
        if (errno == EPIPE) {
            throw RawPipeError(name_ + ": the reader closed the pipe while frame " + std::to_string(number) +
                               " was being written (after " + std::to_string(frames_) +
                               " whole frames); check the command that reads hud's output");
        }
        throw RawPipeError(name_ + ": cannot write frame " + std::to_string(number) + ": " + std::strerror(errno));
    }
    ++frames_;
}

}  // namespace standin
