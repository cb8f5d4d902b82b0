// A background image of more than 8 bits a sample kept whole, in its own
// types, beside the 8-bit RGBA the filters see (the image library holds the
// file; the RGBA as read is kept here), and the frames so kept between their
// read and their write.
#ifndef STANDIN_WIDE_FRAME_H
#define STANDIN_WIDE_FRAME_H

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/frames/images/hud_images.h"
#include "standin/frames/pattern.h"

namespace standin {

class WideFrame {
public:
    // Takes the file (freed with the frame) and copies the RGBA read from it.
    WideFrame(hud_images_kept *file, const std::uint8_t *seen, std::size_t bytes);
    ~WideFrame();
    WideFrame(WideFrame &&other) noexcept;
    WideFrame &operator=(WideFrame &&other) noexcept;
    WideFrame(const WideFrame &) = delete;
    WideFrame &operator=(const WideFrame &) = delete;

    hud_images_kept *file() const { return file_; }
    // The RGBA the filters were given.
    const std::vector<std::uint8_t> &seen() const { return seen_; }

private:
    hud_images_kept *file_;
    std::vector<std::uint8_t> seen_;
};

// The frames kept between the thread (or call) that reads a render's
// background images and the one that writes its output images, by frame
// number. Thread-safe. A frame is kept only when its output file is of the
// background's own format (the image library decides, given the name).
class WideFrames {
public:
    WideFrames(FramePattern output, std::string compression)
        : output_(std::move(output)), compression_(std::move(compression)) {}

    // The output file of frame n: the name the image library is given.
    std::string output_name(int frame) const { return output_.name(frame); }
    // The compression asked for the output (empty: the input's own).
    const std::string &compression() const { return compression_; }

    void keep(int frame, WideFrame wide);
    // The frame kept for `frame`, taken out; none when it was not kept.
    std::optional<WideFrame> take(int frame);

private:
    FramePattern output_;
    std::string compression_;
    std::mutex m_;
    std::map<int, WideFrame> frames_;
};

}  // namespace standin

#endif
