/*
 * Remembers the last named file button press handed to the module, so that an error message
 * arriving before the next action can be tied to its file.
 */
#include "standin/edit/file_press_watch.h"

#include <utility>

namespace standin {

void FilePressWatch::played(const PanelInfo &panel, const UserAction &action) {
    press_.reset();
    if (action.kind != UserAction::PressFile || action.control < 0 ||
        action.control >= static_cast<int>(panel.controls.size()))
        return;
    const auto *name = std::get_if<std::string>(&action.value);
    if (name && !name->empty()) press_ = Press{panel.controls[action.control].label, *name};
}

std::optional<FilePressWatch::Press> FilePressWatch::failed(const Message &message) {
    if (message.kind != Message::Error || !press_) return std::nullopt;
    std::optional<Press> press = std::move(press_);
    // A moved-from optional still holds a value, so without this a second error would report the
    // press again.
    press_.reset();
    return press;
}

}  // namespace standin
