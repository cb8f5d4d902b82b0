#include "persist/scene_io.h"

#include "persist/settings_line.h"
#include "shell/hudinst.h"

namespace ovra {

LWError save(LWInstance inst, const SaveState *state) {
    if (!inst || !state || !state->write) return nullptr;
    settings_buffer buf;
    format_line(*static_cast<const hudinst *>(inst), buf);
    state->write(state->writeData, buf, static_cast<int>(sizeof buf));
    return nullptr;
}

LWError load(LWInstance inst, const LoadState *state) {
    if (!inst || !state || !state->read) return nullptr;
    settings_buffer buf = {};
    // The count is not used: the buffer starts zero-filled and parsing stops
    // at its first zero byte or its end, so a short, failed or overstated read
    // can only shorten the line.
    (void)state->read(state->readData, buf, static_cast<int>(sizeof buf));
    parse_line(buf, *static_cast<hudinst *>(inst));
    return nullptr;
}

}  // namespace ovra
