// Saving and loading an instance's settings line through the host's scene storage.
#ifndef OVRA_PERSIST_SCENE_IO_H
#define OVRA_PERSIST_SCENE_IO_H

#include "host/lwhost.h"

namespace ovra {

// Writes the settings line as one 4096-byte block; always returns no error.
LWError save(LWInstance inst, const SaveState *state);

// Reads one 4096-byte block and parses it into the instance; always returns no error.
LWError load(LWInstance inst, const LoadState *state);

}  // namespace ovra

#endif
