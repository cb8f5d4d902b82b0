// An image file held in its own pixel types: every part (subimage) with its
// spec and samples as stored, the RGBA the filters see made from the first
// part, and the file written back with only the pixels the filters changed
// replaced.
#ifndef HUD_IMAGES_KEPT_FILE_H
#define HUD_IMAGES_KEPT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "standin/frames/images/display_colour.h"

namespace hudimages {

// One part's samples, each channel in its own type, pixels packed.
struct NativePart {
    OIIO_NAMESPACE::ImageSpec spec;
    std::vector<unsigned char> samples;
    std::size_t pixel_bytes = 0;
    std::vector<std::size_t> offsets;       // of each channel within a pixel

    unsigned char *at(std::size_t pixel, int channel) { return samples.data() + pixel * pixel_bytes + offsets[channel]; }
    const unsigned char *at(std::size_t pixel, int channel) const {
        return samples.data() + pixel * pixel_bytes + offsets[channel];
    }
};

// The channels the filters see: red, green and blue (one channel twice for
// grey) and alpha, -1 when there is none. Colours are taken as they are
// stored, never multiplied or divided by alpha, as for 8-bit files.
struct DrawnChannels {
    int r = 0, g = 0, b = 0, a = -1;
};

DrawnChannels drawn_channels(const OIIO_NAMESPACE::ImageSpec &spec);

// Reads part `subimage` of an open file in its own types. Throws Failure.
NativePart read_part(OIIO_NAMESPACE::ImageInput &in, int subimage, const std::string &path);

// A value of a file's colour space (0..1 for integer types) as a sample of
// `type`: integers rounded from the value clamped to 0..1.
void store_sample(OIIO_NAMESPACE::TypeDesc type, unsigned char *at, float v);

// The filters' RGBA (width x height, 4 bytes a pixel) of a part.
void part_to_display(const NativePart &part, const DrawnChannels &drawn, const DisplayColour &colour,
                     unsigned char *rgba);

}  // namespace hudimages

// The kept file behind the library's opaque handle.
struct hud_images_kept {
    std::string format;                     // OpenImageIO's name of the file's format
    std::vector<hudimages::NativePart> parts;
    hudimages::DrawnChannels drawn;
    hudimages::DisplayColour colour;
};

namespace hudimages {

// Writes a kept file to `temp` (see hud_images.h write_kept): in its own
// format, its first part's changed pixels replaced in place; in another,
// converted (converted_file.h). Throws Failure.
void write_kept_file(hud_images_kept &kept, const std::string &path, const std::string &temp,
                     const unsigned char *seen, const unsigned char *out, const std::string &compression);

}  // namespace hudimages

#endif
