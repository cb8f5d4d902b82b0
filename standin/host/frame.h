// Frames: an RGBA frame of 8-bit channels and the image-filter access record
// over one frame pass.
#ifndef STANDIN_FRAME_H
#define STANDIN_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/lwhost.h"

namespace standin {

// The pixels of an RGBA frame held elsewhere (shared memory, a buffer that is
// handed on): width x height x 4 bytes, rows from the top down.
struct PixelsIn {
    const uint8_t *rgba = nullptr;
    int width = 0;
    int height = 0;
};
struct PixelsOut {
    uint8_t *rgba = nullptr;
    int width = 0;
    int height = 0;
};

// width x height pixels, rows from the top down, four bytes per pixel
// (red, green, blue, alpha), straight (unassociated) alpha.
class Frame {
public:
    Frame() = default;
    Frame(int width, int height);                       // transparent black
    Frame(int width, int height, std::vector<uint8_t> rgba);   // rgba.size() must be w*h*4

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    std::size_t pixel_count() const { return static_cast<std::size_t>(width_) * height_; }

    uint8_t *data() { return rgba_.data(); }
    const uint8_t *data() const { return rgba_.data(); }
    const std::vector<uint8_t> &bytes() const { return rgba_; }
    std::vector<uint8_t> &bytes() { return rgba_; }

    uint8_t *pixel(int x, int y) { return rgba_.data() + offset(x, y); }
    const uint8_t *pixel(int x, int y) const { return rgba_.data() + offset(x, y); }

    void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Makes the frame width x height, keeping its memory (and its bytes)
    // when it has that size already; a new size is transparent black.
    void resize(int width, int height);

    PixelsIn pixels() const { return {data(), width_, height_}; }
    PixelsOut pixels() { return {data(), width_, height_}; }

    bool operator==(const Frame &o) const = default;

private:
    std::size_t offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * width_ + x) * 4;
    }
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> rgba_;
};

// Counters of one pass's requests that fell outside the frame: they are
// answered with a zero line or dropped.
struct PassStats {
    long bad_lines = 0;     // getLine with an unknown code or a row outside the frame
    long bad_writes = 0;    // setRGB/setAlpha outside the frame
};

// One frame pass: while it lives, its access record reads `input` and writes
// `output`. When the pass ends, `output` is `input` with the pass's writes
// applied; while it runs, a row of `output` holds its input only from the
// first write into it on (rows are copied just in time, so the writes land
// in cached memory). `output` takes the input's size, keeping its memory
// when the size is the same. The record's functions reach the frame through a
// process-wide current-pass pointer (the host runs one pass at a time), so
// setRGB and setAlpha are a bounds test, a row test and a store.
// Constructing a second pass while one lives, or a pass whose input and
// output are one frame, throws.
class FramePass {
public:
    FramePass(const Frame &input, Frame &output, int frame, double time);
    // The same over pixels held elsewhere, which must have the input's size
    // (throws std::invalid_argument otherwise) and must not overlap it.
    FramePass(PixelsIn input, PixelsOut output, int frame, double time);
    ~FramePass();
    FramePass(const FramePass &) = delete;
    FramePass &operator=(const FramePass &) = delete;

    const FilterAccess *access() const { return &access_; }
    PassStats stats() const;

private:
    FilterAccess access_{};
};

// Runs one filter pass of an image-filter instance: output becomes a copy of
// input, then the instance's process writes into it.
PassStats run_pass(const ImageFilterHandler &table, LWInstance instance, const Frame &input,
                   Frame &output, int frame, double time);
PassStats run_pass(const ImageFilterHandler &table, LWInstance instance, PixelsIn input, PixelsOut output,
                   int frame, double time);

}  // namespace standin

#endif
