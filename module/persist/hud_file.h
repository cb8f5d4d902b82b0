// HUD files: the settings line in a file of exactly 4096 bytes, written and
// read by the main panel's "Save HUD" and "Load HUD" file buttons.
#ifndef OVRA_PERSIST_HUD_FILE_H
#define OVRA_PERSIST_HUD_FILE_H

#include "host/lwpanel.h"
#include "shell/hudinst.h"

namespace ovra {

// The main panel's event context, handed to its event callbacks as their
// data: the panel services, the open main panel and the record being edited.
struct hudpanel {
    const LWPanelFuncs *funcs;
    LWPanelID panel;
    hudinst *inst;
};

// Longest file name taken from a file button: the name buffer is 128 bytes,
// and a name that fills it (127 characters and the terminator, or no
// terminator at all) may have been cut by the host, so it is refused.
constexpr int hud_name_max = 126;

// Writes the record of `context` (a hudpanel) to the file named by the file
// button `control`. The file is written under a temporary name beside the
// target (".NAME.tmp-PID-N": the saving process's id and a random number),
// created exclusively, and renamed into place only when all 4096 bytes were
// written and closed, so a failed save leaves an existing file as it was. A
// save never reuses a temporary it did not make; it removes those of the same
// file whose process no longer runs (a save killed on the way). A symbolic
// link is saved through (the file it leads to is replaced) when it is the
// user's own or its folder owner's; a file the user may not write is not
// replaced. Returns 1 when
// the file was written; otherwise shows "Nope - Your save didn't work..." /
// "(Because you clicked CANCEL? Gulp!)" and returns 0.
int savehud(LWControl *control, void *context);

// Reads the first 4096 bytes of the file named by the file button into the
// record of `context`. Returns 1 when the file was read (an empty file loads
// nothing and reports nothing); when it cannot be opened or read, or is not
// a regular file (a named pipe or a device is refused unopened), shows
// "Nope - Load didn't work..." / "(Because you clicked CANCEL? Hope so!)",
// leaves the record unchanged and returns 0. No panel control is updated.
int loadhud(LWControl *control, void *context);

}  // namespace ovra

#endif
