#include "standin/scene/import/gltf_uri.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace standin {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether `inner` is `outer` or lies below it; both canonical.
bool within(const std::filesystem::path &outer, const std::filesystem::path &inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *o != *i) return false;
    return true;
}

}  // namespace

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

std::string uri_outside_folder(const std::string &folder, const std::string &relative) {
    namespace fs = std::filesystem;
    const fs::path path(relative);
    if (path.is_absolute()) return "it is an absolute path";
    int depth = 0;
    for (const fs::path &part : path) {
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

}  // namespace standin
