// Placeholder: the settings line is not stored yet.
#include "persist/scene_io.h"

namespace ovra {

LWError save(LWInstance, const SaveState *) { return nullptr; }
LWError load(LWInstance, const LoadState *) { return nullptr; }

}  // namespace ovra
