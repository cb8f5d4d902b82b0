// Raw RGBA frames on a pipe: width * height * 4 bytes a frame, rows from the
// top down, red, green, blue, alpha, straight alpha, nothing between frames.
// This is what ffmpeg reads and writes with `-f rawvideo -pix_fmt rgba`.
#ifndef STANDIN_RAW_PIPE_H
#define STANDIN_RAW_PIPE_H

#include <cstddef>
#include <stdexcept>
#include <string>

#include "standin/host/frame.h"

namespace standin {

// A stream that ended inside a frame, could not be read, or whose reader
// went away; the text names the stream, the frame and the bytes.
class RawPipeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The errors of a raw input: it ended where frame `frame` would start,
// after `frames_before` whole frames, or inside it after `got` of its bytes.
RawPipeError raw_input_ended(const std::string &name, long frames_before, int frame);
RawPipeError raw_frame_cut(const std::string &name, int frame, std::size_t got, int width, int height,
                           long frames_before);
// The error of a raw input that holds more after the `frames` of the range.
RawPipeError raw_input_left_over(const std::string &name, long frames, int width, int height);
// The error of a raw input file whose `bytes` are no whole number of frames.
RawPipeError raw_input_not_whole(const std::string &name, std::size_t bytes, int width, int height);

class RawFrameReader {
public:
    // Reads frames of width x height from `fd`; `name` is how messages name
    // the stream ("standard input").
    RawFrameReader(int fd, int width, int height, std::string name = "standard input");
    ~RawFrameReader();
    RawFrameReader(const RawFrameReader &) = delete;
    RawFrameReader &operator=(const RawFrameReader &) = delete;

    // Reads the next frame into `out` (its memory reused when it has the
    // size), which becomes frame number `frame` in messages. Returns false
    // when the stream ends exactly where a frame would start.
    // Throws RawPipeError when it ends inside the frame (a partial frame is
    // never passed on) or a read fails.
    bool read(Frame &out, int frame);

    // Reads the next frame; an end of the stream is an error too, naming the
    // frame that is missing and how many frames came: for a range that needs
    // every frame it asks for.
    Frame read_required(int frame);
    // The same into `out`, whose memory is reused when it has the size.
    void read_required(Frame &out, int frame);
    // read and read_required into frame_bytes() bytes at `bytes`.
    bool read_into(uint8_t *bytes, int frame);
    void read_required_into(uint8_t *bytes, int frame);

    // After the frames wanted, for a stream that is no regular file (whose
    // rest is left for whatever reads next): whether it holds more bytes.
    // Reads one, waiting for it or for the end (or a cancel: false).
    bool more_input();
    // Whether the stream is a pipe, a terminal or another file that is not regular.
    bool is_stream() const { return may_wait_; }

    long frames_read() const { return frames_; }
    std::size_t frame_bytes() const { return frame_bytes_; }

    // From another thread: a read waiting for input that may never come
    // (a pipe, a terminal) stops waiting and throws RawPipeError, and so
    // does every read after it.
    void cancel();

private:
    RawPipeError ended_before(int frame) const;
    // Waits until `fd_` has bytes or its end; false when cancelled.
    bool wait_readable();

    int fd_;
    bool may_wait_ = false;     // fd_ is not a regular file: a read may wait for ever
    int wake_[2] = {-1, -1};    // cancel() writes to [1]
    int width_;
    int height_;
    std::string name_;
    std::size_t frame_bytes_;
    long frames_ = 0;
};

class RawFrameWriter {
public:
    // Writes frames to `fd`. Ignores SIGPIPE for the process, so that a
    // reader that goes away shows as an error (EPIPE) instead of killing it.
    explicit RawFrameWriter(int fd, std::string name = "standard output");

    // Writes every byte of the frame. Throws RawPipeError when the reader
    // closed the pipe or the write fails.
    void write(const Frame &frame, int number);
    // The same for `size` bytes of a frame at `bytes`.
    void write_bytes(const uint8_t *bytes, std::size_t size, int number);

    long frames_written() const { return frames_; }

private:
    int fd_;
    std::string name_;
    long frames_ = 0;
};

}  // namespace standin

#endif
