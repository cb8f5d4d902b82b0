#include "fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell/activate.h"
#include "standin/host/filter.h"

namespace hudfuzz {

void fail(const std::string &what) {
    // Straight to the file descriptor: a target may point stderr elsewhere.
    dprintf(2, "finding: %s\n", what.c_str());
    std::abort();
}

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
    const Motion &m = motion[item % kSets];
    for (int a = 0; a < 3; ++a) vec[a] = m.a[row][a] + m.b[row][a] * time;
}

Host &host() {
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

void pass(LWInstance inst, int width, int height, int frame) {
    const int toalpha = static_cast<ovra::hudinst *>(inst)->toalpha;
    standin::Frame in(width, height);
    for (std::size_t i = 0; i < in.bytes().size(); ++i)
        in.bytes()[i] = static_cast<uint8_t>((i * 37) >> 2);
    host().services.clear_messages();
    standin::Frame out;
    const standin::PassStats stats =
        standin::run_pass(host().table, inst, in, out, frame, frame / 30.0);
    if (stats.bad_lines || stats.bad_writes)
        fail("pass touched " + std::to_string(stats.bad_lines) + " lines and " +
             std::to_string(stats.bad_writes) + " pixels outside the frame");
    if (!host().services.messages().empty()) fail("pass showed a message: " +
                                                 host().services.messages()[0].line1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *o = out.pixel(x, y);
            const uint8_t *i = in.pixel(x, y);
            const bool lit = o[0] + o[1] + o[2] > 0;
            const uint8_t alpha = toalpha && lit ? 255 : i[3];
            if (o[3] != alpha) fail("alpha rule broken at " + std::to_string(x) + "," + std::to_string(y));
        }
}

}  // namespace hudfuzz
