// The golden frames of the static HUD scene (examples/static.json) in
// tests/data/static/, and a readable account of how a frame differs.
#ifndef HUD_TESTS_MODULE_RENDER_STATIC_GOLDENS_H
#define HUD_TESTS_MODULE_RENDER_STATIC_GOLDENS_H

#include <cstdio>
#include <string>

#include "standin/host/frame.h"
#include "support/paths.h"

namespace hudtest {

inline std::string golden_path(int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "/static/frame.%04d.png", frame);
    return hudtest::data_dir() + name;
}

// Pixels that differ, as "(x,y) rgba ... != ..." for the first few.
inline std::string differences(const standin::Frame &actual, const standin::Frame &expected) {
    if (actual.width() != expected.width() || actual.height() != expected.height())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) +
               " != " + std::to_string(expected.width()) + "x" + std::to_string(expected.height());
    std::string s;
    int count = 0;
    for (std::size_t i = 0; i < actual.pixel_count(); ++i) {
        const uint8_t *a = actual.data() + 4 * i, *e = expected.data() + 4 * i;
        if (a[0] == e[0] && a[1] == e[1] && a[2] == e[2] && a[3] == e[3]) continue;
        if (++count <= 5) {
            s += "(" + std::to_string(i % actual.width()) + "," + std::to_string(i / actual.width()) + ") ";
            for (int c = 0; c < 4; ++c) s += std::to_string(a[c]) + (c < 3 ? "," : " != ");
            for (int c = 0; c < 4; ++c) s += std::to_string(e[c]) + (c < 3 ? "," : "; ");
        }
    }
    return count ? std::to_string(count) + " pixels differ: " + s : "";
}

}  // namespace hudtest

#endif
