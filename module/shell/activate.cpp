/*
 * Connects the filter to the host: activation keeps the service handles that the whole module
 * shares, then hands the host its callbacks.
 */
#include "shell/activate.h"

#include "persist/scene_io.h"
#include "render/frame_pass.h"
#include "shell/instance.h"
#include "shell/services.h"

namespace ovra {

GlobalFunc *glob = nullptr;
const MessageFuncs *message = nullptr;
const ItemInfo *itemid = nullptr;

int activate(long version, GlobalFunc *global, void *local, void *) {
    glob = global;
    message = static_cast<const MessageFuncs *>(global(LW_MESSAGE_SERVICE, 0));
    // The services are checked before the version, so a call with both a missing service and a
    // wrong version returns 2, not 1.
    if (!message) return 2;
    itemid = static_cast<const ItemInfo *>(global(LW_ITEMINFO_SERVICE, 0));
    if (!itemid) return 2;
    if (version != LW_IMAGEFILTER_VERSION) return 1;

    auto *table = static_cast<ImageFilterHandler *>(local);
    table->create = create;
    table->destroy = destroy;
    table->copy = copy;
    table->load = load;
    table->save = save;
    table->process = process;
    table->flags = flags;
    table->descln = descln;
    return 0;
}

const char *descln(LWInstance) { return "Ovra HUD v2.5"; }

int flags(LWInstance) { return 0; }

}  // namespace ovra
