// The way between a file's colour space and the sRGB display values the
// filters see, through OpenImageIO's colour management (the configuration
// of the OCIO variable when it names one, else the built-in one).
#ifndef HUD_IMAGES_DISPLAY_COLOUR_H
#define HUD_IMAGES_DISPLAY_COLOUR_H

#include <string>

#include <OpenImageIO/color.h>
#include <OpenImageIO/imageio.h>

namespace hudimages {

struct DisplayColour {
    std::string space;                                   // the file's colour space
    OIIO_NAMESPACE::ColorProcessorHandle to_display;     // none: the values are sRGB already
    OIIO_NAMESPACE::ColorProcessorHandle from_display;
    bool converts() const { return to_display != nullptr; }
};

// The colour space of a file's values: `chosen` when not empty (the user's),
// else the file's colour space attribute, else scene-linear for
// floating-point files and sRGB for the others.
std::string file_colour_space(const OIIO_NAMESPACE::ImageSpec &spec, const std::string &chosen);

// The conversions between `space` and sRGB, both ways. Throws Failure
// (colour_space set) naming the space, the configuration and its names when
// the configuration does not know it or cannot convert it; `whose` says where
// the name came from ("image X's colour space", "--colorspace").
DisplayColour display_colour(const std::string &space, const std::string &whose);

// The configuration's scene-linear colour space (its scene_linear role,
// else "linear"): the values of floating-point files that name none.
std::string scene_linear_space();

// The conversion of values from colour space `from` into `to`; none when
// they are the same space (a PNG's gamma counts as sRGB). Throws Failure as
// display_colour does, `whose` naming where `from` came from.
OIIO_NAMESPACE::ColorProcessorHandle colour_conversion(const std::string &from, const std::string &to,
                                                       const std::string &whose);

// A value of 0..1 (more or less) as an 8-bit display value, rounded.
inline unsigned char display_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<unsigned char>(v * 255.0f + 0.5f);
}

}  // namespace hudimages

#endif
