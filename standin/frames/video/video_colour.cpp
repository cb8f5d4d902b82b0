#include "standin/frames/video/video_colour.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <cstring>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace hudvideo {

namespace {

// The luma weights FFmpeg's scaler uses for a colour space tag: its table
// gives BT.709 for tags 0 and 1, FCC, SMPTE 240M and BT.2020 their own, and
// BT.601 for everything else.
void luma_weights(AVColorSpace space, double &kr, double &kb, const char *&name) {
    switch (space) {
        case AVCOL_SPC_RGB:
        case AVCOL_SPC_BT709: kr = 0.2126, kb = 0.0722, name = "bt709"; return;
        case AVCOL_SPC_FCC: kr = 0.30, kb = 0.11, name = "fcc"; return;
        case AVCOL_SPC_SMPTE240M: kr = 0.212, kb = 0.087, name = "smpte240m"; return;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: kr = 0.2627, kb = 0.0593, name = "bt2020"; return;
        default: kr = 0.299, kb = 0.114, name = "bt601"; return;
    }
}

bool full_range_format(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
           f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

// Where one component's samples lie: 8-bit bytes, or 16-bit little-endian
// words holding `depth` bits at `shift`.
struct Component {
    int plane = 0;
    int step = 0;
    int offset = 0;
    int shift = 0;
    int depth = 8;
    bool wide = false;
    bool subsampled = false;    // chroma of a subsampled format
    unsigned max() const { return (1u << depth) - 1; }
};

struct Layout {
    Component c[4];
    int count = 0;
    bool rgb = false;
    bool alpha = false;
    int log2w = 0;
    int log2h = 0;
};

bool layout_of(AVPixelFormat format, Layout &l) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    if (!d) return false;
    const uint64_t refused = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL |
                             AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER;
    if (d->flags & refused) return false;
    if (d->nb_components < 1 || d->nb_components > 4) return false;
    l.count = d->nb_components;
    l.rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    l.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    l.log2w = d->log2_chroma_w;
    l.log2h = d->log2_chroma_h;
    for (int k = 0; k < l.count; ++k) {
        const AVComponentDescriptor &a = d->comp[k];
        Component &c = l.c[k];
        c.plane = a.plane;
        c.step = a.step;
        c.offset = a.offset;
        c.shift = a.shift;
        c.depth = a.depth;
        c.wide = a.depth > 8;
        c.subsampled = !l.rgb && (k == 1 || k == 2) && l.count >= 3;
        if (c.depth < 1 || c.depth > 16) return false;
        if (!c.wide && (c.depth != 8 || c.shift != 0)) return false;
        if (c.wide && (c.shift + c.depth > 16 || c.step % 2 != 0 || c.offset % 2 != 0)) return false;
    }
    return true;
}

uint8_t *sample_at(AVFrame *f, const Component &c, int x, int y) {
    return f->data[c.plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[c.plane] +
           static_cast<std::ptrdiff_t>(x) * c.step + c.offset;
}

unsigned read_sample(AVFrame *f, const Component &c, int x, int y) {
    const uint8_t *p = sample_at(f, c, x, y);
    if (!c.wide) return *p;
    return (AV_RL16(p) >> c.shift) & c.max();
}

void put_sample(uint8_t *p, const Component &c, unsigned v) {
    if (!c.wide) {
        *p = static_cast<uint8_t>(v);
        return;
    }
    const unsigned mask = c.max() << c.shift;
    AV_WL16(p, static_cast<uint16_t>((AV_RL16(p) & ~mask) | ((v << c.shift) & mask)));
}

void write_sample(AVFrame *f, const Component &c, int x, int y, unsigned v) { put_sample(sample_at(f, c, x, y), c, v); }

unsigned quantise(double v, unsigned max) {
    if (!(v > 0)) return 0;
    if (v >= max) return max;
    return static_cast<unsigned>(v + 0.5);
}

// The scale of a YUV format's samples: Y = y' x y_mul + y_add, C = c x
// c_mul + c_add for y' in [0, 1] and c in [-0.5, 0.5].
struct SampleScale {
    double y_mul, y_add, c_mul, c_add;
    SampleScale(bool full_range, int depth) {
        const double scale = std::ldexp(1.0, depth - 8);
        if (full_range) {
            y_mul = c_mul = std::ldexp(1.0, depth) - 1;
            y_add = 0;
            c_add = std::ldexp(1.0, depth - 1);
        } else {
            y_mul = 219 * scale;
            y_add = 16 * scale;
            c_mul = 224 * scale;
            c_add = 128 * scale;
        }
    }
};

// A pixel's colour in the frame's sample scale, before rounding: Y (or R),
// Cb (or G), Cr (or B) and alpha. The factors are worked out once a frame.
class ToSamples {
public:
    ToSamples(const SampleColour &colour, const Layout &l) : rgb_(l.rgb) {
        if (colour.transfer != Transfer::Display) hdr_.emplace(colour.transfer, colour.bt2020_primaries);
        alpha_ = l.c[l.count - 1].max() / 255.0;
        if (rgb_) {
            for (int k = 0; k < 3; ++k) rgb_scale_[k] = l.c[std::min(k, l.count - 1)].max();
            return;
        }
        kr_ = colour.kr;
        kb_ = colour.kb;
        kg_ = 1 - colour.kr - colour.kb;
        const SampleScale scale(colour.full_range, l.c[0].depth);
        y_mul_ = scale.y_mul;
        y_add_ = scale.y_add;
        c_mul_ = scale.c_mul;
        c_add_ = scale.c_add;
        cb_ = 1 / (2 * (1 - colour.kb));
        cr_ = 1 / (2 * (1 - colour.kr));
    }

    void operator()(const uint8_t *rgba, double out[4]) const {
        out[3] = rgba[3] * alpha_;
        // The colour as the footage's non-linear R, G, B in [0, 1].
        double e[3];
        if (hdr_) (*hdr_)(rgba, e);
        else
            for (int k = 0; k < 3; ++k) e[k] = rgba[k] / 255.0;
        if (rgb_) {
            for (int k = 0; k < 3; ++k) out[k] = e[k] * rgb_scale_[k];
            return;
        }
        const double y = kr_ * e[0] + kg_ * e[1] + kb_ * e[2];
        out[0] = y * y_mul_ + y_add_;
        out[1] = (e[2] - y) * cb_ * c_mul_ + c_add_;
        out[2] = (e[0] - y) * cr_ * c_mul_ + c_add_;
    }

private:
    std::optional<DisplayToHdr> hdr_;
    bool rgb_;
    double alpha_ = 1, rgb_scale_[3] = {1, 1, 1};
    double kr_ = 0, kg_ = 0, kb_ = 0, cb_ = 0, cr_ = 0, y_mul_ = 0, y_add_ = 0, c_mul_ = 0, c_add_ = 0;
};

constexpr int kWriteBands = 4;
constexpr int kBlock = 16;   // pixels compared at once
constexpr int kHdrBands = 8;

bool same_pixel(const uint8_t *a, const uint8_t *b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
}

// The changed pixels' chroma under each shared chroma sample, kept from
// frame to frame (one thread writes a video's frames back).
struct ChromaSums {
    std::vector<double> cb, cr;
    std::vector<uint8_t> changed;   // changed pixels under the sample; 0: none
    void size_for(std::size_t samples) {
        if (changed.size() == samples) return;
        cb.assign(samples, 0);
        cr.assign(samples, 0);
        changed.assign(samples, 0);
    }
};

// Rows [y0, y1) of an HDR frame as display values: each sample's part of
// the non-linear R, G, B from tables of the sample values.
void hdr_band(const AVFrame *frame, const Layout &l, const SampleColour &colour, const HdrToDisplay &tables,
              uint8_t *rgba, int y0, int y1) {
    const int w = frame->width;
    const SampleScale scale(colour.full_range, l.c[0].depth);
    const float to_r = static_cast<float>(2 * (1 - colour.kr)), to_b = static_cast<float>(2 * (1 - colour.kb));
    const float kg = static_cast<float>(1 - colour.kr - colour.kb);
    const float g_from_r = -static_cast<float>(colour.kr) * to_r / kg, g_from_b = -static_cast<float>(colour.kb) * to_b / kg;
    // part[k][v]: sample value v of component k, as luma (or R, G, B) or as chroma.
    std::vector<float> part[3];
    for (int k = 0; k < 3; ++k) {
        const Component &c = l.c[k];
        part[k].resize(static_cast<std::size_t>(c.max()) + 1);
        for (unsigned v = 0; v <= c.max(); ++v)
            part[k][v] = static_cast<float>(l.rgb || k == 0 ? (l.rgb ? v / double(c.max()) : (v - scale.y_add) / scale.y_mul)
                                                            : (v - scale.c_add) / scale.c_mul);
    }
    const auto code = [](float e) { return static_cast<uint16_t>(std::clamp(e, 0.0f, 1.0f) * 65535 + 0.5f); };
    AVFrame *f = const_cast<AVFrame *>(frame);  // read only
    std::vector<uint16_t> row(static_cast<std::size_t>(w) * 3);
    const uint8_t *start[3];
    for (int y = y0; y < y1; ++y) {
        for (int k = 0; k < 3; ++k) start[k] = sample_at(f, l.c[k], 0, l.c[k].subsampled ? y >> l.log2h : y);
        for (int x = 0; x < w; ++x) {
            float e[3];
            for (int k = 0; k < 3; ++k) {
                const Component &c = l.c[k];
                const uint8_t *p = start[k] + static_cast<std::ptrdiff_t>(c.subsampled ? x >> l.log2w : x) * c.step;
                e[k] = part[k][c.wide ? (AV_RL16(p) >> c.shift) & c.max() : *p];
            }
            uint16_t *out = row.data() + static_cast<std::size_t>(x) * 3;
            if (l.rgb) {
                for (int k = 0; k < 3; ++k) out[k] = code(e[k]);
                continue;
            }
            out[0] = code(e[0] + to_r * e[2]);
            out[1] = code(e[0] + g_from_r * e[2] + g_from_b * e[1]);
            out[2] = code(e[0] + to_b * e[1]);
        }
        tables.row(row.data(), w, rgba + static_cast<std::size_t>(y) * w * 4);
    }
}

// An HDR frame as display values: each pixel's non-linear RGB from its
// samples (a chroma sample for every pixel it covers, as the write-back
// takes it), to light and display values through tables.
void hdr_to_rgba(const AVFrame *frame, const SampleColour &colour, uint8_t *rgba) {
    Layout l;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if (!layout_of(format, l) || l.count < 3)
        throw std::runtime_error(std::string("no conversion of ") + av_get_pix_fmt_name(format) +
                                 " HDR footage to display values");
    thread_local std::optional<HdrToDisplay> tables;
    thread_local Transfer made_for = Transfer::Display;
    thread_local bool made_2020 = false;
    if (!tables || made_for != colour.transfer || made_2020 != colour.bt2020_primaries) {
        tables.emplace(colour.transfer, colour.bt2020_primaries);
        made_for = colour.transfer;
        made_2020 = colour.bt2020_primaries;
    }
    const int h = frame->height;
    // Bands of rows side by side: the tables cost some 20 ns a pixel.
    const int bands = std::max(1, std::min(kHdrBands, h / 64));
    const int rows = (h + bands - 1) / bands;
    std::vector<std::thread> others;
    for (int k = 1; k < bands; ++k)
        others.emplace_back(hdr_band, frame, std::cref(l), std::cref(colour), std::cref(*tables), rgba,
                            std::min(h, k * rows), std::min(h, (k + 1) * rows));
    hdr_band(frame, l, colour, *tables, rgba, 0, std::min(h, rows));
    for (std::thread &t : others) t.join();
}

}  // namespace

SampleColour sample_colour(const AVFrame *frame) {
    SampleColour c;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    c.rgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB);
    c.transfer = frame->color_trc == AVCOL_TRC_SMPTE2084      ? Transfer::Pq
                 : frame->color_trc == AVCOL_TRC_ARIB_STD_B67 ? Transfer::Hlg
                                                              : Transfer::Display;
    c.bt2020_primaries = c.transfer != Transfer::Display && frame->color_primaries == AVCOL_PRI_BT2020;
    const std::string hdr = c.transfer == Transfer::Pq    ? ", pq, white at 203 cd/m2"
                            : c.transfer == Transfer::Hlg ? ", hlg, white at 0.75"
                                                          : "";
    if (c.rgb) {
        c.full_range = true;
        c.name = "rgb" + hdr;
        return c;
    }
    const char *name = "bt601";
    luma_weights(frame->colorspace, c.kr, c.kb, name);
    c.full_range = frame->color_range == AVCOL_RANGE_JPEG || full_range_format(format);
    c.name = std::string(name) + (c.full_range ? " full" : " limited") + hdr;
    return c;
}

