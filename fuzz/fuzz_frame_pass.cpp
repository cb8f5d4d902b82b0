// The frame pass: arbitrary settings with arbitrary frame sizes up to
// 256 x 256, frame numbers and item motion. The input is a header (frame
// width and height, three frame numbers, how the settings come, the item
// motion) followed by the settings: a settings line, or the record's own
// bytes laid over the defaults (every int and double value, which a line can
// carry too, reached directly).
#include <cstdint>
#include <cstring>

#include "fuzz_host.h"
#include "shell/hudinst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    hudfuzz::Input in(data, size);
    const int width = in.take<uint16_t>() % 257;
    const int height = in.take<uint16_t>() % 257;
    int frames[3];
    for (int &f : frames) f = in.take<int32_t>();
    const uint8_t mode = in.take<uint8_t>();
    hudfuzz::host().items.read(in);

    LWInstance inst = hudfuzz::create();
    auto &rec = *static_cast<ovra::hudinst *>(inst);
    if (mode & 1) {
        // Blink phases are run-time state that only ever holds -1 or +1.
        int phases[4];
        std::memcpy(phases, rec.blink_phase, sizeof phases);
        std::memcpy(&rec, in.data(), in.size() < sizeof rec ? in.size() : sizeof rec);
        for (int k = 0; k < 4; ++k) rec.blink_phase[k] = (rec.blink_phase[k] & 1) ? 1 : phases[k];
    } else {
        hudfuzz::load(inst, in.data(), in.size());
    }
    for (int f : frames) hudfuzz::pass(inst, width, height, f);
    hudfuzz::destroy(inst);
    return 0;
}
