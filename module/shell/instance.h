// Lifecycle callbacks of a settings record.
#ifndef OVRA_SHELL_INSTANCE_H
#define OVRA_SHELL_INSTANCE_H

#include "host/lwhost.h"
#include "shell/hudinst.h"

namespace ovra {

// Sets every field of a record to its default.
void set_defaults(hudinst &inst);

// A new record with the defaults; null when it cannot be allocated. The error
// out-parameter is never written.
LWInstance create(LWError *err);

// Frees a record; a null handle is ignored.
void destroy(LWInstance inst);

// Copies every field, blink phases included; always returns no error.
LWError copy(LWInstance from, LWInstance to);

}  // namespace ovra

#endif
