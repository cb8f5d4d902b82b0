/*
 * Builds a scene file's JSON by plain string joining: the setters store fragments and return the
 * same object for chaining, a later call replacing an earlier one, and text() puts the non-empty
 * ones together.
 */
#include "support/scenes.h"

namespace hudtest {

HudScene &HudScene::frames(int first, int last) {
    frames_ = "[" + std::to_string(first) + ", " + std::to_string(last) + "]";
    return *this;
}

HudScene &HudScene::size(int width, int height) {
    size_ = "[" + std::to_string(width) + ", " + std::to_string(height) + "]";
    return *this;
}

HudScene &HudScene::background(const std::string &json) {
    background_ = json;
    return *this;
}

HudScene &HudScene::settings(const std::string &line) {
    settings_ = line;
    return *this;
}

HudScene &HudScene::server(const std::string &name) {
    server_ = name;
    return *this;
}

HudScene &HudScene::more(const std::string &members) {
    more_ = members;
    return *this;
}

std::string HudScene::text() const {
    std::string text = "{";
    // Each member ends in a comma, which is valid only because "filters" always follows: frames(0,
    // 11) alone gives {"frames": [0, 11], "filters": [{"server": "Ovra_HUDBETA"}]}.
    const auto member = [&](const char *name, const std::string &value) {
        if (!value.empty()) text += std::string("\"") + name + "\": " + value + ", ";
    };
    member("frames", frames_);
    member("size", size_);
    member("background", background_);
    if (!more_.empty()) text += more_ + ", ";
    text += R"("filters": [{"server": ")" + server_ + "\"";
    if (!settings_.empty()) text += R"(, "settings": ")" + settings_ + "\"";
    return text + "}]}";
}

}  // namespace hudtest
