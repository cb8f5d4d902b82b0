/*
 * Decides which colour space a file's values are in and makes the OpenImageIO processors that
 * convert them to and from sRGB, or between two spaces. A null processor means that the values can
 * be used as they are, so callers test for it before applying one. The configuration is shared by
 * the whole process and used under one lock. That lock is not recursive, so code holding it must
 * not call scene_linear_space or the other functions that take it.
 */
#include "standin/frames/images/display_colour.h"

#include <OpenImageIO/strutil.h>

#include <cstdlib>
#include <mutex>

#include "standin/frames/images/library_failure.h"

namespace hudimages {

namespace {

namespace OIIO = OIIO_NAMESPACE;

constexpr const char *kDisplay = "sRGB";

// One configuration for the process: reading one is costly, and its
// processors are cached by it.
OIIO::ColorConfig &configuration() {
    // Built on first use and kept, so a later change of the OCIO variable has no effect.
    static OIIO::ColorConfig config;
    return config;
}

// Why the configuration the OCIO variable names is not the one in use
// (OpenImageIO falls back to its built-in one without a word); empty when
// it is, or when the variable names none.
const std::string &configuration_problem() {
    // Worked out once, at the first call; callers hold configuration_lock, because this uses the
    // configuration.
    static const std::string problem = [] {
        const char *wanted = std::getenv("OCIO");
        OIIO::ColorConfig &config = configuration();
        // Taken before the test, so that a message left from loading is cleared even when there is
        // no problem to report.
        const std::string why = config.geterror();
        if (!wanted || !*wanted || config.configname() != "built-in") return std::string();
        return "the OCIO variable names the colour configuration " + std::string(wanted) +
               ", which cannot be used (" + (why.empty() ? "OpenColorIO cannot read it" : why) +
               "); correct the variable, or unset it for the built-in configuration";
    }();
    return problem;
}

std::mutex &configuration_lock() {
    static std::mutex m;
    return m;
}

std::string configuration_name(OIIO::ColorConfig &config) {
    const std::string name = config.configname();
    return name.empty() || name == "built-in" ? "the built-in colour configuration" : "the colour configuration " + name;
}

// OpenImageIO names a PNG's gamma (its gAMA chunk) GammaCorrectedG, a space
// no configuration has: such values are display values already, shown as
// they are, as 8-bit files always were.
bool display_encoded(const std::string &space) {
    // Searching backwards from position 0 can match only at the start, so this is a case-sensitive
    // prefix test: "GammaCorrected2.2" passes.
    return space.rfind("GammaCorrected", 0) == 0;
}

}  // namespace

std::string file_colour_space(const OIIO::ImageSpec &spec, const std::string &chosen) {
    if (!chosen.empty()) return chosen;
    const std::string own = spec.get_string_attribute("oiio:ColorSpace");
    if (!own.empty()) return own;
    // An integer file that names no space is settled without the configuration; only an unnamed
    // floating-point file goes on to ask for the scene-linear role, which takes the lock.
    if (!spec.format.is_floating_point()) return kDisplay;
    return scene_linear_space();
}

std::string scene_linear_space() {
    std::lock_guard<std::mutex> lock(configuration_lock());
    const char *role = configuration().getColorSpaceNameByRole("scene_linear");
    // The name is copied into the returned string while the lock is still held.
    return role && *role ? role : "linear";
}

OIIO::ColorProcessorHandle colour_conversion(const std::string &from, const std::string &to, const std::string &whose) {
    const auto named = [](const std::string &space) { return display_encoded(space) ? std::string(kDisplay) : space; };
    const std::string source = named(from), target = named(to);
    // Comes before the check of the OCIO variable, so equal spaces need no usable configuration.
    if (OIIO::Strutil::iequals(source, target)) return nullptr;
    std::lock_guard<std::mutex> lock(configuration_lock());
    if (!configuration_problem().empty()) throw Failure{configuration_problem(), true};
    OIIO::ColorConfig &config = configuration();
    OIIO::ColorProcessorHandle conversion = config.createColorProcessor(source, target);
    (void)config.geterror();
    if (!conversion)
        throw Failure{whose + " \"" + from + "\" cannot be converted to " + target + " by " + configuration_name(config) +
                          "; name the file's colour space with --colorspace, or point the OCIO variable at a "
                          "configuration that has both",
                      true};
    // Two names can stand for the same values. Returning null here lets write_converted_file copy
    // samples bit for bit instead of passing them through floats.
    if (conversion->isNoOp()) return nullptr;
    return conversion;
}

DisplayColour display_colour(const std::string &space, const std::string &whose) {
    DisplayColour c;
    c.space = space;
    // Both processors stay null, so converts() is false; this too works when the OCIO variable
    // names a configuration that cannot be used.
    if (OIIO::Strutil::iequals(space, kDisplay) || display_encoded(space)) return c;
    std::lock_guard<std::mutex> lock(configuration_lock());
    if (!configuration_problem().empty()) throw Failure{configuration_problem(), true};
    OIIO::ColorConfig &config = configuration();
    c.to_display = config.createColorProcessor(space, kDisplay);
    c.from_display = config.createColorProcessor(kDisplay, space);
    (void)config.geterror();
    // Both directions are required, even for a caller that only reads, so a space that cannot be
    // converted back is refused at the start.
    if (!c.to_display || !c.from_display) {
        std::string known;
        for (const std::string &name : config.getColorSpaceNames()) known += (known.empty() ? "" : ", ") + name;
        // The exact text "--colorspace" marks a name the user gave, which changes the advice.
        const std::string what_to_do = whose == "--colorspace" ? "give --colorspace one of those names"
                                                                : "name the file's colour space with --colorspace";
        throw Failure{whose + " \"" + space + "\" cannot be converted to " + kDisplay + " by " +
                          configuration_name(config) + " (its colour spaces: " + known + "); " + what_to_do +
                          ", or point the OCIO variable at a configuration that has it",
                      true};
    }
    // Both are dropped together, so that converts() speaks for the two directions and 8-bit files
    // in such a space are read straight as bytes.
    if (c.to_display->isNoOp()) {
        c.to_display.reset();
        c.from_display.reset();
    }
    return c;
}

}  // namespace hudimages
