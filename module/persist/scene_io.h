// Saving and loading an instance's settings line through the host's scene storage.
#ifndef OVRA_PERSIST_SCENE_IO_H
#define OVRA_PERSIST_SCENE_IO_H

#include "host/lwhost.h"

namespace ovra {

// Formats the settings line and writes the whole 4096-byte buffer (the text
// and its zero padding) through the save state once; always returns no error.
LWError save(LWInstance inst, const SaveState *state);

// Reads once into a zero-filled 4096-byte buffer and parses it into the
// instance; the count the read returns is not used, whatever it is. Blink
// phases are left as they are. Always returns no error.
LWError load(LWInstance inst, const LoadState *state);

}  // namespace ovra

#endif
