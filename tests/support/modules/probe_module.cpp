// Small modules for the loader's tests, one source built in several
// variants: a sound module whose server reports its start and stop, and
// modules with each fault the loader must refuse.
#include <cstdint>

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

[[maybe_unused]] ServerRecord Servers[] = {
    {"ProbeClass", "Probe", ActivateProbe},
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
