/*
 * Decides how the URIs in a glTF file are treated: embedded base64 data is turned into bytes, file
 * names are percent-decoded and tested for leaving the glTF file's folder. uri_outside_folder does
 * no decoding itself, so it needs the name as decoded_uri returns it; its non-empty result is the
 * reason that uri_refusal puts into the error text. Separately, without_large_data swaps long data
 * URIs in the JSON text for short numbered markers and hands back views of the originals. No state
 * is kept between calls.
 */
#include "standin/scene/import/gltf_uri.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "standin/frames/percent_decode.h"

namespace standin {

namespace {

// Whether `inner` is `outer` or lies below it; both canonical.
bool within(const std::filesystem::path &outer, const std::filesystem::path &inner) {
    // Compares whole path components, not characters, so /a/bc does not count as below /a/b.
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *o != *i) return false;
    return true;
}

// A URI as an error quotes it: control characters, quotes and backslashes
// escaped, and at most 80 characters of it.
std::string shown_uri(const std::string &text) {
    constexpr std::size_t kMost = 80;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kMost; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, c == '"' || c == '\\' ? "\\%c" : "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMost) out += "... (" + std::to_string(text.size()) + " characters)";
    return out;
}

}  // namespace

// An escape cut short by the end of the text stays as it is: "a%2" is unchanged, while "%2e%2e/x"
// becomes "../x".
std::string decoded_uri(const std::string &uri) {
    std::string out;
    out.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '+') {
            out += ' ';
        } else if (uri[i] == '%' && i + 2 < uri.size()) {
            const int hi = hex_digit(uri[i + 1]), lo = hex_digit(uri[i + 2]);
            // The reader takes any two characters after % as hex digits; what
            // is not a digit counts as 0, so that the same name is checked.
            out += static_cast<char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

bool is_data_uri(const std::string &uri) { return uri.rfind("data:", 0) == 0; }

std::optional<std::vector<unsigned char>> decoded_data_uri(std::string_view uri) {
    constexpr std::string_view kBase64 = ";base64,";
    if (uri.substr(0, 5) != "data:") return std::nullopt;
    const std::size_t comma = uri.find(',');
    // The length test comes first because the subtraction below it would wrap around when the
    // comma stands too near the start, as in "data:,x".
    if (comma == std::string_view::npos || comma + 1 < kBase64.size() ||
        uri.substr(comma + 1 - kBase64.size(), kBase64.size()) != kBase64)
        return std::nullopt;
    const std::string_view data = uri.substr(comma + 1);
    const auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<unsigned char> out;
    out.reserve(data.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int held = 0;
    std::size_t i = 0;
    // Stops at the first '='. Padding may be missing or of any length, but nothing else may follow
    // it; a line break or space anywhere in the data makes the result nullopt.
    for (; i < data.size() && data[i] != '='; ++i) {
        const int v = sextet(data[i]);
        if (v < 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if (++held == 4) {
            out.push_back(static_cast<unsigned char>(bits >> 16));
            out.push_back(static_cast<unsigned char>(bits >> 8));
            out.push_back(static_cast<unsigned char>(bits));
            bits = 0;
            held = 0;
        }
    }
    for (; i < data.size(); ++i)
        if (data[i] != '=') return std::nullopt;
    // 2 or 3 sextets left make 1 or 2 bytes; 1 is too few for one.
    if (held == 1) return std::nullopt;
    // The spare low bits are dropped. For "QUI=" three sextets (16, 20, 8) give bits = 66824:
    // shifted by 10 that is 65 ('A'), and shifted by 2 its low byte is 66 ('B').
    if (held >= 2) out.push_back(static_cast<unsigned char>(bits >> (6 * held - 8)));
    if (held == 3) out.push_back(static_cast<unsigned char>(bits >> 2));
    return out;
}

// Returns the reason for refusing, or an empty string when there is none. The names are counted
// first, which needs no file to exist; only then are symbolic links resolved on disk.
std::string uri_outside_folder(const std::string &folder, const std::string &relative) {
    namespace fs = std::filesystem;
    const fs::path path(relative);
    // Tested before the join below, since joining an absolute path to a base discards the base.
    if (path.is_absolute()) return "it is an absolute path";
    int depth = 0;
    for (const fs::path &part : path) {
        // Depth may never drop below zero on the way: "a/../b" passes (1, 0, 1), "a/../../b" is
        // refused at its second "..", wherever it would end.
        if (part == "..") {
            if (--depth < 0) return "its \"..\" climbs out of the glTF file's folder";
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    std::error_code ec;
    const fs::path base = folder.empty() ? fs::path(".") : fs::path(folder);
    const fs::path target = fs::canonical(base / path, ec);
    if (ec) return "";      // not there (or not reachable): the read names it
    const fs::path inside = fs::canonical(base, ec);
    if (ec || !within(inside, target))
        return "it leads through a symbolic link to " + target.string() + ", outside the glTF file's folder";
    return "";
}

std::string uri_refusal(const std::string &uri, const std::string &why) {
    return "\"" + shown_uri(uri) + "\" is not read: " + why +
           "; put the files it names in its folder (or folders below it) and name them by relative paths";
}

// Still begins with "data:", so is_data_uri accepts it, but decoded_data_uri gives nullopt for it
// because it has no ";base64,". The number is the index into `moved`.
std::string moved_marker(std::size_t n) { return "data:,moved " + std::to_string(n); }

// Returns an empty string when nothing was moved, so the caller goes on with `text` itself; this
// relies on `moved` being empty at the call. The views put in `moved` point into `text`, which
// must outlive them.
std::string without_large_data(std::string_view text, std::vector<std::string_view> &moved) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const std::size_t open = i++;
        bool escapes = false;
        for (; i < text.size() && text[i] != '"'; ++i) {
            // Skips the escaped character, so that \" does not end the string.
            if (text[i] == '\\') {
                escapes = true;
                ++i;
            }
        }
        // In an unterminated string `i` can end up past the end of the text, by one more after a
        // final backslash, hence the clamp here and in the last append.
        const std::string_view content = text.substr(open + 1, std::min(i, text.size()) - open - 1);
        // A string with escapes stays in place, because its raw characters are not its value.
        if (escapes || content.size() < kMoveDataFrom || content.substr(0, 5) != "data:") continue;
        out.append(text.substr(copied, open - copied));
        out += "\"" + moved_marker(moved.size()) + "\"";
        moved.push_back(content);
        copied = i + 1;
    }
    if (!moved.empty()) out.append(text.substr(std::min(copied, text.size())));
    return out;
}

}  // namespace standin
