/*
 * Re-encodes the first part of a kept file for a format other than its own. converted_layout
 * settles one sample type and one colour space for all the channels written, and
 * write_converted_file builds the output's description from them and the attributes worth carrying
 * over. The pixels then go through in bands of rows: fill_band first lays down the file's own
 * samples, copied or converted by way of floats, and then overwrites the pixels whose bytes differ
 * between `seen` and `out`. The band buffers are reused, so a band has to be written out before
 * the next is filled. encode_and_store runs the opening and the writing, and turns a false from
 * either into a Failure.
 */
#include "standin/frames/images/converted_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <OpenImageIO/strutil.h>

#include "standin/frames/images/display_colour.h"
#include "standin/frames/images/encoded_store.h"
#include "standin/frames/images/library_failure.h"

namespace hudimages {

namespace {

namespace OIIO = OIIO_NAMESPACE;

constexpr const char *kDisplay = "sRGB";

// The kept file's R, G, B and (when it has one) alpha channel, in that order.
std::vector<int> written_channels(const DrawnChannels &d) {
    // A negative alpha index means there is no alpha, so the list has three or four entries;
    // write_converted_file takes four as the sign of alpha.
    std::vector<int> slots{d.r, d.g, d.b};
    if (d.a >= 0) slots.push_back(d.a);
    return slots;
}

// One floating-point channel is enough: half colours beside a 16-bit integer alpha make the file
// count as floating.
bool any_floating(const NativePart &part, const std::vector<int> &slots) {
    for (int s : slots)
        if (part.spec.channelformat(s).is_floating_point()) return true;
    return false;
}

bool all_of(const NativePart &part, const std::vector<int> &slots, OIIO::TypeDesc type) {
    for (int s : slots)
        if (part.spec.channelformat(s) != type) return false;
    return true;
}

// Attributes that describe the file in its own format's terms (its
// compression, layout, and the readers' own notes), which another format
// would take wrongly or not at all.
bool belongs_to_its_format(const std::string &name, const std::string &format) {
    if (name == "compression" || name == "planarconfig" || name == "Compression") return true;
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) return false;
    // "openexr:lineOrder" gives "openexr" and is dropped. The "oiio" prefix also drops the
    // reader's colour space and alpha notes, which write_converted_file sets afresh for the
    // output.
    const std::string prefix = name.substr(0, colon);
    for (const char *own : {"oiio", "openexr", "exr", "tiff", "png", "jpeg"})
        if (OIIO::Strutil::iequals(prefix, own)) return true;
    return OIIO::Strutil::iequals(prefix, format);
}

// Attributes that say which colour space the values are in: wrong once
// the values are converted into another.
bool describes_colour(const std::string &name) {
    // Consulted only when the colours are converted; otherwise the file's profile still fits its
    // values and is carried over.
    return OIIO::Strutil::iequals(name, "ICCProfile") || OIIO::Strutil::iequals(name, "Exif:ColorSpace") ||
           OIIO::Strutil::iequals(name, "chromaticities");
}

}  // namespace

bool holds_more_than_8_bits(const std::string &format) {
    return format == "openexr" || format == "tiff" || format == "png";
}

// Two cases traced: 16-bit integers into OpenEXR become float, a change of kind, so the space is
// scene-linear; half floats into PNG become 16-bit integers, again a change, so the space is sRGB.
// Half floats into TIFF become float, the same kind, and keep the file's space.
ConvertedLayout converted_layout(const hud_images_kept &kept, const std::string &format) {
    const NativePart &first = kept.parts.at(0);
    const std::vector<int> slots = written_channels(kept.drawn);
    const bool floating = any_floating(first, slots);
    ConvertedLayout layout;
    if (format == "openexr") {
        // All channels share one type, so a single channel that is not half makes them all float.
        layout.type = all_of(first, slots, OIIO::TypeHalf) ? OIIO::TypeHalf : OIIO::TypeFloat;
    } else if (format == "tiff") {
        // Float holds every half value exactly. Integers stay at 32 bits only if all written
        // channels have them; a mix of 16 and 32 bits is stored as 16.
        layout.type = floating                                 ? OIIO::TypeFloat
                      : all_of(first, slots, OIIO::TypeUInt32) ? OIIO::TypeUInt32
                                                               : OIIO::TypeUInt16;
    } else {
        layout.type = OIIO::TypeUInt16;
    }
    // The values stay in their colour space while they stay of their kind;
    // integers become scene-linear floats, floats sRGB integers.
    if (layout.type.is_floating_point() == floating) layout.space = kept.colour.space;
    else layout.space = floating ? kDisplay : scene_linear_space();
    return layout;
}

