// Which file button press the module is playing. The module reports a Save
// HUD or Load HUD that did not work with a message that does not name the
// file; an error message while the press is played is that file's failure.
// The drivers of `hud edit` (the script's and the web page's) tell it with
// the button and the file.
#ifndef STANDIN_EDIT_FILE_PRESS_WATCH_H
#define STANDIN_EDIT_FILE_PRESS_WATCH_H

#include <optional>
#include <string>

#include "standin/host/panels.h"
#include "standin/host/services.h"

namespace standin {

class FilePressWatch {
public:
    struct Press {
        std::string button;     // the file button's label
        std::string file;       // the name it was pressed with
    };

    // The action handed to the module on `panel`: a press of a file button
    // with a name is watched until settled().
    void played(const PanelInfo &panel, const UserAction &action);
    // The module has played it (it asks for the next action, or a panel came
    // on top).
    void settled() { press_.reset(); }

    // An error message during a watched press: that press, once; else none.
    std::optional<Press> failed(const Message &message);

private:
    std::optional<Press> press_;
};

}  // namespace standin

#endif
