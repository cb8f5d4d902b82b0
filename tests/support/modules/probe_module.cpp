// Small modules for the host's tests, one source built in several
// variants: a sound module whose servers report what the host did (its start
// and stop, and an image filter that logs each frame pass), and modules with
// each fault the loader must refuse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/lwhost.h"

namespace {

// What the probe server's activation was handed as `local`: the loader's
// tests read it after closing the module.
struct Probe {
    int startups;
    int shutdowns;
    uintptr_t shutdown_arg;
};

Probe *probe = nullptr;
int started = 0;

[[maybe_unused]] void *Startup() {
    ++started;
#ifdef PROBE_NULL_STARTUP
    return nullptr;
#else
    return reinterpret_cast<void *>(static_cast<uintptr_t>(0x5eed));
#endif
}

[[maybe_unused]] void Shutdown(void *arg) {
    if (probe) {
        ++probe->shutdowns;
        probe->shutdown_arg = reinterpret_cast<uintptr_t>(arg);
    }
}

int ActivateProbe(long version, GlobalFunc *, void *local, void *) {
    probe = static_cast<Probe *>(local);
    if (probe) probe->startups = started;
    return version == 7 ? 1 : 0;
}

// The probe image filter. Its instance is a ProbeLog (the tests know the
// layout); each pass logs the frame's number and size and adds `step` to
// every pixel's red; frame 13 reports an error through "Info Messages".
// Its settings text is "step N".
struct ProbeLog {
    int passes;
    int frame[256];
    int width[256];
    int height[256];
    int step;
};

const MessageFuncs *messages = nullptr;

LWInstance probe_create(LWError *) {
    auto *log = static_cast<ProbeLog *>(std::calloc(1, sizeof(ProbeLog)));
    if (log) log->step = 1;
    return log;
}
void probe_destroy(LWInstance inst) { std::free(inst); }
LWError probe_copy(LWInstance from, LWInstance to) {
    std::memcpy(to, from, sizeof(ProbeLog));
    return nullptr;
}
LWError probe_load(LWInstance inst, const LoadState *st) {
    char buf[4096];
    st->read(st->readData, buf, sizeof buf);
    buf[sizeof buf - 1] = 0;
    int step = 0;
    if (std::sscanf(buf, "step %d", &step) == 1) static_cast<ProbeLog *>(inst)->step = step;
    return nullptr;
}
LWError probe_save(LWInstance inst, const SaveState *st) {
    char buf[4096] = {};
    std::snprintf(buf, sizeof buf, "step %d", static_cast<ProbeLog *>(inst)->step);
    st->write(st->writeData, buf, sizeof buf);
    return nullptr;
}
void probe_process(LWInstance inst, const FilterAccess *a) {
    auto *log = static_cast<ProbeLog *>(inst);
    if (log->passes < 256) {
        log->frame[log->passes] = a->frame;
        log->width[log->passes] = a->width;
        log->height[log->passes] = a->height;
    }
    ++log->passes;
    if (a->frame == 13 && messages) {
        messages->error("Probe failure.", "Frame 13.");
        return;
    }
    for (int y = 0; y < a->height; ++y) {
        const unsigned char *r = a->getLine(LWBUF_RED, y);
        const unsigned char *g = a->getLine(LWBUF_GREEN, y);
        const unsigned char *b = a->getLine(LWBUF_BLUE, y);
        for (int x = 0; x < a->width; ++x) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(r[x] + log->step), g[x], b[x]};
            a->setRGB(x, y, rgb);
        }
    }
}
int probe_flags(LWInstance) { return 0; }
const char *probe_descln(LWInstance) { return "Probe filter"; }

int ActivateProbeFilter(long version, GlobalFunc *global, void *local, void *) {
    messages = static_cast<const MessageFuncs *>(global(LW_MESSAGE_SERVICE, 0));
    if (!messages) return 2;
    if (version != LW_IMAGEFILTER_VERSION) return 1;
    auto *t = static_cast<ImageFilterHandler *>(local);
    t->create = probe_create;
    t->destroy = probe_destroy;
    t->copy = probe_copy;
    t->load = probe_load;
    t->save = probe_save;
    t->process = probe_process;
    t->flags = probe_flags;
    t->descln = probe_descln;
    return 0;
}

[[maybe_unused]] ServerRecord Servers[] = {
    {"ProbeClass", "Probe", ActivateProbe},
    {LW_IMAGEFILTER_HANDLER_CLASS, "ProbeFilter", ActivateProbeFilter},
    {nullptr, nullptr, nullptr},
};

#ifndef PROBE_SYNC
#define PROBE_SYNC MOD_SYNC
#endif
#ifndef PROBE_VERSION
#define PROBE_VERSION MOD_VERSION
#endif

}  // namespace

extern "C" {
#ifdef PROBE_NO_DESCRIPTOR
__attribute__((visibility("default"))) int not_a_descriptor = 1;
#else
__attribute__((visibility("default"))) ModuleDescriptor _mod_descrip = {
    PROBE_SYNC, PROBE_VERSION, MOD_MACHINE, Startup, Shutdown, Servers,
};
#endif
}
