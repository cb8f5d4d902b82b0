// The module descriptor: the one symbol the host looks up.
#include "host/lwhost.h"
#include "shell/activate.h"
#include "ui/main_panel.h"

namespace ovra {

namespace {

// Module start: returns a non-null word that nothing reads back.
void *Startup() { return reinterpret_cast<void *>(static_cast<uintptr_t>(4)); }

// Module stop: nothing to do.
void Shutdown(void *) {}

ServerRecord ServerDesc[] = {
    {LW_IMAGEFILTER_HANDLER_CLASS, "Ovra_HUDBETA", activate},
    {LW_IMAGEFILTER_INTERFACE_CLASS, "Ovra_HUDBETA", theinterface},
    {nullptr, nullptr, nullptr},
};

}  // namespace

}  // namespace ovra

extern "C" {
__attribute__((visibility("default"))) ModuleDescriptor _mod_descrip = {
    MOD_SYNC, MOD_VERSION, MOD_MACHINE, ovra::Startup, ovra::Shutdown, ovra::ServerDesc,
};
}
