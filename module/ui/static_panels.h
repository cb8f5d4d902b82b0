// The static item panels: lines, boxes, circles, crosses and transparent
// boxes, opened from the main panel's "Static Items :" menu.
#ifndef OVRA_UI_STATIC_PANELS_H
#define OVRA_UI_STATIC_PANELS_H

#include "host/lwpanel.h"

namespace ovra {

// Event callback of "Static Items :". `context` is the main panel's
// hudpanel. Opens the item panel of the chosen entry (0 to 4; any other
// value opens none), which writes the record on its own OK, then redraws the
// main panel.
void LBC(LWControl *control, void *context);

}  // namespace ovra

#endif
