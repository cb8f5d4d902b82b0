#include "standin/frames/images/display_colour.h"

#include <cctype>
#include <mutex>

#include "standin/frames/images/library_failure.h"

namespace hudimages {

namespace {

namespace OIIO = OIIO_NAMESPACE;

constexpr const char *kDisplay = "sRGB";

// One configuration for the process: reading one is costly, and its
// processors are cached by it.
OIIO::ColorConfig &configuration() {
    static OIIO::ColorConfig config;
    return config;
}

std::mutex &configuration_lock() {
    static std::mutex m;
    return m;
}

std::string configuration_name(OIIO::ColorConfig &config) {
    const std::string name = config.configname();
    return name.empty() ? "the built-in colour configuration" : "the colour configuration " + name;
}

bool same_name(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string file_colour_space(const OIIO::ImageSpec &spec, const std::string &chosen) {
    if (!chosen.empty()) return chosen;
    const std::string own = spec.get_string_attribute("oiio:ColorSpace");
    if (!own.empty()) return own;
    if (!spec.format.is_floating_point()) return kDisplay;
    std::lock_guard<std::mutex> lock(configuration_lock());
    const char *role = configuration().getColorSpaceNameByRole("scene_linear");
    return role && *role ? role : "linear";
}

DisplayColour display_colour(const std::string &space, const std::string &whose) {
    DisplayColour c;
    c.space = space;
    if (same_name(space, kDisplay)) return c;
    std::lock_guard<std::mutex> lock(configuration_lock());
    OIIO::ColorConfig &config = configuration();
    c.to_display = config.createColorProcessor(space, kDisplay);
    c.from_display = config.createColorProcessor(kDisplay, space);
    (void)config.geterror();
    if (!c.to_display || !c.from_display) {
        std::string known;
        for (const std::string &name : config.getColorSpaceNames()) known += (known.empty() ? "" : ", ") + name;
        throw Failure{whose + " \"" + space + "\" cannot be converted to " + kDisplay + " by " +
                          configuration_name(config) + " (its colour spaces: " + known +
                          "); name the file's colour space with --colorspace, or point the OCIO variable at a "
                          "configuration that has it",
                      true};
    }
    if (c.to_display->isNoOp()) {
        c.to_display.reset();
        c.from_display.reset();
    }
    return c;
}

}  // namespace hudimages