bool can_write_back(AVPixelFormat format) {
    Layout l;
    return layout_of(format, l);
}

void frame_to_rgba(const AVFrame *frame, SwsContext *&cache, uint8_t *rgba) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const SampleColour colour = sample_colour(frame);
    if (colour.transfer != Transfer::Display) return hdr_to_rgba(frame, colour, rgba);
    cache = sws_getCachedContext(cache, frame->width, frame->height, format, frame->width, frame->height,
                                 AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!cache) throw std::runtime_error(std::string("no conversion from ") + av_get_pix_fmt_name(format) + " to RGBA");
    if (!colour.rgb) {
        // The matrix and range of the frame's tags; RGBA out is full range.
        int *inv = nullptr, *table = nullptr, src_range = 0, dst_range = 0, brightness = 0, contrast = 0,
            saturation = 0;
        sws_getColorspaceDetails(cache, &inv, &src_range, &table, &dst_range, &brightness, &contrast, &saturation);
        sws_setColorspaceDetails(cache, sws_getCoefficients(frame->colorspace), colour.full_range ? 1 : 0, table, 1,
                                 brightness, contrast, saturation);
    }
    uint8_t *dst[4] = {rgba, nullptr, nullptr, nullptr};
    const int dst_stride[4] = {frame->width * 4, 0, 0, 0};
    sws_scale(cache, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
}

