// `hud edit SCENE [--script FILE | --web [--port N] [--frame F]] [--module FILE]`:
// opens the settings of the scene's first filter through the loaded module's
// settings interface, lets a driver play the user's part (a script, the
// terminal, or a browser: web_edit.h), and writes the scene back
// (atomically) when the settings line changed, printing which values changed.
#ifndef STANDIN_EDIT_COMMAND_H
#define STANDIN_EDIT_COMMAND_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "standin/edit/web_edit.h"
#include "standin/scene/settings_fields.h"

namespace CLI {
class App;
}

namespace standin {

struct EditOptions {
    std::string scene;
    std::string script;         // empty: ask the user on the terminal, if there is one
    std::string module;         // empty: default_module_path()
    bool web = false;           // --web: a browser plays the user's part (docs/web-editor.md)
    WebEditOptions web_options; // --port, --frame
    bool preview_worker = false;    // internal: serve the web editor's live preview (preview_worker.h)
};

// Adds the `edit` subcommand with its arguments, filling `options`.
CLI::App *add_edit_command(CLI::App &app, EditOptions &options);

// "name: old -> new" for every value that differs between two settings
// lines, in line order.
std::vector<std::string> settings_changes(const std::string &before, const std::string &after);

// Runs the command. Progress and the changes go to out, errors and the
// module's messages to err. `terminal` says whether `in` is a terminal:
// without a script the user then types the actions there, one a line in the
// script format, after each panel is listed with its controls and values.
// Returns 0 when the edit ran (changed or not), 1 when the module failed,
// 2 for a usage, scene, module or script error (the scene is then untouched).
int run_edit(const EditOptions &options, std::istream &in, std::ostream &out, std::ostream &err,
             bool terminal);

}  // namespace standin

#endif
