// Where each value of a JSON text lies: its line and its byte range, by JSON
// path (`items[1].parent`). The scene reader names lines in its errors with
// it, and the scene writer replaces single values in place with it.
#ifndef STANDIN_JSON_LOCATE_H
#define STANDIN_JSON_LOCATE_H

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace standin {

// How deep a scene's arrays and objects may nest: a scene needs a few
// levels; the reader refuses a deeper text before any parser recurses into it.
constexpr int kMaxSceneDepth = 256;

struct JsonSpan {
    std::size_t begin = 0;      // first byte of the value
    std::size_t end = 0;        // one past its last byte
    int line = 0;               // line of its first byte, from 1
};

// A fault found while indexing: a key given twice in one object.
class JsonLocateError : public std::runtime_error {
public:
    JsonLocateError(const std::string &what, std::string path, int line)
        : std::runtime_error(what), path_(std::move(path)), line_(line) {}
    const std::string &path() const { return path_; }
    int line() const { return line_; }

private:
    std::string path_;
    int line_;
};

class JsonLocator {
public:
    // Indexes a text that is valid JSON (parse it first). Throws
    // JsonLocateError for a key given twice in one object.
    explicit JsonLocator(std::string_view text);

    // The value at a path ("" is the whole document), or null.
    const JsonSpan *find(const std::string &path) const;
    // The line of the value at the path, or of its nearest enclosing value.
    int line(const std::string &path) const;

    // Line (from 1) and column (from 1) of a byte offset.
    static void line_column(std::string_view text, std::size_t offset, int &line, int &column);

private:
    std::map<std::string, JsonSpan> spans_;
};

// Path helpers: member and element of a path.
std::string json_member(const std::string &path, const std::string &key);
std::string json_element(const std::string &path, std::size_t index);

}  // namespace standin

#endif
