// File-name patterns with one printf-style frame field: `out/frame.%04d.png`.
// A field is `%d` with an optional `0` flag and width (`%4d`, `%04d`); `%%`
// stands for one percent sign.
#ifndef STANDIN_PATTERN_H
#define STANDIN_PATTERN_H

#include <stdexcept>
#include <string>

namespace standin {

class PatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FramePattern {
public:
    // Throws PatternError for a second frame field or any other conversion.
    explicit FramePattern(std::string pattern);

    const std::string &text() const { return pattern_; }
    bool has_field() const { return field_begin_ != std::string::npos; }
    // The name of one frame (the pattern itself, %% unescaped, without a field).
    std::string name(int frame) const;
    // The text before the frame field, %% unescaped (all of it without a field).
    std::string before_field() const;

private:
    std::string pattern_;
    std::size_t field_begin_ = std::string::npos;
    std::size_t field_end_ = std::string::npos;
    bool zero_ = false;
    int width_ = 0;
};

}  // namespace standin

#endif
