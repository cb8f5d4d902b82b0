#include "standin/frames/wide_frame.h"

#include <utility>

#include "standin/frames/image_library.h"

namespace standin {

WideFrame::WideFrame(hud_images_kept *file, const std::uint8_t *seen, std::size_t bytes) : file_(file) {
    // The file is this frame's from here on, also when its copy fails.
    try {
        seen_.assign(seen, seen + bytes);
    } catch (...) {
        image_library().free_kept(file_);
        throw;
    }
}

WideFrame::~WideFrame() {
    // A frame exists only once the library gave it, so the library is open.
    if (file_) image_library().free_kept(file_);
}

WideFrame::WideFrame(WideFrame &&other) noexcept : file_(std::exchange(other.file_, nullptr)), seen_(std::move(other.seen_)) {}

WideFrame &WideFrame::operator=(WideFrame &&other) noexcept {
    if (this != &other) {
        if (file_) image_library().free_kept(file_);
        file_ = std::exchange(other.file_, nullptr);
        seen_ = std::move(other.seen_);
    }
    return *this;
}

void WideFrames::keep(int frame, WideFrame wide) {
    std::lock_guard<std::mutex> lock(m_);
    frames_.insert_or_assign(frame, std::move(wide));
}

std::optional<WideFrame> WideFrames::take(int frame) {
    std::lock_guard<std::mutex> lock(m_);
    const auto at = frames_.find(frame);
    if (at == frames_.end()) return std::nullopt;
    std::optional<WideFrame> wide(std::move(at->second));
    frames_.erase(at);
    return wide;
}

}  // namespace standin
