#include "standin/frei0r/scene_path.h"

namespace standin::frei0r {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int hi = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hex_digit(text[i + 2]) : -1;
        if (lo < 0) {
            out.push_back(text[i]);
            continue;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

}  // namespace

std::string scene_file_path(std::string_view param) {
    for (const std::string_view prefix : {"file://localhost/", "file:///", "file:/"}) {
        if (param.substr(0, prefix.size()) == prefix)
            return percent_decoded(param.substr(prefix.size() - 1));
    }
    return std::string(param);
}

}  // namespace standin::frei0r
