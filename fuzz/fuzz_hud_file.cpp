// HUD files through loadhud: arbitrary bytes as the file that the "Load HUD"
// button names, loaded into a record, which then renders a small frame, and
// whose settings line must load back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_host.h"
#include "host/lwpanel.h"
#include "persist/hud_file.h"
#include "persist/settings_line.h"

namespace {

std::string file_name() {
    static const std::string name = [] {
        const char *dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/hud_fuzz_" + std::to_string(getpid()) + ".hud";
    }();
    return name;
}

// The file button: its value is the file's name.
void get_name(LWControl *, int attribute, LWValue *value) {
    if (attribute != CTL_VALUE || value->type != LWT_STRING) hudfuzz::fail("unexpected control get");
    const std::string name = file_name();
    if (static_cast<int>(name.size()) >= value->str.bufLen) hudfuzz::fail("file name too long for the buffer");
    std::memcpy(value->str.buf, name.c_str(), name.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::FILE *f = std::fopen(file_name().c_str(), "wb");
    if (!f) hudfuzz::fail("cannot write " + file_name());
    if (size && std::fwrite(data, 1, size, f) != size) hudfuzz::fail("short write");
    std::fclose(f);

    LWInstance inst = hudfuzz::create();
    LWControl button{};
    button.get = get_name;
    ovra::hudpanel context{nullptr, nullptr, static_cast<ovra::hudinst *>(inst)};
    hudfuzz::host().services.clear_messages();
    if (ovra::loadhud(&button, &context) != 1) hudfuzz::fail("loadhud refused a readable file");
    if (!hudfuzz::host().services.messages().empty()) hudfuzz::fail("loadhud showed a message");

    hudfuzz::pass(inst, 24, 16, 0);

    ovra::settings_buffer line;
    ovra::format_line(*static_cast<ovra::hudinst *>(inst), line);
    LWInstance again = hudfuzz::create();
    ovra::parse_line(line, *static_cast<ovra::hudinst *>(again));
    ovra::settings_buffer line2;
    ovra::format_line(*static_cast<ovra::hudinst *>(again), line2);
    if (std::memcmp(line, line2, sizeof line) != 0) hudfuzz::fail("a written line does not read back the same");
    hudfuzz::destroy(again);
    hudfuzz::destroy(inst);
    return 0;
}
