// The lines of a text log read from a stream in pieces, one at a time, so
// that a file of any length takes the memory of its longest line; a line
// longer than kMaxLogLineBytes is refused (a binary file, or a damaged one).
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_LINE_READER_H
#define STANDIN_SCENE_IMPORT_FLIGHT_LINE_READER_H

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "standin/scene/import/import_source.h"

namespace standin {

// The longest line of a text log: far beyond any record of one.
constexpr std::size_t kMaxLogLineBytes = 1 << 20;

class LineReader {
public:
    // `what` names the file's kind in the error of an overlong line.
    LineReader(std::istream &in, const std::string &file, const std::string &what)
        : in_(in), file_(file), what_(what) {}

    // The next line without its "\n" (a "\r" before it stays); false at the
    // end of the file. Throws ImportError naming the file and line for a
    // line that is too long or a read that fails.
    bool next(std::string_view &line) {
        std::size_t searched = start_;
        for (;;) {
            const std::size_t end = buffer_.find('\n', searched);
            if (end != std::string::npos) {
                line = std::string_view(buffer_).substr(start_, end - start_);
                start_ = end + 1;
                ++number_;
                return true;
            }
            // The line goes on past the pieces read: the lines before it
            // are dropped and the next piece read onto it.
            buffer_.erase(0, start_);
            start_ = 0;
            searched = buffer_.size();
            if (buffer_.size() > kMaxLogLineBytes)
                throw ImportError(file_ + ":" + std::to_string(number_ + 1) + ": a line longer than " +
                                  std::to_string(kMaxLogLineBytes) + " bytes; the file is damaged or not " + what_);
            if (!fill()) {
                if (buffer_.empty()) return false;
                line = buffer_;
                start_ = buffer_.size();
                ++number_;
                return true;
            }
        }
    }

    // The number of the line `next` gave last, from 1.
    int number() const { return number_; }

private:
    bool fill() {
        char piece[64 * 1024];
        in_.read(piece, sizeof piece);
        const std::streamsize got = in_.gcount();
        if (in_.bad()) throw ImportError(file_ + ":" + std::to_string(number_ + 1) + ": the file cannot be read; check the disk");
        buffer_.append(piece, static_cast<std::size_t>(got));
        return got > 0;
    }

    std::istream &in_;
    std::string file_, what_;
    std::string buffer_;
    std::size_t start_ = 0;     // where the lines not given yet start in buffer_
    int number_ = 0;
};

}  // namespace standin

#endif
