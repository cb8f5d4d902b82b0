// The hud command: parses the command line and hands each subcommand to its
// runner in standin_core.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <iostream>

#include "edit_command.h"
#include "render_command.h"

const char *hud_version();

int main(int argc, char **argv) {
    CLI::App app{"hud: stamps a head-up display into rendered frames with the Ovra HUD module"};
    app.set_version_flag("--version", hud_version());
    app.require_subcommand(1);

    // CLI11 writes parsed values straight into this struct, so it has to outlive app.parse; an
    // option that is not given leaves its field as it is here.
    standin::RenderOptions render;
    CLI::App *cmd = app.add_subcommand("render", "render a scene's frames through its filters");
    cmd->add_option("SCENE", render.scene, "the scene file (JSON)")->required();
    cmd->add_option("-o,--output", render.output, "output file pattern with a frame field, such as out/frame.%04d.png")
        ->capture_default_str();
    cmd->add_option("--frames", render.frames, "frames A-B of the scene's range (or one frame A)");
    cmd->add_option("--module", render.module, "the module file (default: ovra_hud.p beside hud)");

    standin::EditOptions edit;
    CLI::App *edit_cmd = standin::add_edit_command(app, edit);

    // The help and version exceptions derive from ParseError, so they are caught first; otherwise
    // asking for help would return kExitUsage. For them app.exit prints the text and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Called for its printed message only. CLI11's own code is dropped, so a parse failure
        // such as a missing subcommand gives kExitUsage.
        app.exit(e);
        return standin::kExitUsage;
    }

    if (cmd->parsed()) return standin::run_render(render, std::cerr);
    // The last argument tells run_edit whether standard input is a terminal or something else,
    // such as a pipe.
    if (edit_cmd->parsed())
        return standin::run_edit(edit, std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0);
    return standin::kExitUsage;
}
