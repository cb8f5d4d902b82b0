// `hud edit SCENE --web` as a command: the browser session of web_edit.h,
// then the scene written back the way `hud edit` writes it.
#include <optional>
#include <vector>

#include "standin/cli/edit_command.h"
#include "standin/cli/render_command.h"
#include "standin/edit/scene_write_back.h"
#include "standin/edit/web_edit.h"
#include "standin/edit/web_server.h"
#include "standin/scene/scene_writer.h"

namespace standin {

int run_web_edit(const WebEditTarget &target, const std::string &server, const WebEditOptions &options,
                 const std::string &before, std::ostream &out, std::ostream &err) {
    const std::string &name = target.scene.path();
    if (const std::string why = check_web_options(options, target.scene); !why.empty()) {
        err << "hud edit: " << why << "\n";
        return kExitUsage;
    }
    int status = kExitOk;
    auto conclude = [&](const WebEditResult &r) -> std::string {
        // A HUD file that could not be saved or loaded fails the edit (status
        // 1); the settings edited are written back all the same.
        for (const auto &failure : r.file_failures) err << "hud edit: " << failure << "\n";
        if (!r.file_failures.empty()) status = kExitRenderFailure;
        if (r.activation != 0) {
            err << "hud edit: the module's settings interface failed (result " << r.activation << "); " << name
                << " was not changed\n";
            status = kExitRenderFailure;
            return "The module's settings interface failed; " + name + " was not changed.";
        }
        if (!r.main_ok) {
            const std::string how = r.abandoned ? r.why : "the main panel was cancelled";
            out << "hud edit: " << how << "; " << name << " was not changed\n";
            return "Cancelled: " + name + " was not changed.";
        }
        const std::string after = target.filter.save();
        if (after == before) {
            out << "hud edit: no settings changed; " << name << " left as it was\n";
            return "No settings changed; " + name + " left as it was.";
        }
        const auto changes = settings_changes(before, after);
        std::vector<std::optional<std::string>> settings(target.filter_index + 1);
        settings[target.filter_index] = after;
        WriteBack written;
        try {
            written = write_back_settings(target.scene, settings);
        } catch (const std::exception &e) {
            err << "hud edit: " << e.what() << "\n";
            status = kExitRenderFailure;
            return "The scene could not be written: " + std::string(e.what());
        }
        out << "hud edit: " << changes.size() << " value(s) changed:\n";
        for (const auto &c : changes) out << "  " << c << "\n";
        if (written.kept_both) {
            // Another program (hud import, a text editor) wrote the scene
            // while the page was open: its work stays, and so does this edit.
            const std::string why = name + " was changed by another program while it was being edited; it was "
                                           "left as that program wrote it, and this edit was saved to " +
                                    written.written + " instead: compare the two and keep what you want";
            err << "hud edit: " << why << "\n";
            status = kExitRenderFailure;
            return "Not saved into the scene: " + why + ".";
        }
        out << "hud edit: wrote " << name << "\n";
        return "Saved: wrote " + name + ", " + std::to_string(changes.size()) + " value(s) changed.";
    };
    try {
        run_web_interface(target, server, options, out, conclude);
    } catch (const WebError &e) {
        err << "hud edit: " << e.what() << "\n";
        return kExitUsage;
    }
    for (const auto &fault : target.services.panels().faults()) err << "hud edit: panel services: " << fault << "\n";
    return status;
}

}  // namespace standin
