// The frame pass: arbitrary settings on small frames (0 to 64 pixels a
// side), so that every setting, its extremes included, is drawn thousands of
// times a second. The input is a header (frame width and height, a byte
// choosing the number of passes, 1 to 3, and how the settings come, three
// frame numbers, the item motion) followed by the settings in one of three
// forms:
//   0: a settings line, through the module's load;
//   1: the record's own bytes laid over the defaults;
//   2: every field picked by a tag byte (pick_int, pick_double): small
//      values, extremes of the int and double ranges, or raw bytes; the base
//      size is a field too, so small frames meet every scale factor.
// Each input runs its frame passes, one per frame number, with the alpha rule
// checked on every pixel; the blinkers' phases carry from pass to pass.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_host.h"
#include "shell/hudinst.h"

namespace {

using ovra::hudinst;

bool starts_double(std::size_t offset) {
    const std::size_t meters = offsetof(hudinst, meter_div);
    return offset == offsetof(hudinst, radar_range) || offset == offsetof(hudinst, coord_div) ||
           (offset >= meters && offset < meters + sizeof(hudinst::meter_div) &&
            (offset - meters) % sizeof(double) == 0);
}

bool in_blink_phases(std::size_t offset) {
    const std::size_t phases = offsetof(hudinst, blink_phase);
    return offset >= phases && offset < phases + sizeof(hudinst::blink_phase);
}

// Fills every field of the record with picked values. Blink phases are
// run-time state that only ever holds -1 or +1, so they are picked as a sign.
// A padding word, if the layout has one, takes a value nobody reads.
void pick_record(hudfuzz::Input &in, hudinst &rec) {
    unsigned char *bytes = reinterpret_cast<unsigned char *>(&rec);
    std::size_t offset = 0;
    while (offset + sizeof(int) <= sizeof rec) {
        if (starts_double(offset)) {
            const double v = hudfuzz::pick_double(in);
            std::memcpy(bytes + offset, &v, sizeof v);
            offset += sizeof v;
            continue;
        }
        int v = hudfuzz::pick_int(in);
        if (in_blink_phases(offset)) v = (v & 1) ? 1 : -1;
        std::memcpy(bytes + offset, &v, sizeof v);
        offset += sizeof v;
    }
}

void lay_bytes(hudfuzz::Input &in, hudinst &rec) {
    int phases[4];
    std::memcpy(phases, rec.blink_phase, sizeof phases);
    std::memcpy(&rec, in.data(), in.size() < sizeof rec ? in.size() : sizeof rec);
    for (int k = 0; k < 4; ++k) rec.blink_phase[k] = (rec.blink_phase[k] & 1) ? 1 : phases[k];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    hudfuzz::Input in(data, size);
    const int width = in.take<uint8_t>() % 65;
    const int height = in.take<uint8_t>() % 65;
    const uint8_t choice = in.take<uint8_t>();
    const int mode = choice % 3;
    const int passes = 1 + choice / 3 % 3;
    int frames[3];
    for (int &f : frames) f = hudfuzz::pick_int(in);
    if (mode == 2)
        hudfuzz::host().items.pick(in);
    else
        hudfuzz::host().items.read(in);

    LWInstance inst = hudfuzz::create();
    auto &rec = *static_cast<hudinst *>(inst);
    if (mode == 0) hudfuzz::load(inst, in.data(), in.size());
    if (mode == 1) lay_bytes(in, rec);
    if (mode == 2) pick_record(in, rec);
    for (int p = 0; p < passes; ++p) hudfuzz::pass(inst, width, height, frames[p]);
    hudfuzz::destroy(inst);
    return 0;
}
