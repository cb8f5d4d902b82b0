// Escaping and cutting a user's text for messages.
#include "standin/frames/excerpt.h"

#include <cstdio>

namespace standin {

namespace {

// The length of the valid UTF-8 sequence at text[i], 0 when there is none.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned min = 0;
    // C0 and C1 could only begin overlong forms of ASCII, and bytes above F4 would lead past
    // U+10FFFF, so the ranges leave them out.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    // The shift keeps the lead byte's own bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    unsigned code = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 would give 0) and surrogates (ED A0 80 would give 0xD800).
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

// Appends one character of the text (an escape or a whole UTF-8 sequence)
// and returns the index after it.
std::size_t append_one(std::string_view text, std::size_t i, std::string &out) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
        case '\n': out += "\\n"; return i + 1;
        case '\r': out += "\\r"; return i + 1;
        case '\t': out += "\\t"; return i + 1;
        case '"': out += "\\\""; return i + 1;
        case '\\': out += "\\\\"; return i + 1;
        default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
        return i + 1;
    }
    if (c >= 0x80) {
        if (const std::size_t n = utf8_length(text, i)) {
            out.append(text.substr(i, n));
            return i + n;
        }
    }
    // A bad byte is escaped alone, so a valid sequence starting right after it is still found.
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
    return i + 1;
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // append_one moves on by at least one byte, so the loop ends.
    for (std::size_t i = 0; i < text.size();) i = append_one(text, i, out);
    return out;
}

std::string quoted_excerpt(std::string_view text, std::size_t max_chars) {
    std::string out = "\"";
    std::size_t i = 0;
    // Counts characters of the text, not of the output: 60 of them can take up to 240 bytes, as an
    // escape or a UTF-8 sequence has at most four.
    for (std::size_t chars = 0; i < text.size() && chars < max_chars; ++chars) i = append_one(text, i, out);
    // A text of exactly `max_chars` characters has been used up here and gets no dots.
    if (i == text.size()) return out + "\"";
    return out + "...\" (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace standin
