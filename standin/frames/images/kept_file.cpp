/*
 * Loads image parts in their stored sample types, derives an 8-bit RGBA picture from the chosen
 * channels, and later puts edited pixels back among the untouched samples. read_part sets the
 * packed layout that later steps address through part.at, and drawn_channels picks the slots that
 * both directions must share. part_to_display goes from samples to bytes. When the output format
 * matches, write_kept_file compares the bytes before and after, takes the differing pixels back
 * through the inverse colour conversion and store_sample, then encodes the parts. The tables for
 * half samples are shared by the whole process under a lock.
 */
#include "standin/frames/images/kept_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "standin/frames/images/converted_file.h"
#include "standin/frames/images/encoded_store.h"
#include "standin/frames/images/library_failure.h"

namespace hudimages {

namespace {

namespace OIIO = OIIO_NAMESPACE;

// The match is exact, case included, so "r" or "diffuse.R" is not taken for "R"; the first match
// wins.
int channel_named(const OIIO::ImageSpec &spec, const char *name) {
    for (int c = 0; c < spec.nchannels; ++c)
        if (spec.channel_name(c) == name) return c;
    return -1;
}

// The display bytes of every half value, channel by channel (alpha last,
// never converted), for one colour space: made once, kept for the process.
struct HalfTables {
    // Indexed by the raw 16 bits of a half, not by its value: 1.0 is found at entry 0x3C00.
    std::vector<unsigned char> bytes[4];
};

// The lock is held while a table is built, so threads asking for the same space wait instead of
// building it twice. The reference stays valid after the lock goes, because entries are never
// erased and the tables sit behind a pointer.
const HalfTables &half_tables(const DisplayColour &colour) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<HalfTables>> made;
    std::lock_guard<std::mutex> hold(lock);
    // Colours that need no conversion share the empty key; the others are told apart by the name
    // of their space alone.
    auto &tables = made[colour.converts() ? colour.space : std::string()];
    if (tables) return *tables;
    constexpr std::size_t kHalves = 65536;
    std::vector<uint16_t> bits(kHalves);
    for (std::size_t i = 0; i < kHalves; ++i) bits[i] = static_cast<uint16_t>(i);
    std::vector<float> values(kHalves);
    OIIO::convert_pixel_values(OIIO::TypeHalf, bits.data(), OIIO::TypeFloat, values.data(), static_cast<int>(kHalves));
    std::vector<float> rgb(kHalves * 3);
    // The processor works on RGB triples, so each half becomes a grey triple. Reading red, green
    // and blue back separately is right only for a conversion without crosstalk, which
    // part_to_display checks first.
    for (std::size_t i = 0; i < kHalves; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = values[i];
    if (colour.converts()) {
        const OIIO::stride_t fx = 3 * sizeof(float);
        colour.to_display->apply(rgb.data(), static_cast<int>(kHalves), 1, 3, sizeof(float), fx,
                                 fx * static_cast<OIIO::stride_t>(kHalves));
    }
    auto t = std::make_unique<HalfTables>();
    for (int k = 0; k < 4; ++k) {
        t->bytes[k].resize(kHalves);
        for (std::size_t i = 0; i < kHalves; ++i) t->bytes[k][i] = display_byte(k < 3 ? rgb[i * 3 + k] : values[i]);
    }
    // Stored only once complete: if the conversion throws, the entry stays null and the next call
    // builds it again.
    tables = std::move(t);
    return *tables;
}

}  // namespace

void store_sample(OIIO::TypeDesc type, unsigned char *at, float v) {
    const auto scaled = [&](double max) {
        // Computed in double because a float cannot hold 4294967295 and would round it up to a
        // value too big for 32 bits. As an example at 8 bits, 0.5 gives 127.5, stored as 128.
        const double x = std::clamp(static_cast<double>(v), 0.0, 1.0) * max;
        return std::llround(x);
    };
    switch (type.basetype) {
        case OIIO::TypeDesc::UINT8: *at = static_cast<unsigned char>(scaled(255)); return;
        case OIIO::TypeDesc::UINT16: {
            const auto s = static_cast<uint16_t>(scaled(65535));
            // Copied bytewise, since in a packed pixel a 16-bit sample may start at an odd
            // address.
            std::memcpy(at, &s, sizeof s);
            return;
        }
        case OIIO::TypeDesc::UINT32: {
            const auto s = static_cast<uint32_t>(scaled(4294967295.0));
            std::memcpy(at, &s, sizeof s);
            return;
        }
        // Half and float samples take this way without the clamp, so scene-linear values above 1
        // survive.
        default: OIIO::convert_pixel_values(OIIO::TypeFloat, &v, type, at, 1); return;
    }
}

DrawnChannels drawn_channels(const OIIO::ImageSpec &spec) {
    DrawnChannels d;
    const int n = spec.nchannels;
    if (n <= 2) {
        d.r = d.g = d.b = 0;
        d.a = n == 2 ? 1 : -1;
        return d;
    }
    const int r = channel_named(spec, "R"), g = channel_named(spec, "G"), b = channel_named(spec, "B");
    // All three names must be present; otherwise the first three channels are used, which exist
    // because n is at least 3 here. Channels stored as B, G, R give r = 2, g = 1, b = 0.
    if (r >= 0 && g >= 0 && b >= 0) {
        d.r = r;
        d.g = g;
        d.b = b;
    } else {
        d.r = 0;
        d.g = 1;
        d.b = 2;
    }
    // Integer files of four channels that name no alpha still carry it in
    // the fourth; a floating-point render's fourth channel may be depth.
    const bool floating = spec.format.is_floating_point();
    d.a = spec.alpha_channel >= 0 ? spec.alpha_channel : (n >= 4 && !floating ? 3 : -1);
    return d;
}

NativePart read_part(OIIO::ImageInput &in, int subimage, const std::string &path) {
    if (!in.seek_subimage(subimage, 0))
        throw Failure{"image " + path + ": cannot read its part " + std::to_string(subimage) + ": " + in.geterror()};
    NativePart part;
    part.spec = in.spec();
    const OIIO::ImageSpec &spec = part.spec;
    if (spec.deep) throw Failure{"image " + path + ": part " + std::to_string(subimage) + " holds deep samples, which hud cannot keep; flatten it first"};
    std::size_t offset = 0;
    // Offsets add up without padding: four half channels and a float depth lie at 0, 2, 4, 6 and
    // 8, in pixels of 12 bytes.
    for (int c = 0; c < spec.nchannels; ++c) {
        part.offsets.push_back(offset);
        offset += spec.channelformat(c).size();
    }
    part.pixel_bytes = offset;
    const std::size_t pixels = static_cast<std::size_t>(std::max(0, spec.width)) *
                               static_cast<std::size_t>(std::max(0, spec.height)) *
                               static_cast<std::size_t>(std::max(1, spec.depth));
    part.samples.resize(pixels * part.pixel_bytes);
    // TypeUnknown asks for each channel in its own type, packed, which is the layout the offsets
    // above describe; the two must change together.
    if (!in.read_image(subimage, 0, 0, spec.nchannels, OIIO::TypeUnknown, part.samples.data()))
        throw Failure{"image " + path + ": cannot read its pixels: " + in.geterror()};
    return part;
}

// Picks the cheapest of three ways: integer arithmetic for 16-bit samples, table lookup for
// halves, and floats for everything else. Only the drawn channels decide, so a float depth channel
// beside half colours does not rule out the tables.
void part_to_display(const NativePart &part, const DrawnChannels &drawn, const DisplayColour &colour,
                     unsigned char *rgba) {
    const OIIO::ImageSpec &spec = part.spec;
    const int w = spec.width, h = spec.height;
    const int slots[4] = {drawn.r, drawn.g, drawn.b, drawn.a};
    bool sixteen = !colour.converts();
    for (int s : slots)
        if (s >= 0 && spec.channelformat(s) != OIIO::TypeUInt16) sixteen = false;
    if (sixteen) {
        // 16 bits to 8, rounded: v / 257.
        const std::size_t count = static_cast<std::size_t>(w) * h;
        for (std::size_t i = 0; i < count; ++i) {
            for (int k = 0; k < 4; ++k) {
                // A missing alpha keeps this start value and comes out as 255.
                uint16_t v = 65535;
                if (slots[k] >= 0) std::memcpy(&v, part.at(i, slots[k]), sizeof v);
                // Adding 32767 before dividing rounds to nearest: 128 gives 65407 / 65535 = 0, and
                // 129 gives 65662 / 65535 = 1. The largest sum, 16744192, fits in 32 bits.
                rgba[i * 4 + k] = static_cast<unsigned char>((v * 255u + 32767u) / 65535u);
            }
        }
        return;
    }
    // With crosstalk an output channel depends on more than one input, so no table per channel can
    // hold it.
    bool halves = !colour.converts() || !colour.to_display->hasChannelCrosstalk();
    for (int s : slots)
        if (s >= 0 && spec.channelformat(s) != OIIO::TypeHalf) halves = false;
    if (halves) {
        // Each channel on its own: a table of all 65536 halves' bytes.
        const HalfTables &tables = half_tables(colour);
        const std::size_t count = static_cast<std::size_t>(w) * h;
        for (std::size_t i = 0; i < count; ++i) {
            for (int k = 0; k < 4; ++k) {
                if (slots[k] < 0) {
                    rgba[i * 4 + k] = 255;
                    continue;
                }
                uint16_t bits;
                std::memcpy(&bits, part.at(i, slots[k]), sizeof bits);
                rgba[i * 4 + k] = tables.bytes[k][bits];
            }
        }
        return;
    }
    // Bands of rows as floats: converted, shown in sRGB, made bytes.
    constexpr int kBand = 64;
    // Bands bound the float memory: at 1920 pixels wide one takes 1966080 bytes, whatever the
    // image's height.
    std::vector<float> band(static_cast<std::size_t>(w) * kBand * 4);
    const OIIO::stride_t fx = 4 * sizeof(float), fy = fx * w;
    for (int y = 0; y < h; y += kBand) {
        // The last band may be shorter: 1080 rows make 16 bands of 64 and one of 56.
        const int rows = std::min(kBand, h - y);
        const std::size_t first = static_cast<std::size_t>(y) * w, count = static_cast<std::size_t>(rows) * w;
        for (int k = 0; k < 4; ++k) {
            if (slots[k] < 0) {
                for (std::size_t i = 0; i < count; ++i) band[i * 4 + k] = 1.0f;
                continue;
            }
            // The source stride steps over the pixel's other channels and the target stride over
            // the band's other three slots. All four slots must be filled before the colour
            // conversion below, which may mix them.
            OIIO::convert_image(1, w, rows, 1, part.at(first, slots[k]), spec.channelformat(slots[k]),
                                static_cast<OIIO::stride_t>(part.pixel_bytes),
                                static_cast<OIIO::stride_t>(part.pixel_bytes) * w, OIIO::AutoStride, &band[k],
                                OIIO::TypeFloat, fx, fy, OIIO::AutoStride);
        }
        if (colour.converts()) colour.to_display->apply(band.data(), w, rows, 4, sizeof(float), fx, fy);
        unsigned char *dst = rgba + first * 4;
        for (std::size_t i = 0; i < count * 4; ++i) dst[i] = display_byte(band[i]);
    }
}

// Replaces samples inside `kept` itself when the format is its own, so afterwards the first part
// holds the edited picture and no longer what was read.
void write_kept_file(hud_images_kept &kept, const std::string &path, const std::string &temp,
                     const unsigned char *seen, const unsigned char *out, const std::string &compression) {
    auto output = OIIO::ImageOutput::create(path);
    if (!output) throw Failure{"image " + path + ": no image format for this file name (" + OIIO::geterror() + ")"};
    if (output->format_name() != kept.format) {
        write_converted_file(kept, *output, path, temp, seen, out, compression);
        return;
    }
    NativePart &first = kept.parts.at(0);
    const OIIO::ImageSpec &spec = first.spec;
    const std::size_t count = static_cast<std::size_t>(spec.width) * spec.height;
    std::vector<std::size_t> changed;
    // The four bytes are compared together, so a change to one of them, even alpha alone, has all
    // the drawn channels of that pixel rewritten from 8 bits.
    for (std::size_t i = 0; i < count; ++i)
        if (std::memcmp(seen + i * 4, out + i * 4, 4) != 0) changed.push_back(i);
    if (!changed.empty()) {
        // The changed pixels' new colours, back in the file's colour space.
        std::vector<float> colours(changed.size() * 4);
        for (std::size_t k = 0; k < changed.size(); ++k)
            for (int c = 0; c < 4; ++c) colours[k * 4 + c] = out[changed[k] * 4 + c] / 255.0f;
        const OIIO::stride_t fx = 4 * sizeof(float);
        // The changed pixels are packed into a single row, so only they pay for the conversion.
        if (kept.colour.converts())
            kept.colour.from_display->apply(colours.data(), static_cast<int>(changed.size()), 1, 4, sizeof(float),
                                            fx, fx * static_cast<OIIO::stride_t>(changed.size()));
        const DrawnChannels &d = kept.drawn;
        for (std::size_t k = 0; k < changed.size(); ++k) {
            const float *c = &colours[k * 4];
            const int slots[4] = {d.r, d.g, d.b, d.a};
            // Channels not drawn, such as depth, keep their samples, and an alpha change is
            // dropped where the file has no alpha. For grey, three slots name the same channel, so
            // the blue value, written last, is the one that stays.
            for (int j = 0; j < 4; ++j)
                if (slots[j] >= 0) store_sample(spec.channelformat(slots[j]), first.at(changed[k], slots[j]), c[j]);
        }
    }
    // Copies, so that the compression and level settings for this output do not alter the kept
    // specs.
    std::vector<OIIO::ImageSpec> specs;
    for (const NativePart &p : kept.parts) {
        specs.push_back(p.spec);
        if (!compression.empty()) specs.back().attribute("compression", compression);
        // A tiled EXR written as one level: the levels of a MIP-mapped one
        // below the first, which would show no HUD, are left out.
        if (specs.back().tile_width > 0) specs.back().attribute("openexr:levelmode", 0);
    }
    // Checked before the output is opened, so nothing has been written when it fails.
    if (specs.size() > 1 && !output->supports("multiimage"))
        throw Failure{"image " + path + ": the " + std::string(output->format_name()) + " writer cannot write the " +
                      std::to_string(specs.size()) + " parts of the background"};
    std::string opened;
    encode_and_store(
        *output, path, temp,
        [&](const std::string &name) {
            opened = name;
            // Several parts are announced together because OpenEXR needs all the headers before
            // the first part's pixels.
            return specs.size() > 1 ? output->open(name, static_cast<int>(specs.size()), specs.data())
                                    : output->open(name, specs[0]);
        },
        [&] {
            for (std::size_t s = 0; s < kept.parts.size(); ++s) {
                // Part 0 is already open; each later part is appended under the same name, in the
                // order of the specs announced at the open.
                if (s > 0 && !output->open(opened, specs[s], OIIO::ImageOutput::AppendSubimage)) return false;
                const OIIO::ImageSpec &part = specs[s];
                const void *samples = kept.parts[s].samples.data();
                // Scanlines are numbered from the part's own origin, with the end excluded: y = 10
                // and height 100 write rows 10 up to, but not including, 110.
                const bool written = part.tile_width > 0
                                         ? output->write_image(OIIO::TypeUnknown, samples)
                                         : output->write_scanlines(part.y, part.y + part.height, part.z,
                                                                   OIIO::TypeUnknown, samples);
                if (!written) return false;
            }
            return true;
        },
        kept.format != "tiff" && kept.parts.size() == 1);
}

}  // namespace hudimages
