// Placeholder: the panels are not built yet.
#include "ui/main_panel.h"

#include "shell/services.h"

namespace ovra {

int theinterface(long, GlobalFunc *global, void *, void *) {
    glob = global;
    message = static_cast<const MessageFuncs *>(global(LW_MESSAGE_SERVICE, 0));
    if (!message) return 2;
    return 0;
}

}  // namespace ovra