void write_converted_file(const hud_images_kept &kept, OIIO::ImageOutput &output, const std::string &path,
                          const std::string &temp, const unsigned char *seen, const unsigned char *out,
                          const std::string &compression) {
    // at() throws when there are no parts, before the output is opened.
    const NativePart &first = kept.parts.at(0);
    const std::string format = output.format_name();
    const ConvertedLayout layout = converted_layout(kept, format);
    const std::vector<int> slots = written_channels(kept.drawn);
    const int n = static_cast<int>(slots.size());
    const bool alpha = n == 4;
    const int w = first.spec.width, h = first.spec.height;

    // The file's values into the output's colour space, and the filters'
    // sRGB colours into it.
    const OIIO::ColorProcessorHandle values =
        colour_conversion(kept.colour.space, layout.space, "image " + path + ": the background's colour space");
    // Null when the output's space is sRGB already; the filters' colours are then stored without
    // conversion.
    const OIIO::ColorProcessorHandle hud =
        display_colour(layout.space, "image " + path + ": the colour space").from_display;

    OIIO::ImageSpec spec(w, h, n, layout.type);
    spec.channelnames = {"R", "G", "B"};
    if (alpha) spec.channelnames.push_back("A");
    spec.alpha_channel = alpha ? 3 : -1;
    for (const OIIO::ParamValue &p : first.spec.extra_attribs) {
        const std::string name = p.name().string();
        if (belongs_to_its_format(name, kept.format) || (values && describes_colour(name))) continue;
        spec.attribute(name, p.type(), p.data());
    }
    spec.attribute("oiio:ColorSpace", layout.space);
    if (alpha) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (!compression.empty()) spec.attribute("compression", compression);

    // A channel is copied sample for sample when the output stores it in the
    // same type and its values stay as they are (alpha is never converted).
    std::vector<bool> copied(static_cast<std::size_t>(n));
    // With float colours and a 16-bit integer alpha going into PNG, the alpha is copied while the
    // colours pass through floats.
    for (int k = 0; k < n; ++k)
        copied[static_cast<std::size_t>(k)] =
            first.spec.channelformat(slots[static_cast<std::size_t>(k)]) == layout.type && (k == 3 || !values);
    const std::size_t sample = layout.type.size(), pixel = sample * static_cast<std::size_t>(n);

    constexpr int kBand = 64;
    // Four floats a pixel even without alpha, since the conversions below are applied to four
    // channels; `encoded` holds just the n channels of the output.
    std::vector<float> band(static_cast<std::size_t>(w) * kBand * 4);
    std::vector<unsigned char> encoded(static_cast<std::size_t>(w) * kBand * pixel);
    std::vector<std::size_t> changed;
    std::vector<float> colours;
    // Strides are in bytes: 16 a pixel, so 30720 a row at a width of 1920.
    const OIIO::stride_t fx = 4 * sizeof(float), fy = fx * w;
    const auto fill_band = [&](int y, int rows) {
        // `start` counts pixels in the whole image, while `band` and `encoded` begin at the band's
        // first pixel. At a width of 1920, the band at y = 64 has start 122880 and, with 64 rows,
        // a count of 122880.
        const std::size_t start = static_cast<std::size_t>(y) * w, count = static_cast<std::size_t>(rows) * w;
        bool through_floats = false;
        for (int k = 0; k < 4; ++k) {
            const bool present = k < n;
            if (present && copied[static_cast<std::size_t>(k)]) {
                const int s = slots[static_cast<std::size_t>(k)];
                for (std::size_t i = 0; i < count; ++i)
                    std::memcpy(&encoded[i * pixel + k * sample], first.at(start + i, s), sample);
                continue;
            }
            if (!present) {
                // A file without alpha is treated as opaque, which gives the conversion a defined
                // fourth value.
                for (std::size_t i = 0; i < count; ++i) band[i * 4 + k] = 1.0f;
                continue;
            }
            through_floats = true;
            const int s = slots[static_cast<std::size_t>(k)];
            // Takes one channel out of the file's interleaved pixels into place k of the float
            // band; integer samples are scaled so that their maximum becomes 1.0.
            OIIO::convert_image(1, w, rows, 1, first.at(start, s), first.spec.channelformat(s),
                                static_cast<OIIO::stride_t>(first.pixel_bytes),
                                static_cast<OIIO::stride_t>(first.pixel_bytes) * w, OIIO::AutoStride, &band[k],
                                OIIO::TypeFloat, fx, fy, OIIO::AutoStride);
        }
        if (through_floats) {
            if (values) values->apply(band.data(), w, rows, 4, sizeof(float), fx, fy);
            for (int k = 0; k < n; ++k) {
                // A copied channel was never put in the float band, so storing from there would
                // destroy its exact samples.
                if (copied[static_cast<std::size_t>(k)]) continue;
                for (std::size_t i = 0; i < count; ++i)
                    store_sample(layout.type, &encoded[i * pixel + k * sample], band[i * 4 + k]);
            }
        }
        // The pixels the filters changed: their colours in the output's terms.
        changed.clear();
        // All four bytes count, so a change of alpha alone also replaces the pixel's colours with
        // the filters' 8-bit ones.
        for (std::size_t i = start; i < start + count; ++i)
            if (std::memcmp(seen + i * 4, out + i * 4, 4) != 0) changed.push_back(i);
        if (changed.empty()) return;
        colours.resize(changed.size() * 4);
        for (std::size_t j = 0; j < changed.size(); ++j)
            for (int c = 0; c < 4; ++c) colours[j * 4 + c] = out[changed[j] * 4 + c] / 255.0f;
        // The changed pixels are packed together and converted as a single row, however scattered
        // they are in the band.
        if (hud)
            hud->apply(colours.data(), static_cast<int>(changed.size()), 1, 4, sizeof(float), fx,
                       fx * static_cast<OIIO::stride_t>(changed.size()));
        // Has to come after the file's samples are laid down, as it overwrites them. Taking off
        // `start` gives the place in the band: image pixel 122890 in a band starting at 122880 is
        // pixel 10.
        for (std::size_t j = 0; j < changed.size(); ++j)
            for (int k = 0; k < n; ++k)
                store_sample(layout.type, &encoded[(changed[j] - start) * pixel + k * sample], colours[j * 4 + k]);
    };

    // OpenImageIO's TIFF writer cannot encode a file tagged sRGB into a buffer.
    encode_and_store(
        output, path, temp, [&](const std::string &name) { return output.open(name, spec); },
        [&] {
            for (int y = 0; y < h; y += kBand) {
                // The last band may be shorter: a height of 1080 ends with y = 1024 and 56 rows.
                const int rows = std::min(kBand, h - y);
                fill_band(y, rows);
                // The end row is exclusive. Returning false makes encode_and_store remove the
                // temporary file and throw with the writer's message.
                if (!output.write_scanlines(y, y + rows, 0, layout.type, encoded.data())) return false;
            }
            return true;
        },
        format != "tiff");
}

}  // namespace hudimages
