// Colour between a decoded frame's own samples and the module's 8-bit RGBA:
// the frame seen as RGBA through its matrix and range tags, and the pixels a
// pass changed written back into the frame's samples, every other sample
// left as it was decoded.
#ifndef STANDIN_FRAMES_VIDEO_VIDEO_COLOUR_H
#define STANDIN_FRAMES_VIDEO_VIDEO_COLOUR_H

#include <cstdint>
#include <string>

#include "standin/frames/video/hdr_transfer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace hudvideo {

// How a frame's samples stand for colours: its matrix (luma weights) and
// range. RGB formats have no matrix.
struct SampleColour {
    double kr = 0.299;
    double kb = 0.114;
    bool full_range = false;
    bool rgb = false;
    // PQ or HLG footage: the module's white at the reference white, and
    // BT.2020 primaries when the footage says so.
    Transfer transfer = Transfer::Display;
    bool bt2020_primaries = false;
    std::string name;   // such as "bt709 limited"
};

// The frame's description, from its tags; a format of full range (yuvj*)
// is full whatever its tag. Untagged YUV is BT.601, as FFmpeg reads it.
SampleColour sample_colour(const AVFrame *frame);

// Whether apply_changes can write samples of this format (planar and packed
// YUV, RGB and grey of 8 to 16 bits a sample, little-endian).
bool can_write_back(AVPixelFormat format);

// The frame as straight 8-bit RGBA, converted by FFmpeg's scaler with the
// flags the ffmpeg command uses, so that the pixels equal those of
// `ffmpeg -i IN -pix_fmt rgba`. `cache` keeps the scaler between calls.
void frame_to_rgba(const AVFrame *frame, SwsContext *&cache, std::uint8_t *rgba);

// Writes the pixels whose RGBA differs between `seen` and `stamped` into
// `frame` (of a format can_write_back takes), converted by `colour`. A
// subsampled chroma sample is recomputed only when a pixel it covers changed:
// the mean of the changed pixels' new chroma and the sample's own value for
// the others. Alpha is written where the format has it.
void write_changes(AVFrame *frame, const SampleColour &colour, const std::uint8_t *seen,
                   const std::uint8_t *stamped);

}  // namespace hudvideo

#endif
