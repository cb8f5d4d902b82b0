// PNG encoding of a frame in memory: 8-bit RGBA, straight alpha, exactly the
// frame's bytes (the live preview of the web editor sends frames this way).
#ifndef STANDIN_EDIT_PNG_ENCODE_H
#define STANDIN_EDIT_PNG_ENCODE_H

#include <string>

#include "standin/host/frame.h"

namespace standin {

// The PNG file's bytes. Throws std::runtime_error for an empty frame or when
// compression fails.
std::string encode_png(const Frame &frame);

}  // namespace standin

#endif
