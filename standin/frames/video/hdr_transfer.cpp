#include "standin/frames/video/hdr_transfer.h"

#include <algorithm>
#include <cmath>

namespace hudvideo {

namespace {

// The reference white in cd/m2, and PQ's peak.
constexpr double kReferenceWhite = 203;
constexpr double kPqPeak = 10000;

// PQ's constants.
constexpr double kM1 = 2610.0 / 16384, kM2 = 2523.0 / 4096 * 128, kC1 = 3424.0 / 4096, kC2 = 2413.0 / 4096 * 32,
                 kC3 = 2392.0 / 4096 * 32;
// HLG's constants.
constexpr double kA = 0.17883277, kB = 1 - 4 * kA, kC = 0.55991073;   // c = 0.5 - a ln(4a)

double pq_to_nits(double e) {
    const double p = std::pow(std::clamp(e, 0.0, 1.0), 1 / kM2);
    return kPqPeak * std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1 / kM1);
}
double nits_to_pq(double nits) {
    const double y = std::pow(std::clamp(nits / kPqPeak, 0.0, 1.0), kM1);
    return std::pow((kC1 + kC2 * y) / (1 + kC3 * y), kM2);
}
// HLG's scene light (0 to 1) of a signal, and back.
double hlg_to_scene(double e) {
    e = std::clamp(e, 0.0, 1.0);
    return e <= 0.5 ? e * e / 3 : (std::exp((e - kC) / kA) + kB) / 12;
}
double scene_to_hlg(double s) {
    s = std::clamp(s, 0.0, 1.0);
    return s <= 1.0 / 12 ? std::sqrt(3 * s) : kA * std::log(12 * s - kB) + kC;
}
// The scene light of HLG's reference white (signal 0.75): the HUD's colours
// are scaled with it in scene light.
double hlg_reference() {
    static const double r = hlg_to_scene(0.75);
    return r;
}

// Linear light between the BT.709 and BT.2020 primaries.
constexpr double kTo709[3][3] = {{1.6604910, -0.5876411, -0.0728499},
                                 {-0.1245505, 1.1328999, -0.0083494},
                                 {-0.0181508, -0.1005789, 1.1187297}};
constexpr double kTo2020[3][3] = {{0.6274040, 0.3292820, 0.0433136},
                                  {0.0690970, 0.9195400, 0.0113612},
                                  {0.0163916, 0.0880132, 0.8955950}};

constexpr double kGamma = 2.4;
// Steps of the square root of light in the table of display values: fine
// enough near black, where the display values lie closest in light.
constexpr int kSteps = 1 << 14;

}  // namespace

double hdr_signal_to_light(Transfer transfer, double signal) {
    switch (transfer) {
        case Transfer::Pq: return pq_to_nits(signal) / kReferenceWhite;
        case Transfer::Hlg: return hlg_to_scene(signal) / hlg_reference();
        case Transfer::Display: break;
    }
    return std::pow(std::clamp(signal, 0.0, 1.0), kGamma);
}

double hdr_light_to_signal(Transfer transfer, double light) {
    switch (transfer) {
        case Transfer::Pq: return nits_to_pq(light * kReferenceWhite);
        case Transfer::Hlg: return scene_to_hlg(light * hlg_reference());
        case Transfer::Display: break;
    }
    return std::pow(std::clamp(light, 0.0, 1.0), 1 / kGamma);
}

HdrToDisplay::HdrToDisplay(Transfer transfer, bool bt2020_primaries)
    : light_(65536), display_(kSteps + 1), convert_primaries_(bt2020_primaries) {
    for (int code = 0; code < 65536; ++code)
        light_[static_cast<std::size_t>(code)] = static_cast<float>(hdr_signal_to_light(transfer, code / 65535.0));
    // Entry i: the display value of the light (i / kSteps)^2, rounded.
    for (int i = 0; i <= kSteps; ++i) {
        const double root = static_cast<double>(i) / kSteps;
        display_[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::lround(255 * std::pow(root * root, 1 / kGamma)));
    }
}

void HdrToDisplay::row(const std::uint16_t *rgb, int width, std::uint8_t *rgba) const {
    for (int x = 0; x < width; ++x, rgb += 3, rgba += 4) {
        float l[3] = {light_[rgb[0]], light_[rgb[1]], light_[rgb[2]]};
        if (convert_primaries_) {
            float m[3];
            for (int k = 0; k < 3; ++k)
                m[k] = static_cast<float>(kTo709[k][0] * l[0] + kTo709[k][1] * l[1] + kTo709[k][2] * l[2]);
            std::copy(m, m + 3, l);
        }
        for (int k = 0; k < 3; ++k) {
            const float v = std::clamp(l[k], 0.0f, 1.0f);
            rgba[k] = display_[static_cast<std::size_t>(std::sqrt(v) * kSteps + 0.5f)];
        }
        rgba[3] = 255;
    }
}

DisplayToHdr::DisplayToHdr(Transfer transfer, bool bt2020_primaries)
    : transfer_(transfer), convert_primaries_(bt2020_primaries) {
    for (int v = 0; v < 256; ++v) light_[v] = std::pow(v / 255.0, kGamma);
}

void DisplayToHdr::operator()(const std::uint8_t *rgba, double signal[3]) const {
    double l[3] = {light_[rgba[0]], light_[rgba[1]], light_[rgba[2]]};
    if (convert_primaries_) {
        double m[3];
        for (int k = 0; k < 3; ++k) m[k] = kTo2020[k][0] * l[0] + kTo2020[k][1] * l[1] + kTo2020[k][2] * l[2];
        std::copy(m, m + 3, l);
    }
    for (int k = 0; k < 3; ++k) signal[k] = hdr_light_to_signal(transfer_, l[k]);
}

}  // namespace hudvideo
