/*
 * Parses a file-name pattern once, in the constructor, which records where the frame field starts
 * and ends, its width and its zero flag; name() and before_field() then cut the text at those
 * offsets. The stored pattern keeps its %% pairs, so each piece is unescaped only after the cut:
 * unescaping first would shift the offsets.
 */
#include "standin/frames/pattern.h"

namespace standin {

FramePattern::FramePattern(std::string pattern) : pattern_(std::move(pattern)) {
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
        if (pattern_[i] != '%') continue;
        // Steps over both characters of %%, so that the second one does not start a field: in %%d
        // the d is plain text.
        if (i + 1 < pattern_.size() && pattern_[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool zero = false;
        if (j < pattern_.size() && pattern_[j] == '0') {
            zero = true;
            ++j;
        }
        int width = 0;
        // The bound ends the loop once width reaches 100, so a long run of digits cannot overflow
        // the int; the check below then refuses it.
        while (j < pattern_.size() && pattern_[j] >= '0' && pattern_[j] <= '9' && width < 100)
            width = width * 10 + (pattern_[j++] - '0');
        if (j >= pattern_.size() || pattern_[j] != 'd' || width > 20) {
            throw PatternError("pattern \"" + pattern_ + "\": '%' at character " +
                               std::to_string(i + 1) +
                               " is not a frame field; write the frame as %d or %04d, and a "
                               "percent sign as %%");
        }
        if (has_field()) {
            throw PatternError("pattern \"" + pattern_ +
                               "\" has more than one frame field; give exactly one, such as %04d");
        }
        field_begin_ = i;
        field_end_ = j + 1;
        zero_ = zero;
        width_ = width;
        i = j;
    }
}

namespace {

std::string unescape(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
    }
    return out;
}

}  // namespace

std::string FramePattern::before_field() const {
    return unescape(has_field() ? pattern_.substr(0, field_begin_) : pattern_);
}

std::string FramePattern::name(int frame) const {
    if (!has_field()) return unescape(pattern_);
    // Widened before it is negated, since the smallest int has no positive counterpart in int.
    std::string digits = std::to_string(frame < 0 ? -static_cast<long long>(frame) : frame);
    const std::size_t sign = frame < 0 ? 1 : 0;
    std::string number;
    if (digits.size() + sign < static_cast<std::size_t>(width_)) {
        // The sign counts towards the width: for frame -5, %04d pads with two zeros to -005, and
        // %4d puts two spaces before -5.
        const std::size_t pad = width_ - digits.size() - sign;
        number = zero_ ? (sign ? "-" : "") + std::string(pad, '0') + digits
                       : std::string(pad, ' ') + (sign ? "-" : "") + digits;
    } else {
        number = (sign ? "-" : "") + digits;
    }
    return unescape(pattern_.substr(0, field_begin_)) + number + unescape(pattern_.substr(field_end_));
}

}  // namespace standin
