// The animated item panels: blinkers, meters, radar and coordinate
// read-out, opened from the main panel's "Animated Items :" menu.
#ifndef OVRA_UI_ANIMATED_PANELS_H
#define OVRA_UI_ANIMATED_PANELS_H

#include "host/lwpanel.h"

namespace ovra {

// Event callback of "Animated Items :". `context` is the main panel's
// hudpanel. Opens the item panel of the chosen entry (0 to 3; any other
// value opens none), which writes the record on its own OK, then redraws the
// main panel.
void BLBC(LWControl *control, void *context);

}  // namespace ovra

#endif
