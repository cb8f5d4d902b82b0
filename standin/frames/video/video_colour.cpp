#include "standin/frames/video/video_colour.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <system_error>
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
        for (int v = 0; v < 256; ++v) unit_[v] = v / 255.0;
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
            for (int k = 0; k < 3; ++k) e[k] = unit_[rgba[k]];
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
    double unit_[256];  // v / 255
    bool rgb_;
    double alpha_ = 1, rgb_scale_[3] = {1, 1, 1};
    double kr_ = 0, kg_ = 0, kb_ = 0, cb_ = 0, cr_ = 0, y_mul_ = 0, y_add_ = 0, c_mul_ = 0, c_add_ = 0;
};

constexpr int kWriteThreads = 6;
constexpr int kChunkRows = 16;  // rows a thread takes at a time (a multiple of any chroma height)
constexpr int kBlock = 16;      // pixels compared at once
constexpr int kHdrBands = 8;

bool same_pixel(const uint8_t *a, const uint8_t *b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
}

// Whether kBlock pixels are the same in both, compared in words.
bool same_block(const uint8_t *a, const uint8_t *b) {
    uint64_t differ = 0;
    for (int i = 0; i < kBlock * 4; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        differ |= x ^ y;
    }
    return differ == 0;
}

// The changed pixels' chroma under each chroma sample of one row of
// samples, while the rows of pixels it covers are written back.
struct ChromaSums {
    std::vector<double> cb, cr;
    std::vector<uint8_t> changed;   // changed pixels under the sample; 0: none
    std::vector<int> dirty;         // the samples with a changed pixel
    explicit ChromaSums(std::size_t samples) : cb(samples, 0), cr(samples, 0), changed(samples, 0) {}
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

// Whether every component is 8 bits in a plane of its own, one byte a
// sample (yuv420p, yuv422p, yuv444p and the like, without alpha).
bool planar_8bit_yuv(const Layout &l) {
    if (l.rgb || l.alpha || l.count != 3) return false;
    for (int k = 0; k < 3; ++k)
        if (l.c[k].wide || l.c[k].step != 1 || l.c[k].offset != 0 || l.c[k].plane != k) return false;
    return true;
}

// write_row for planar 8-bit YUV: the same samples, with the layout's
// tests taken out of the loop over the pixels.
template <bool SharedChroma>
void write_row_planar_8bit(AVFrame *frame, const Layout &l, const ToSamples &to_samples, ChromaSums *sums,
                           const uint8_t *seen_row, const uint8_t *stamped_row, int y) {
    const int w = frame->width;
    uint8_t *luma = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    const int cy = SharedChroma ? y >> l.log2h : y;
    uint8_t *cb = frame->data[1] + static_cast<std::ptrdiff_t>(cy) * frame->linesize[1];
    uint8_t *cr = frame->data[2] + static_cast<std::ptrdiff_t>(cy) * frame->linesize[2];
    uint8_t q[3] = {};
    double v[4] = {};
    bool converted = false;
    uint32_t colour = 0;
    for (int x = 0; x < w; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * 4;
        if ((x & (kBlock - 1)) == 0 && x + kBlock <= w && same_block(seen_row + at, stamped_row + at)) {
            x += kBlock - 1;
            continue;
        }
        uint32_t was, now;
        std::memcpy(&was, seen_row + at, 4);
        std::memcpy(&now, stamped_row + at, 4);
        if (was == now) continue;
        if (!converted || now != colour) {
            to_samples(stamped_row + at, v);
            // Shared chroma comes from the sums, not from this pixel alone.
            for (int k = 0; k < (SharedChroma ? 1 : 3); ++k) q[k] = static_cast<uint8_t>(quantise(v[k], 255));
            colour = now;
            converted = true;
        }
        luma[x] = q[0];
        if constexpr (SharedChroma) {
            const int sample = x >> l.log2w;
            if (sums->changed[sample]++ == 0) sums->dirty.push_back(sample);
            sums->cb[sample] += v[1];
            sums->cr[sample] += v[2];
        } else {
            cb[x] = q[1];
            cr[x] = q[2];
        }
    }
}

// One row of pixels of write_changes: luma (or every sample of a format
// without shared chroma) written, the changed pixels' chroma added to `sums`.
void write_row(AVFrame *frame, const Layout &l, const ToSamples &to_samples, ChromaSums *sums,
               const uint8_t *seen_row, const uint8_t *stamped_row, int y) {
    if (planar_8bit_yuv(l)) {
        if (sums) write_row_planar_8bit<true>(frame, l, to_samples, sums, seen_row, stamped_row, y);
        else write_row_planar_8bit<false>(frame, l, to_samples, sums, seen_row, stamped_row, y);
        return;
    }
    const int w = frame->width;
    // Where each component's samples of the row start; a run of pixels of
    // one colour (most of a HUD's lines and boxes) is converted once.
    uint8_t *row_start[4] = {};
    for (int k = 0; k < l.count; ++k) row_start[k] = sample_at(frame, l.c[k], 0, l.c[k].subsampled ? y >> l.log2h : y);
    unsigned q[4] = {};
    double v[4] = {};
    bool converted = false;
    uint32_t colour = 0;
    for (int x = 0; x < w; ++x) {
        // Stretches of a row the HUD left alone are passed over a block at a time.
        if ((x & (kBlock - 1)) == 0 && x + kBlock <= w &&
            same_block(seen_row + static_cast<std::size_t>(x) * 4, stamped_row + static_cast<std::size_t>(x) * 4)) {
            x += kBlock - 1;
            continue;
        }
        const uint8_t *b = stamped_row + static_cast<std::size_t>(x) * 4;
        if (same_pixel(seen_row + static_cast<std::size_t>(x) * 4, b)) continue;
        uint32_t now;
        std::memcpy(&now, b, 4);
        if (!converted || now != colour) {
            to_samples(b, v);
            for (int k = 0; k < l.count; ++k) q[k] = quantise(l.alpha && k == l.count - 1 ? v[3] : v[k], l.c[k].max());
            colour = now;
            converted = true;
        }
        for (int k = 0; k < l.count; ++k) {
            const Component &c = l.c[k];
            if (c.subsampled && sums) continue;
            put_sample(row_start[k] + static_cast<std::ptrdiff_t>(c.subsampled ? x >> l.log2w : x) * c.step, c, q[k]);
        }
        if (sums) {
            const int at = x >> l.log2w;
            if (sums->changed[at]++ == 0) sums->dirty.push_back(at);
            sums->cb[at] += v[1];
            sums->cr[at] += v[2];
        }
    }
}

// Each chroma sample of row `cy` with a changed pixel under it: the mean over
// the pixels it covers, the unchanged ones contributing its own value.
void write_chroma_row(AVFrame *frame, const Layout &l, ChromaSums &sums, int cy) {
    const int w = frame->width, h = frame->height;
    const int rows = std::min(h, (cy + 1) << l.log2h) - (cy << l.log2h);
    for (const int cx : sums.dirty) {
        const int covered = (std::min(w, (cx + 1) << l.log2w) - (cx << l.log2w)) * rows;
        const int changed = sums.changed[cx];
        for (int k = 1; k <= 2; ++k) {
            const Component &c = l.c[k];
            const double own = read_sample(frame, c, cx, cy);
            const double sum = k == 1 ? sums.cb[cx] : sums.cr[cx];
            write_sample(frame, c, cx, cy, quantise((sum + own * (covered - changed)) / covered, c.max()));
        }
        sums.cb[cx] = sums.cr[cx] = 0;
        sums.changed[cx] = 0;
    }
    sums.dirty.clear();
}

// Rows [y0, y1) of write_changes, whole rows of chroma samples: rows apart
// share no sample, so they run side by side.
void write_rows(AVFrame *frame, const Layout &l, const ToSamples &to_samples, ChromaSums *sums, const uint8_t *seen,
                const uint8_t *stamped, int y0, int y1) {
    const std::size_t row_bytes = static_cast<std::size_t>(frame->width) * 4;
    const int unit = 1 << l.log2h;
    for (int strip = y0; strip < y1; strip += unit) {
        const int end = std::min(y1, strip + unit);
        for (int y = strip; y < end; ++y) {
            const uint8_t *seen_row = seen + static_cast<std::size_t>(y) * row_bytes;
            const uint8_t *stamped_row = stamped + static_cast<std::size_t>(y) * row_bytes;
            if (std::memcmp(seen_row, stamped_row, row_bytes) != 0)
                write_row(frame, l, to_samples, sums, seen_row, stamped_row, y);
        }
        if (sums && !sums->dirty.empty()) write_chroma_row(frame, l, *sums, strip >> l.log2h);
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
    const std::size_t chroma_width = static_cast<std::size_t>(AV_CEIL_RSHIFT(w, l.log2w));
    // A few threads take chunks of rows in turn, so that a HUD drawn in one
    // part of the frame still shares its work out; the calling thread is one.
    const int chunks = (h + kChunkRows - 1) / kChunkRows;
    const int threads = std::max(1, std::min(kWriteThreads, chunks / 4));
    std::atomic<int> next_chunk{0};
    const auto work = [&] {
        std::optional<ChromaSums> sums;
        if (chroma_shared) sums.emplace(chroma_width);
        for (int chunk; (chunk = next_chunk.fetch_add(1)) < chunks;)
            write_rows(frame, l, to_samples, sums ? &*sums : nullptr, seen, stamped, chunk * kChunkRows,
                       std::min(h, (chunk + 1) * kChunkRows));
    };
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t) {
        // Without another thread the chunks left are this thread's.
        try {
            others.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (std::thread &t : others) t.join();
}

}  // namespace hudvideo
