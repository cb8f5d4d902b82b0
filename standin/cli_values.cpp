/*
 * Turns the texts of --size and --background into values, throwing a ValueError that names the
 * option when a text does not fit. A background is tried as an exact word, then as # and
 * hexadecimal digits, then as decimal numbers; what is left counts as an image pattern.
 */
#include "cli_values.h"

#include <cctype>
#include <regex>

namespace standin {

std::pair<int, int> parse_size(const std::string &text) {
    // At most five digits a side keep std::stoi within int (99999 at worst); the check below then
    // narrows that to 1 to 65535.
    static const std::regex form(R"(^(\d{1,5})[xX](\d{1,5})$)");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        throw ValueError("--size " + text + ": expected WIDTHxHEIGHT, such as 1920x1080");
    const int w = std::stoi(m[1]), h = std::stoi(m[2]);
    if (w < 1 || h < 1 || w > 65535 || h > 65535)
        throw ValueError("--size " + text + ": width and height must be 1 to 65535");
    return {w, h};
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

BackgroundChoice parse_background(const std::string &text) {
    BackgroundChoice b;
    if (text.empty()) throw ValueError("--background: give a colour, an image pattern, sky, or - for standard input");
    if (text == "-") {
        b.kind = BackgroundChoice::Stdin;
        return b;
    }
    if (text == "sky") {
        b.kind = BackgroundChoice::Sky;
        return b;
    }
    if (text[0] == '#') {
        const std::string digits = text.substr(1);
        bool ok = digits.size() == 6 || digits.size() == 8;
        for (char c : digits) ok = ok && hex_digit(c) >= 0;
        if (!ok)
            throw ValueError("--background " + text + ": a colour in hexadecimal has 6 or 8 digits, such as #102030 or #10203080");
        // Two digits make one byte: #102030 gives 1 * 16 + 0 = 16, then 32 and 48. With six digits
        // color[3] keeps the value BackgroundChoice starts with.
        for (std::size_t i = 0; i < digits.size() / 2; ++i)
            b.color[i] = static_cast<uint8_t>(hex_digit(digits[2 * i]) * 16 + hex_digit(digits[2 * i + 1]));
        return b;
    }
    static const std::regex decimal(R"(^\s*\d+\s*(,\s*\d+\s*){2,3}$)");
    static const std::regex looks_decimal(R"(^[\d\s,.+-]*$)");
    if (std::regex_match(text, decimal)) {
        std::size_t pos = 0, i = 0;
        while (pos <= text.size() && i < 4) {
            const std::size_t comma = text.find(',', pos);
            const std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            // A part longer than 9 characters is read as 999, so std::stol cannot overflow and the
            // range check below rejects it.
            const long v = std::stol(part.size() > 9 ? std::string("999") : part);
            if (v > 255)
                throw ValueError("--background " + text + ": colour value " + part + " is out of range; give 0 to 255");
            b.color[i++] = static_cast<uint8_t>(v);
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        return b;
    }
    // Numbers that miss the colour form, such as 16,24 or 1.5,2,3, stop here instead of being
    // looked for as files; a,b.png has letters and goes on as a pattern.
    if (text.find(',') != std::string::npos && std::regex_match(text, looks_decimal))
        throw ValueError("--background " + text + ": a colour is R,G,B or R,G,B,A with whole numbers 0 to 255, such as 16,24,48");
    b.kind = BackgroundChoice::Images;
    b.images = text;
    return b;
}

}  // namespace standin
