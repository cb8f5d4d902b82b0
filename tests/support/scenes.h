// Scene files for tests: a scene with one HUD filter, written in a few words:
//   HudScene().frames(0, 11).size(64, 48).background(R"({"color": [0, 0, 40]})")
//       .settings(blinker_settings()).text()
// A part not given is left out of the file, so the scene's default holds.
#ifndef HUD_TESTS_SUPPORT_SCENES_H
#define HUD_TESTS_SUPPORT_SCENES_H

#include <string>

namespace hudtest {

class HudScene {
public:
    HudScene &frames(int first, int last);
    HudScene &size(int width, int height);
    HudScene &background(const std::string &json);       // the background's JSON as it stands
    HudScene &settings(const std::string &line);          // the filter's settings line
    HudScene &server(const std::string &name);            // default "Ovra_HUDBETA"
    HudScene &more(const std::string &members);           // further members, such as "items": [...]

    // The scene file's text.
    std::string text() const;

private:
    std::string frames_, size_, background_, settings_, more_;
    std::string server_ = "Ovra_HUDBETA";
};

}  // namespace hudtest

#endif
