// Values of the command line that need more than a number: a frame size
// (`--size 1920x1080`) and a background source (`--background`).
#ifndef STANDIN_CLI_VALUES_H
#define STANDIN_CLI_VALUES_H

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "standin/scene/scene.h"

namespace standin {

class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "WxH" with 1 <= W, H <= 65535. Throws ValueError naming the option.
std::pair<int, int> parse_size(const std::string &text);

struct BackgroundChoice {
    enum Kind { Color, Images, Sky, Stdin };
    Kind kind = Color;
    std::array<uint8_t, 4> color{0, 0, 0, 255};
    std::string images;     // a file or a pattern with one frame field, relative to the working folder
};

// `--background SRC`:
//   #RRGGBB or #RRGGBBAA      a colour in hexadecimal
//   R,G,B or R,G,B,A          a colour in decimal, 0 to 255 (alpha defaults to 255)
//   sky                       the demo's sky, turning with the first camera's bank
//   -                         raw RGBA frames of --size on standard input
//   anything else             an image file, or a pattern such as plates/shot.%04d.exr
// Throws ValueError for a colour that is almost one (a '#' or commas with
// wrong digits), so that a mistyped colour is not taken for a file name.
BackgroundChoice parse_background(const std::string &text);

// A colour in text: #RRGGBB, #RRGGBBAA (hexadecimal), R,G,B or R,G,B,A
// (decimal, 0 to 255). False for a text that is no colour at all (neither a
// '#' nor numbers with commas); `has_alpha` says whether it gave alpha (else
// `colour`'s alpha is left). Throws ValueError, `what` in front, for a text
// that is almost a colour, so that a mistyped colour is not taken for a name.
bool parse_colour(const std::string &text, const std::string &what, std::array<uint8_t, 4> &colour, bool &has_alpha);

// `--outline N[:COLOUR]`: a width of 1 to 16 pixels, and a colour: black (the
// default), white, grey, or one of parse_colour's; a colour without alpha is
// laid at 60 % opacity. Throws ValueError naming the value.
Outline parse_outline(const std::string &text);

// Checks that OpenImageIO has a format that writes files of this name's
// extension. Throws ValueError naming the file and the formats to use, or
// why the image library could not be loaded.
void check_output_format(const std::string &path);

}  // namespace standin

#endif
