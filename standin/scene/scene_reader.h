// The checks of one scene text's JSON values, each failure a SceneError that
// names the file, the line and JSON path, the value and what to do.
#ifndef STANDIN_SCENE_READER_H
#define STANDIN_SCENE_READER_H

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "standin/scene/json_locate.h"
#include "standin/scene/scene.h"

namespace standin {

// A JSON path in an error: it holds the file's keys, so it is escaped and
// cut like any quoted text.
std::string shown_path(const std::string &path);

// A path written in the scene, relative to the scene file's folder.
std::string beside_scene(const std::string &written, const std::string &scene_path);

// Reads one scene text, keeping what names places in errors. The file name
// and the text are held by reference: both outlive the reader.
class SceneReader {
public:
    using json = nlohmann::json;

    SceneReader(const std::string &file, const std::string &text) : file_(file), text_(text) {}

    [[noreturn]] void fail(const std::string &path, const std::string &what) const;

    // A value quoted in an error: a text escaped and cut to an excerpt,
    // anything else as JSON, cut the same.
    static std::string shown(const json &v);

    void only_keys(const json &obj, const std::string &path, const std::set<std::string> &keys,
                   const std::string &list) const;
    double number(const json &v, const std::string &path, const std::string &what) const;
    long long integer(const json &v, const std::string &path, long long lo, long long hi,
                      const std::string &what) const;
    std::string string(const json &v, const std::string &path, const std::string &what) const;
    const json &array(const json &v, const std::string &path, const std::string &what) const;
    const json &object(const json &v, const std::string &path, const std::string &what) const;
    Vec3 triple(const json &v, const std::string &path) const;
    Channel channel(const json &v, const std::string &path) const;
    // [r, g, b] or [r, g, b, a] of 0 to 255 into `out`; without a, out's
    // alpha stays.
    void colour(const json &c, const std::string &path, std::array<uint8_t, 4> &out) const;

    const std::string &file() const { return file_; }

private:
    const std::string &file_;
    const std::string &text_;
    mutable std::optional<JsonLocator> where_;
};

}  // namespace standin

#endif