namespace {

// Rows [y0, y1) of write_changes, the rows of whole chroma samples: bands
// apart share no sample, so they run side by side.
void write_band(AVFrame *frame, const Layout &l, const ToSamples &to_samples, ChromaSums &sums, bool chroma_shared,
                const uint8_t *seen, const uint8_t *stamped, int y0, int y1) {
    const int w = frame->width, h = frame->height;
    const int cw = AV_CEIL_RSHIFT(w, l.log2w);
    std::vector<int> dirty;
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
    // Where each component's samples of the row start; a run of pixels of
    // one colour (most of a HUD's lines and boxes) is converted once.
    uint8_t *row_start[4] = {};
    unsigned q[4] = {};
    double v[4] = {};
    for (int y = y0; y < y1; ++y) {
        const uint8_t *seen_row = seen + static_cast<std::size_t>(y) * row_bytes;
        const uint8_t *stamped_row = stamped + static_cast<std::size_t>(y) * row_bytes;
        if (std::memcmp(seen_row, stamped_row, row_bytes) == 0) continue;
        for (int k = 0; k < l.count; ++k) row_start[k] = sample_at(frame, l.c[k], 0, l.c[k].subsampled ? y >> l.log2h : y);
        bool converted = false;
        uint32_t colour = 0;
        for (int x = 0; x < w; ++x) {
            // Stretches of a row the HUD left alone are passed over a block at a time.
            if ((x & (kBlock - 1)) == 0 && x + kBlock <= w &&
                std::memcmp(seen_row + static_cast<std::size_t>(x) * 4, stamped_row + static_cast<std::size_t>(x) * 4,
                            kBlock * 4) == 0) {
                x += kBlock - 1;
                continue;
            }
            const uint8_t *b = stamped_row + static_cast<std::size_t>(x) * 4;
            if (same_pixel(seen_row + static_cast<std::size_t>(x) * 4, b)) continue;
            uint32_t now;
            std::memcpy(&now, b, 4);
            if (!converted || now != colour) {
                to_samples(b, v);
                for (int k = 0; k < l.count; ++k)
                    q[k] = quantise(l.alpha && k == l.count - 1 ? v[3] : v[k], l.c[k].max());
                colour = now;
                converted = true;
            }
            for (int k = 0; k < l.count; ++k) {
                const Component &c = l.c[k];
                if (c.subsampled && chroma_shared) continue;
                put_sample(row_start[k] + static_cast<std::ptrdiff_t>(c.subsampled ? x >> l.log2w : x) * c.step, c, q[k]);
            }
            if (chroma_shared) {
                const int at = (y >> l.log2h) * cw + (x >> l.log2w);
                if (sums.changed[at]++ == 0) dirty.push_back(at);
                sums.cb[at] += v[1];
                sums.cr[at] += v[2];
            }
        }
    }
    // Each chroma sample with a changed pixel under it: the mean over the
    // pixels it covers, the unchanged ones contributing its own value.
    for (const int at : dirty) {
        const int cx = at % cw, cy = at / cw;
        const int covered = (std::min(w, (cx + 1) << l.log2w) - (cx << l.log2w)) *
                            (std::min(h, (cy + 1) << l.log2h) - (cy << l.log2h));
        const int changed = sums.changed[at];
        for (int k = 1; k <= 2; ++k) {
            const Component &c = l.c[k];
            const double own = read_sample(frame, c, cx, cy);
            const double sum = k == 1 ? sums.cb[at] : sums.cr[at];
            write_sample(frame, c, cx, cy, quantise((sum + own * (covered - changed)) / covered, c.max()));
        }
        sums.cb[at] = sums.cr[at] = 0;
        sums.changed[at] = 0;
    }
}

}  // namespace

