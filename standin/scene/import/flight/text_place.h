// Lines and columns of byte offsets in a text, for errors that point into it.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_TEXT_PLACE_H
#define STANDIN_SCENE_IMPORT_FLIGHT_TEXT_PLACE_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace standin {

class TextPlaces {
public:
    explicit TextPlaces(const std::string &text) {
        starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') starts_.push_back(i + 1);
    }
    // "FILE:LINE:COLUMN", counted from 1.
    std::string at(const std::string &file, std::ptrdiff_t offset) const {
        const std::size_t o = offset < 0 ? 0 : static_cast<std::size_t>(offset);
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), o);
        const std::size_t line = static_cast<std::size_t>(it - starts_.begin());
        return file + ":" + std::to_string(line) + ":" + std::to_string(o - starts_[line - 1] + 1);
    }

private:
    std::vector<std::size_t> starts_;
};

}  // namespace standin

#endif
