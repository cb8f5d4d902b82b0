// The settings line: arbitrary bytes as the 4096-byte buffer of the module's
// load, then a frame pass on a small frame with that instance. What the
// module saves then must load back to the same line.
#include <cstdint>
#include <string>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    LWInstance inst = hudfuzz::create();
    hudfuzz::load(inst, data, size);
    hudfuzz::pass(inst, 40, 30, 1);

    const std::string line = hudfuzz::save(inst);
    LWInstance again = hudfuzz::create();
    hudfuzz::load(again, reinterpret_cast<const uint8_t *>(line.data()), line.size());
    if (hudfuzz::save(again) != line) hudfuzz::fail("a saved line does not load back the same");
    hudfuzz::destroy(again);
    hudfuzz::destroy(inst);
    return 0;
}
