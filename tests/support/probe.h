// The probe modules' image filter as the tests see it (see
// modules/probe_module.cpp): its instance is a ProbeLog.
#ifndef HUD_TESTS_SUPPORT_PROBE_H
#define HUD_TESTS_SUPPORT_PROBE_H

namespace hudtest {

struct ProbeLog {
    int passes;             // frame passes so far
    int frame[256];         // frame number, width and height of each pass
    int width[256];
    int height[256];
    int step;               // added to each pixel's red; settings text "step N"
};

}  // namespace hudtest

#endif
