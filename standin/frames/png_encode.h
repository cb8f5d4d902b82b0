// PNG encoding of a frame in memory: 8-bit RGBA, straight alpha, exactly the
// frame's bytes, the rows compressed with libdeflate (a whole frame at once,
// some twice as fast as zlib at the same level and size). Rendered frames
// written as .png files and the web editor's live preview are encoded this
// way.
#ifndef STANDIN_FRAMES_PNG_ENCODE_H
#define STANDIN_FRAMES_PNG_ENCODE_H

#include <string>

#include "standin/host/frame.h"

namespace standin {

// How hard to compress. Both leave the rows unfiltered: on rendered frames
// with a HUD the adaptive row filters cost two to three times the time and
// gave files no smaller (within 10 %, often larger).
enum class PngCompression {
    Fast,       // level 1: the preview, which only crosses the loopback
    Small,      // level 6: files
};

// The PNG file's bytes. Throws std::runtime_error for an empty frame or when
// compression fails.
std::string encode_png(const Frame &frame, PngCompression compression = PngCompression::Fast);

}  // namespace standin

#endif
