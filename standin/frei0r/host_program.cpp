/*
 * Tells the host by probing for symbols, then derives the time unit and the row length from that
 * answer.
 */
#include "standin/frei0r/host_program.h"

#include <dlfcn.h>

#include <cstddef>

namespace standin::frei0r {

namespace {

// Sees only symbols in the global scope; a library opened with RTLD_LOCAL elsewhere is not found.
bool has_symbol(const char *name) { return ::dlsym(RTLD_DEFAULT, name) != nullptr; }

HostProgram find_host_program() {
    if (has_symbol("mlt_factory_init")) return HostProgram::Mlt;
    if (has_symbol("gst_init")) return HostProgram::Gstreamer;
    if (has_symbol("avfilter_graph_alloc")) return HostProgram::Ffmpeg;
    return HostProgram::Unknown;
}

}  // namespace

HostProgram host_program() {
    // The first call fixes the answer for the process, so libraries loaded later do not change it.
    static const HostProgram host = find_host_program();
    return host;
}

const char *host_program_name(HostProgram host) {
    switch (host) {
        case HostProgram::Mlt: return "MLT";
        case HostProgram::Gstreamer: return "GStreamer";
        case HostProgram::Ffmpeg: return "ffmpeg";
        case HostProgram::Unknown: break;
    }
    return "an unknown host";
}

double host_time_unit(HostProgram host) { return host == HostProgram::Ffmpeg ? 0.001 : 1; }

unsigned host_row_pixels(HostProgram host, unsigned width) {
    if (host != HostProgram::Ffmpeg || width == 0) return width;
    // libavutil's buffers: the row length in bytes is a multiple of the
    // alignment, reached by rounding the width up to the smallest power of
    // two that gets there.
    using MaxAlign = std::size_t (*)();
    const auto max_align = reinterpret_cast<MaxAlign>(::dlsym(RTLD_DEFAULT, "av_cpu_max_align"));
    const std::size_t align = max_align ? max_align() : 0;
    // The search below doubles its step up to the alignment, so it needs a power of two; with no
    // usable alignment, rows count as unpadded.
    if (align < 4 || (align & (align - 1)) != 0) return width;
    // Width 854 at alignment 64: steps 1 and 2 give 854, steps 4 and 8 give 856, and step 16 gives
    // 864, whose 3456 bytes are 54 x 64.
    for (std::size_t step = 1; step <= align; step *= 2) {
        const std::size_t pixels = (width + step - 1) / step * step;
        if (pixels * 4 % align == 0) return static_cast<unsigned>(pixels);
    }
    return width;
}

}  // namespace standin::frei0r
