/*
 * Turns fuzz input into numbers and item motion, and drives the image filter's callbacks through
 * one host shared by the whole process. The first call that needs the host builds and activates
 * it; create, load, save, destroy and pass then go through its callback table. Instances belong to
 * the caller, while the host and its message list carry over from one input to the next. A broken
 * expectation ends in fail, which stops the process.
 */
#include "fuzz_host.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "shell/activate.h"
#include "standin/host/filter.h"

namespace hudfuzz {

void fail(const std::string &what) {
    // Straight to the file descriptor: a target may point stderr elsewhere.
    dprintf(2, "finding: %s\n", what.c_str());
    // Abort is not an exception, so a target that calls fail inside a try block cannot swallow the
    // finding in its own catch clauses.
    std::abort();
}

namespace {

// 46340 squared still fits an int (2147395600), while 46341 squared does not (2147488281).
constexpr int kInts[] = {
    INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, -1, -2, 255, 256, 300, 1000,
    3599, 3600, 3601, 359, 360, 361, 65535, 65536, -65536, 46340, 46341, -46341,
    1 << 30, -(1 << 30), INT_MAX / 2, INT_MIN / 2, 160, 120, 320, 240, 640, 480,
    1280, 960, 2560, 1920, 100, 101, -100, 0x10000001, 0x10000002, 0x30000001,
};
constexpr std::size_t kIntCount = sizeof kInts / sizeof kInts[0];

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDoubles[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 3.0, 10.0, 57.3, 0.1234567, 1e-6, 1e6,
    1e-308, 5e-324, -5e-324, 1e308, -1e308, std::numeric_limits<double>::max(),
    kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0, 9.2e18, -9.3e18,
};
constexpr std::size_t kDoubleCount = sizeof kDoubles / sizeof kDoubles[0];

}  // namespace

int pick_int(Input &in) {
    const uint8_t tag = in.take<uint8_t>();
    if (tag < 0xc0) return static_cast<int>(tag) - 32;   // -32 .. 159
    // Tags 0xc0 to 0xef give 48 slots, so the modulo wraps; a table longer than 48 entries would
    // have a tail that no tag reaches.
    if (tag < 0xf0) return kInts[(tag - 0xc0) % kIntCount];
    return in.take<int32_t>();
}

double pick_double(Input &in) {
    const uint8_t tag = in.take<uint8_t>();
    if (tag < 0x80) return (static_cast<int>(tag) - 32) / 4.0;   // -8 .. 23.75 in quarters
    if (tag < 0xf0) return kDoubles[(tag - 0x80) % kDoubleCount];
    return in.take<double>();
}

void Items::pick(Input &in) {
    camera = static_cast<LWItemID>(static_cast<unsigned>(pick_int(in)));
    for (Motion &m : motion) {
        for (auto &row : m.a)
            for (double &v : row) v = pick_double(in);
        for (auto &row : m.b)
            for (double &v : row) v = pick_double(in);
    }
}

// Takes a fixed layout without tag bytes: 4 for the camera, then 576 for the four sets, each with
// a before b. Shorter input leaves the remaining values zero.
void Items::read(Input &in) {
    camera = in.take<LWItemID>();
    for (Motion &m : motion) {
        for (auto &row : m.a)
            for (double &v : row) v = in.take<double>();
        for (auto &row : m.b)
            for (double &v : row) v = in.take<double>();
    }
}

void Items::param(LWItemID item, int code, double time, double vec[3]) const {
    int row = -1;
    if (code == LWIP_ROTATION) row = 0;
    if (code == LWIP_SCALING) row = 1;
    if (code == LWIP_W_POSITION) row = 2;
    if (row < 0) fail("parameter query with code " + std::to_string(code));
    // Identifiers with the same remainder share motion: 0x10000001 and 0x30000001 both use set 1.
    const Motion &m = motion[item % kSets];
    for (int a = 0; a < 3; ++a) vec[a] = m.a[row][a] + m.b[row][a] * time;
}

Host &host() {
    // Allocated once and never deleted, so no destructor runs on it at process exit.
    static Host *h = [] {
        auto *made = new Host;
        made->services.set_items(&made->items);
        if (ovra::activate(LW_IMAGEFILTER_VERSION, made->services.global(), &made->table, nullptr) != 0)
            fail("activation failed");
        return made;
    }();
    return *h;
}

LWInstance create() {
    LWError err = nullptr;
    LWInstance inst = host().table.create(&err);
    if (!inst) fail("create returned no record");
    return inst;
}

void destroy(LWInstance inst) { host().table.destroy(inst); }

void load(LWInstance inst, const uint8_t *data, std::size_t size) {
    standin::load_settings(host().table, inst,
                           std::string_view(reinterpret_cast<const char *>(data), size));
}

std::string save(LWInstance inst) { return standin::save_settings_raw(host().table, inst); }

namespace {

// The input frame: the first bytes of a fixed pattern of every byte value,
// made once for the largest frame so far.
standin::Frame pattern_frame(int width, int height) {
    // Must come before the cast below, which would turn a negative side into a huge byte count.
    if (width <= 0 || height <= 0) return standin::Frame(width, height);
    static std::vector<uint8_t> pattern;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    // Each byte depends only on its index, so growing the pattern leaves earlier bytes unchanged
    // and a given size gets the same frame whatever ran before.
    for (std::size_t i = pattern.size(); i < bytes; ++i) pattern.push_back(static_cast<uint8_t>((i * 37) >> 2));
    return standin::Frame(width, height, std::vector<uint8_t>(pattern.begin(), pattern.begin() + bytes));
}

// The pixel index where the output's alpha breaks the alpha rule, or -1.
long broken_alpha(const standin::Frame &in, const standin::Frame &out, bool toalpha) {
    const uint8_t *i = in.data();
    const uint8_t *o = out.data();
    const long pixels = static_cast<long>(in.pixel_count());
    for (long p = 0; p < pixels; ++p, i += 4, o += 4) {
        // Judged on the output colour: with toalpha set, an output pixel of 0,0,1 needs alpha 255,
        // while a black one must keep its input alpha.
        const bool lit = o[0] + o[1] + o[2] > 0;
        if (o[3] != (toalpha && lit ? 255 : i[3])) return p;
    }
    return -1;
}

}  // namespace

void pass(LWInstance inst, int width, int height, int frame) {
    const bool toalpha = static_cast<ovra::hudinst *>(inst)->toalpha != 0;
    const standin::Frame in = pattern_frame(width, height);
    // Drops messages left from earlier calls, so the check after the pass sees only its own.
    host().services.clear_messages();
    standin::Frame out;
    const standin::PassStats stats =
        standin::run_pass(host().table, inst, in, out, frame, frame / 30.0);
    if (stats.bad_lines || stats.bad_writes)
        fail("pass touched " + std::to_string(stats.bad_lines) + " lines and " +
             std::to_string(stats.bad_writes) + " pixels outside the frame");
    if (!host().services.messages().empty()) fail("pass showed a message: " +
                                                 host().services.messages()[0].line1);
    // Has to precede the alpha check, which walks both buffers by the input's pixel count.
    if (out.width() != width || out.height() != height) fail("the pass changed the frame's size");
    // The index runs row by row: at width 40, index 85 is reported as 5,2.
    const long broken = broken_alpha(in, out, toalpha);
    if (broken >= 0)
        fail("alpha rule broken at " + std::to_string(broken % width) + "," +
             std::to_string(broken / width));
}

}  // namespace hudfuzz