void write_changes(AVFrame *frame, const SampleColour &colour, const uint8_t *seen, const uint8_t *stamped) {
    Layout l;
    if (!layout_of(static_cast<AVPixelFormat>(frame->format), l))
        throw std::runtime_error("write_changes: a format it cannot write");
    const int w = frame->width, h = frame->height;
    const ToSamples to_samples(colour, l);
    const bool chroma_shared = !l.rgb && l.count >= 3 && (l.log2w > 0 || l.log2h > 0);
    thread_local ChromaSums sums;
    if (chroma_shared) sums.size_for(static_cast<std::size_t>(AV_CEIL_RSHIFT(w, l.log2w)) * AV_CEIL_RSHIFT(h, l.log2h));
    // A few bands side by side: a HUD can change a fifth of a frame, and
    // this thread also feeds the encoder.
    const int unit = 1 << l.log2h;
    const int bands = std::max(1, std::min(kWriteBands, h / (64 * unit)));
    const int rows = (h / unit + bands - 1) / bands * unit;
    std::vector<std::thread> others;
    for (int b = 1; b < bands; ++b)
        others.emplace_back(write_band, frame, std::cref(l), std::cref(to_samples), std::ref(sums), chroma_shared, seen,
                            stamped, std::min(h, b * rows), std::min(h, (b + 1) * rows));
    write_band(frame, l, to_samples, sums, chroma_shared, seen, stamped, 0, std::min(h, rows));
    for (std::thread &t : others) t.join();
}

}  // namespace hudvideo
