/*
 * Turns option texts into checked values, and reports a bad one as a ValueError that quotes the
 * text and says what is accepted. The parsers share a digit reader that advances a position, so
 * each can tell a malformed text from a well-formed number out of range, and can insist that
 * nothing is left over. The background and outline parsers try their fixed words first and then
 * hand the text to the common colour parser, whose false result means "not a colour" while a throw
 * means "a colour with a mistake".
 */
#include "standin/cli/cli_values.h"

#include <cctype>
#include <filesystem>

#include "standin/frames/image_io.h"

namespace standin {

namespace {

// A whole number of 1 to `max_digits` digits at text[pos], skipping spaces
// around it when `spaces`; -1 when there is none.
long whole_number(const std::string &text, std::size_t &pos, std::size_t max_digits, bool spaces) {
    // Leading spaces are skipped before `begin` is taken, so they do not count as digits.
    if (spaces)
        while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t begin = pos;
    long v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // The limit keeps v far from overflow. Leading zeros count too: with a limit of 5, 000001
        // gives -1.
        if (pos - begin >= max_digits) return -1;
        v = v * 10 + (text[pos++] - '0');
    }
    if (pos == begin) return -1;
    if (spaces)
        while (pos < text.size() && text[pos] == ' ') ++pos;
    return v;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // tolower is defined only for unsigned char values and EOF, hence the inner cast for
    // characters that are negative as char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::pair<int, int> parse_size(const std::string &text) {
    const ValueError bad("--size " + text + ": expected WIDTHxHEIGHT, such as 1920x1080");
    std::size_t pos = 0;
    const long w = whole_number(text, pos, 5, false);
    // For 1920x1080 the first number stops at position 4, on the x. The bounds test comes before
    // text[pos] is read.
    if (w < 0 || pos >= text.size() || (text[pos] != 'x' && text[pos] != 'X')) throw bad;
    ++pos;
    const long h = whole_number(text, pos, 5, false);
    if (h < 0 || pos != text.size()) throw bad;
    // Five digits allow up to 99999, so 70000x100 reaches this clearer message, while 100000x100
    // already failed as malformed.
    if (w < 1 || h < 1 || w > 65535 || h > 65535)
        throw ValueError("--size " + text + ": width and height must be 1 to 65535");
    return {static_cast<int>(w), static_cast<int>(h)};
}

BackgroundChoice parse_background(const std::string &text) {
    BackgroundChoice b;
    if (text.empty()) throw ValueError("--background: give a colour, an image pattern, a video file, sky, or - for standard input");
    if (text == "-") {
        b.kind = BackgroundChoice::Stdin;
        return b;
    }
    // The fixed words win over file names; a file called sky can still be given as ./sky.
    if (text == "sky") {
        b.kind = BackgroundChoice::Sky;
        return b;
    }
    bool has_alpha = false;
    // Kind is Color by default, and without an alpha in the text the default 255 stays. Text that
    // is no colour falls through as a file name or pattern, whose existence is not checked here.
    if (parse_colour(text, "--background " + text, b.color, has_alpha)) return b;
    b.kind = BackgroundChoice::Images;
    b.images = text;
    return b;
}

bool parse_colour(const std::string &text, const std::string &what, std::array<uint8_t, 4> &colour, bool &has_alpha) {
    // A leading # settles it: the text is a colour or an error, never false.
    if (!text.empty() && text[0] == '#') {
        const std::string digits = text.substr(1);
        bool ok = digits.size() == 6 || digits.size() == 8;
        for (char c : digits) ok = ok && hex_digit(c) >= 0;
        if (!ok) throw ValueError(what + ": a colour in hexadecimal has 6 or 8 digits, such as #102030 or #10203080");
        // Two digits make one channel: #102030 gives 16, 32, 48. With six digits the loop ends
        // before alpha, which keeps the caller's value.
        for (std::size_t i = 0; i < digits.size() / 2; ++i)
            colour[i] = static_cast<uint8_t>(hex_digit(digits[2 * i]) * 16 + hex_digit(digits[2 * i + 1]));
        has_alpha = digits.size() == 8;
        return true;
    }
    // R,G,B or R,G,B,A. Text of only digits, commas, spaces, signs and points
    // with a comma in it is meant as a colour: a mistake in it is an error,
    // not a name.
    const bool colourish = text.find(',') != std::string::npos &&
                           text.find_first_not_of("0123456789, .+-") == std::string::npos;
    if (!colourish) return false;
    const ValueError bad(what + ": a colour is R,G,B or R,G,B,A with whole numbers 0 to 255, such as 16,24,48");
    // Worked on as a copy, so a throw halfway leaves the caller's colour untouched; it also
    // carries the caller's alpha through when only three numbers are given.
    std::array<uint8_t, 4> read = colour;
    std::size_t pos = 0, count = 0;
    for (;;) {
        const std::size_t begin = pos;
        // Four digits are let through so that 256 to 9999 get the range message below instead of
        // the general one.
        const long v = whole_number(text, pos, 4, true);
        // A trailing comma, as in 1,2,3, ends up here because no number follows it. The count test
        // stops a fifth value before it could be written past the array.
        if (v < 0 || count == 4) throw bad;
        if (v > 255)
            throw ValueError(what + ": colour value " + text.substr(begin, pos - begin) + " is out of range; give 0 to 255");
        read[count++] = static_cast<uint8_t>(v);
        if (pos == text.size()) break;
        if (text[pos] != ',') throw bad;
        ++pos;
    }
    if (count < 3) throw bad;
    colour = read;
    has_alpha = count == 4;
    return true;
}

Outline parse_outline(const std::string &text) {
    const std::string what = "--outline " + text;
    const std::size_t colon = text.find(':');
    // Without a colon, find gives npos and substr returns the whole text.
    const std::string width = text.substr(0, colon);
    // The sign is read apart from the digits so that -3 is reported as out of range, not as
    // malformed; a lone minus still has no digits and is malformed.
    const bool negative = !width.empty() && width[0] == '-';
    std::size_t pos = negative ? 1 : 0;
    const long digits = whole_number(width, pos, 9, false);
    if (digits < 0 || pos != width.size())
        throw ValueError(what + ": expected N[:COLOUR], a width in pixels and an optional colour, such as 2 or 3:white");
    const long n = negative ? -digits : digits;
    if (n < Outline::kMinWidth || n > Outline::kMaxWidth)
        throw ValueError(what + ": width " + width + " is out of range; give " + std::to_string(Outline::kMinWidth) +
                         " to " + std::to_string(Outline::kMaxWidth) + " pixels");
    Outline o;
    o.width = static_cast<int>(n);
    // No colour was given, so the Outline's own default stays.
    if (colon == std::string::npos) return o;
    const std::string colour = text.substr(colon + 1);
    static const struct {
        const char *name;
        uint8_t grey;
    } names[] = {{"black", 0}, {"grey", 128}, {"gray", 128}, {"white", 255}};
    // Names are matched exactly, in lower case, before numeric colours are tried.
    for (const auto &named : names)
        if (colour == named.name) {
            o.colour = {named.grey, named.grey, named.grey, Outline::kDefaultAlpha};
            return o;
        }
    bool has_alpha = false;
    // Also reached by 3: with nothing after the colon, since an empty text is not a colour. A
    // colour without alpha keeps the one the Outline started with.
    if (!parse_colour(colour, what, o.colour, has_alpha))
        throw ValueError(what + ": unknown colour \"" + colour +
                         "\"; give black, white, grey, #RRGGBB, #RRGGBBAA, R,G,B or R,G,B,A");
    return o;
}

void check_output_format(const std::string &path) {
    bool known;
    try {
        known = image_format_writes(path);
    } catch (const ImageError &e) {
        // Rethrown as a ValueError, so that callers have one exception type to handle for a bad
        // option.
        throw ValueError("-o " + path + ": cannot check its image format: " + e.what());
    }
    if (!known) {
        // The extension includes its dot, and is empty for a name such as shot or .png, which gets
        // its own wording.
        const std::string ext = std::filesystem::path(path).extension().string();
        throw ValueError("-o " + path + ": unknown image format" + (ext.empty() ? " (the name has no extension)" : " \"" + ext + "\"") +
                         "; use an extension such as .png, .exr, .tif or .jpg, or - for raw RGBA on standard output");
    }
}

}  // namespace standin
