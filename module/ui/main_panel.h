// The interface server: the main settings panel.
#ifndef OVRA_UI_MAIN_PANEL_H
#define OVRA_UI_MAIN_PANEL_H

#include "host/lwhost.h"

namespace ovra {

// Opens the main panel for the instance given as `local`. Returns 0 when the
// panel was shown, 2 when "Info Messages" or "LWPanelServices" is missing.
int theinterface(long version, GlobalFunc *global, void *local, void *serverData);

}  // namespace ovra

#endif
