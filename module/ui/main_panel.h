// The interface server: the main settings panel.
#ifndef OVRA_UI_MAIN_PANEL_H
#define OVRA_UI_MAIN_PANEL_H

#include "host/lwhost.h"
#include "host/lwpanel.h"

namespace ovra {

// Opens the main panel for the instance given as `local` and runs it
// modally. On OK the panel's eight values (pixel expansion, digit size,
// horizon item, type, height and width, HUD to alpha, base size) are written
// back; on Cancel they are not. Returns 0 when the panel was shown, 2 when
// "Info Messages" or "LWPanelServices" is missing.
int theinterface(long version, GlobalFunc *global, void *local, void *serverData);

// Event callbacks of the "Save HUD" and "Load HUD" file buttons. Save writes
// the file from a copy of the record holding the panel's eight current values;
// Load, when it read a file, shows the loaded eight values in the panel so
// that OK keeps them.
void save_event(LWControl *control, void *context);
void load_event(LWControl *control, void *context);

}  // namespace ovra

#endif
