/*
 * Walks a JSON text once by recursive descent and records, under a path such as `items[1].parent`,
 * the byte range and first line of each value. The scan does little checking of its own, so the
 * text must already have parsed as JSON. Constructing a locator runs the whole scan and fills its
 * map; lookups afterwards read only that map. Spans are offsets, so they hold only for the exact
 * text that was scanned.
 */
#include "standin/scene/json_locate.h"

#include <nlohmann/json.hpp>

#include "standin/frames/excerpt.h"

namespace standin {

// The root's path is empty, so a top-level key gets no leading dot: "" and "fps" give "fps", while
// "items[1]" and "parent" give "items[1].parent".
std::string json_member(const std::string &path, const std::string &key) {
    return path.empty() ? key : path + "." + key;
}

std::string json_element(const std::string &path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

void JsonLocator::line_column(std::string_view text, std::size_t offset, int &line, int &column) {
    line = 1;
    column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

namespace {

class Scanner {
public:
    Scanner(std::string_view text, std::map<std::string, JsonSpan> &spans) : t_(text), spans_(spans) {}

    void document() {
        // A UTF-8 byte-order mark before the document is not part of it.
        if (t_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        ws();
        value("");
    }

private:
    void ws() {
        while (pos_ < t_.size()) {
            const char c = t_[pos_];
            if (c == '\n') ++line_;
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    void string_token() {
        ++pos_;     // opening quote
        while (pos_ < t_.size() && t_[pos_] != '"') {
            // Skips the escaped byte too, so that \" does not end the string.
            if (t_[pos_] == '\\') ++pos_;
            ++pos_;
        }
        ++pos_;     // closing quote
    }

    void value(const std::string &path) {
        // Deeper nesting than any scene needs would only exhaust the stack.
        if (depth_ >= kMaxDepth)
            throw JsonLocateError("values are nested more than " + std::to_string(kMaxDepth) + " levels deep; a scene needs only a few levels",
                                  path, line_);
        ++depth_;
        // Restores the depth on every way out, including the early return and a throw from a
        // nested value.
        struct Leave {
            int &d;
            ~Leave() { --d; }
        } leave{depth_};
        JsonSpan span;
        span.begin = pos_;
        span.line = line_;
        // Nothing is recorded here, so for a blank text find("") gives null and line("") gives 0.
        if (pos_ >= t_.size()) return;
        const char c = t_[pos_];
        if (c == '{') {
            ++pos_;
            std::map<std::string, int> seen;
            ws();
            while (pos_ < t_.size() && t_[pos_] != '}') {
                const std::size_t kb = pos_;
                const int key_line = line_;
                string_token();
                const std::string key =
                    nlohmann::json::parse(t_.substr(kb, pos_ - kb)).get<std::string>();
                const std::string member = json_member(path, key);
                if (seen.count(key)) {
                    throw JsonLocateError("key " + quoted_excerpt(key) + " is given twice (first on line " +
                                              std::to_string(seen[key]) + "); give each field once",
                                          member, key_line);
                }
                seen[key] = key_line;
                ws();
                ++pos_;     // ':'
                ws();
                value(member);
                ws();
                if (pos_ < t_.size() && t_[pos_] == ',') {
                    ++pos_;
                    ws();
                }
            }
            ++pos_;
        } else if (c == '[') {
            ++pos_;
            ws();
            std::size_t index = 0;
            while (pos_ < t_.size() && t_[pos_] != ']') {
                value(json_element(path, index++));
                ws();
                if (pos_ < t_.size() && t_[pos_] == ',') {
                    ++pos_;
                    ws();
                }
            }
            ++pos_;
        } else if (c == '"') {
            string_token();
        } else {
            // Stops at the delimiter without consuming it: the caller needs the comma or bracket,
            // and ws() must see a newline to count it.
            while (pos_ < t_.size()) {
                const char d = t_[pos_];
                if (d == ',' || d == ']' || d == '}' || d == ' ' || d == '\t' || d == '\n' ||
                    d == '\r')
                    break;
                ++pos_;
            }
        }
        span.end = pos_;
        // Stored after the children, once the end is known; the begin and line were taken before
        // them.
        spans_[path] = span;
    }

    std::string_view t_;
    std::map<std::string, JsonSpan> &spans_;
    static constexpr int kMaxDepth = kMaxSceneDepth;
    std::size_t pos_ = 0;
    int line_ = 1;
    int depth_ = 0;
};

}  // namespace

JsonLocator::JsonLocator(std::string_view text) {
    Scanner(text, spans_).document();
}

const JsonSpan *JsonLocator::find(const std::string &path) const {
    auto it = spans_.find(path);
    return it == spans_.end() ? nullptr : &it->second;
}

int JsonLocator::line(const std::string &path) const {
    std::string p = path;
    while (true) {
        if (const JsonSpan *s = find(p)) return s->line;
        if (p.empty()) return 0;
        // Drops the last step and tries again: `items[1].parent` falls back to `items[1]`, then
        // `items`, then the whole document.
        const auto cut = p.find_last_of(".[");
        p = cut == std::string::npos ? "" : p.substr(0, cut);
    }
}

}  // namespace standin
