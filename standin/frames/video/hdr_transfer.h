// PQ (SMPTE ST 2084) and HLG (ARIB STD-B67) footage shown to the module as
// 8-bit display values and back: the HUD's white placed at the HDR reference
// white (203 cd/m2; HLG signal 0.75), BT.2020 primaries converted to and
// from the BT.709 primaries of the module's display values (BT.1886, gamma
// 2.4).
#ifndef STANDIN_FRAMES_VIDEO_HDR_TRANSFER_H
#define STANDIN_FRAMES_VIDEO_HDR_TRANSFER_H

#include <cstdint>
#include <vector>

namespace hudvideo {

enum class Transfer { Display, Pq, Hlg };

// Light relative to the reference white (1: the HUD's white) of a
// non-linear signal in [0, 1], and back.
double hdr_signal_to_light(Transfer transfer, double signal);
double hdr_light_to_signal(Transfer transfer, double light);

// Footage's non-linear RGB (16-bit, 0 to 65535) into 8-bit display values,
// through tables made once.
class HdrToDisplay {
public:
    HdrToDisplay(Transfer transfer, bool bt2020_primaries);
    // One row: `rgb` 16-bit R, G, B triples; `rgba` gets R, G, B, 255.
    void row(const std::uint16_t *rgb, int width, std::uint8_t *rgba) const;

private:
    std::vector<float> light_;          // signal code -> relative light
    std::vector<std::uint8_t> display_; // sqrt of light, in 1/kSteps -> display value
    bool convert_primaries_;
};

// An 8-bit display value's colour as the footage's non-linear R, G, B signal
// in [0, 1].
class DisplayToHdr {
public:
    DisplayToHdr(Transfer transfer, bool bt2020_primaries);
    void operator()(const std::uint8_t *rgba, double signal[3]) const;

private:
    Transfer transfer_;
    double light_[256];
    bool convert_primaries_;
};

}  // namespace hudvideo

#endif
