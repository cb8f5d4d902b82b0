// Activation of the image-filter server and the two trivial instance callbacks.
#ifndef OVRA_SHELL_ACTIVATE_H
#define OVRA_SHELL_ACTIVATE_H

#include "host/lwhost.h"

namespace ovra {

// Stores the lookup in glob, fetches "Info Messages" into message and
// "LW Item Info" into itemid, then fills the ImageFilterHandler table.
// Returns 0 on success, 2 when a service is missing (table untouched), 1 when
// the version is not 2 (handles set, table untouched).
int activate(long version, GlobalFunc *global, void *local, void *serverData);

const char *descln(LWInstance inst);    // always "Ovra HUD v2.5"
int flags(LWInstance inst);             // always 0

}  // namespace ovra

#endif
