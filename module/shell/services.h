// Host service handles shared by the whole module. Each activation sets them
// again; they are never cleared.
#ifndef OVRA_SHELL_SERVICES_H
#define OVRA_SHELL_SERVICES_H

#include "host/lwhost.h"

namespace ovra {

extern GlobalFunc *glob;            // the host's global lookup
extern const MessageFuncs *message; // "Info Messages"
extern const ItemInfo *itemid;      // "LW Item Info"

}  // namespace ovra

#endif
