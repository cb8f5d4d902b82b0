// A kept file of more than 8 bits written into another format than its own
// that also holds more than 8 bits (PNG, TIFF, OpenEXR): the first part's
// colour and alpha in the depth and colour space the output holds, the
// pixels the filters left alone from the file's samples (bit for bit where
// both hold the same values), the others from the filters' colours.
#ifndef HUD_IMAGES_CONVERTED_FILE_H
#define HUD_IMAGES_CONVERTED_FILE_H

#include <string>

#include <OpenImageIO/imageio.h>

#include "standin/frames/images/kept_file.h"

namespace hudimages {

// Whether files of this OpenImageIO format are written over kept files of
// other formats; a file of more than 8 bits going into any other format
// than these and its own goes through 8 bits.
bool holds_more_than_8_bits(const std::string &format);

// The sample type and colour space a kept file's first part takes in files
// of `format` (one of holds_more_than_8_bits's): floating-point files stay
// floating point in their colour space, into TIFF as float and into
// OpenEXR as half when they are half; integer files stay integers in
// theirs, into OpenEXR as float (half would not keep 16 bits) in the
// configuration's scene-linear space; into PNG as 16 bits in sRGB.
struct ConvertedLayout {
    OIIO_NAMESPACE::TypeDesc type;
    std::string space;
};
ConvertedLayout converted_layout(const hud_images_kept &kept, const std::string &format);

// Writes the kept file's first part to `temp` through `output`, a writer
// of another format than the file's (see hud_images.h write_kept): its R,
// G, B and alpha channels, the attributes that do not belong to the file's
// format, the compression `compression` names (else the output format's
// default). Throws Failure naming `path`.
void write_converted_file(const hud_images_kept &kept, OIIO_NAMESPACE::ImageOutput &output, const std::string &path,
                          const std::string &temp, const unsigned char *seen, const unsigned char *out,
                          const std::string &compression);

}  // namespace hudimages

#endif
