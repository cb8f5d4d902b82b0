// The hud command: parses the command line and hands each subcommand to its
// runner in standin_core.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <iostream>

#include "standin/cli/edit_command.h"
#include "standin/cli/farm_command.h"
#include "standin/cli/import_command.h"
#include "standin/cli/items_command.h"
#include "standin/cli/render_command.h"
#include "standin/cli/standard_streams.h"
#include "standin/render/parallel_render.h"

// Builds a CLI11 parser, lets it write argv into one options object per subcommand, and calls the
// run function of the subcommand given, whose result becomes the exit status. The parser keeps
// references to those objects, so they are locals of hud_main that live through the parse and the
// run. A missing or unknown command is caught before the parse, and parse errors become the usage
// status after it. main prepares the process and registers hud_main as the worker entry before
// entering it, so a worker's arguments pass through the same parser.
const char *hud_version();

namespace {

// Printed as it stands, not as a format string, so %% and %04d appear literally. It repeats values
// the code holds elsewhere, such as the 2 seconds that render_steps gives an interrupted render
// and the job limits, and has to be changed together with them.
const char *kRenderFooter = R"(
SCENE is a scene file (docs/scene-file.md); without one hud renders its built-in demo: a jet
banking through a sky, seen from the cockpit, with radar targets, meters, read-out and blinkers.

OUTPUT is a file pattern with exactly one frame field (%d, %4d, %04d; %% is a percent sign).
The format follows the extension: .png, .exr, .tif, .jpg or any other that OpenImageIO writes;
alpha is kept where the format has it, straight (never premultiplied). -o - writes raw RGBA
frames (width x height x 4 bytes each) to standard output.

SRC for --background is a colour (#102030, #10203080, 16,24,48 or 16,24,48,255), an image file
or pattern (plates/shot.%04d.exr, relative to the working folder), a video file, sky, or - for
raw RGBA frames of --size on standard input. It replaces the scene's background.

Video files (.mp4, .mkv, .mov, .webm, .avi, .mxf, .ts, .nut, ...) go in as --background and out
as -o out.mp4, the container chosen by the extension. Each frame is the scene frame of its time
(first frame + round(t x fps); the video's rate when the scene gives no fps); --from TIME and
--to TIME (seconds, M:SS or H:MM:SS) or --frames A-B cut on frames. Every pixel the HUD leaves
alone keeps the footage's own samples; audio, subtitle and data streams are copied untouched, and
metadata, rotation, colour tags and chapters kept. The video is encoded with the input's codec
and pixel format (H.264 with libx264 at CRF 18), or --codec NAME, with --codec-options
"crf=20:preset=slow" passed to the encoder. The output is written under a temporary name and
renamed when complete; --keep-partial keeps a playable file of the frames done when a render is
interrupted or fails.

--frames A-B renders frames A to B exactly as in a render of the whole range: the frames before
A are first processed at 1x1 pixels, so blinkers keep their phase. --jobs N splits the frames
into N chunks rendered by worker processes in the same way; the frames are the same, byte for
byte, as with --jobs 1. With -o - or --background - the frames still pass in order, dealt out to
the worker processes in turn (the same bytes again; each job holds three more frames in memory).
Without --jobs hud chooses: the cores it may run on, fewer when memory is short or the render is
too short to gain from more; --verbose says how many and why. --jobs 1 renders in one process.

--hud-only renders onto transparent black with "HUD to Alpha" on in every filter: a layer with
alpha to composite over the footage.

--outline N[:COLOUR] draws a border N pixels wide around every pixel of the HUD, under it and over
the footage, so thin strokes stay legible over bright skies or snow: --outline 2, --outline
3:white, --outline 2:0,0,0,200. The scene file can store an outline per filter.

Every frame is written under a temporary name beside it and renamed into place, so an
interrupted render never leaves a cut-off frame; a later render over the same pattern removes
the temporaries a killed one left. Ctrl-C or SIGTERM stops the render after the frame in hand,
or within 2 seconds when that frame does not finish, with status 1.

Exit status: 0 success, 1 a failure while rendering (a missing input frame, an unwritable
output, a cut-off input pipe, raw input of another size than --size, video frames that could
not be decoded, a module that reported an error, an interrupted render), 2 a usage, scene or
module-file error (a background image that is a pipe or a device, a closed standard stream
that -o - or --background - needs), or a video file, codec or codec option that cannot be used.

Examples:
  hud render                                     the demo into hud-out/frame.0000.png ...
  hud render shot.json -o out/shot.%04d.exr --frames 1-48
  hud render shot.json --background in.mp4 -o out.mp4
  hud render shot.json --background take.mov --from 12 --to 0:20.5 -o cut.mov
  ffmpeg -i in.mp4 -f rawvideo -pix_fmt rgba - |
    hud render shot.json --background - --size 1920x1080 -o - |
    ffmpeg -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i - out.mp4)";

const char *kMainFooter = R"(
Run hud COMMAND --help for a command's options. docs/commands.md describes every command,
docs/tutorial.md walks through stamping a sequence and a video.)";

}  // namespace

// The command line of hud, also what a worker process forked from it runs.
int hud_main(int argc, char **argv) {
    // The second argument fixes the program name shown in usage lines; CLI11 would otherwise take
    // it from argv[0].
    CLI::App app{"hud: stamps a head-up display into rendered frames with the Ovra HUD module", "hud"};
    app.set_version_flag("--version", std::string("hud ") + hud_version(), "print the version and exit");
    // Exactly one subcommand must be given, so at most one of the parsed() tests at the end holds.
    app.require_subcommand(1);
    // CLI11 copies the footer into a subcommand when it is added, so this has to come before the
    // add_subcommand calls; render and items then replace it with their own.
    app.footer(kMainFooter);

    standin::RenderOptions render;
    CLI::App *cmd = app.add_subcommand("render", "render a scene's frames through its filters (default: the built-in demo)");
    cmd->add_option("SCENE", render.scene, "the scene file (JSON); none: the built-in demo");
    // option_text takes the place of the captured default in the help, so the default a user reads
    // is the one in the description. A new default in RenderOptions needs the same change there.
    cmd->add_option("-o,--output", render.output,
                    "output file pattern with one frame field (default: hud-out/frame.%04d.png), a video file, or - for raw RGBA on standard output")
        ->capture_default_str()
        ->option_text("OUTPUT");
    cmd->add_option("--frames", render.frames, "frames A-B of the scene's range (or one frame A)")->option_text("A-B");
    cmd->add_option("--size", render.size, "frame size for backgrounds without one of their own")->option_text("WxH");
    cmd->add_option("--background", render.background,
                    "a colour, an image pattern, a video file, sky, or - for standard input")
        ->option_text("SRC");
    // The check runs during the parse: 0 or 1025 ends there with kExitUsage, before a scene is
    // read.
    cmd->add_option("--jobs", render.jobs,
                    "worker processes (default: chosen for the cores, the memory and the render's length)")
        ->option_text("N")
        ->check(CLI::Range(1, 1024));
    cmd->add_option("--module", render.module, "the module file (default: ovra_hud.p beside hud)")->option_text("FILE");
    cmd->add_flag("--hud-only", render.hud_only, "transparent black background, HUD to Alpha on: a layer to composite");
    cmd->add_flag("-v,--verbose", render.verbose, "say how many worker processes render and why");
    cmd->add_option("--outline", render.outline,
                    "a dark border N pixels wide (1 to 16) around every HUD pixel, under the HUD; COLOUR black "
                    "(default, at 60 % opacity), white, grey, #RRGGBB[AA] or R,G,B[,A]")
        ->option_text("N[:COLOUR]");
    cmd->add_option("--from", render.from, "a video background from this time on (seconds, M:SS or H:MM:SS)")
        ->option_text("TIME");
    cmd->add_option("--to", render.to, "a video background up to this time (its frame at TIME is the last)")
        ->option_text("TIME");
    cmd->add_option("--codec", render.codec, "the video encoder (default: the input's codec, else the container's)")
        ->option_text("NAME");
    cmd->add_option("--codec-options", render.codec_options, "the encoder's own options, such as crf=20:preset=slow")
        ->option_text("K=V:...");
    cmd->add_option("--colorspace", render.colorspace,
                    "the colour space of the background images' values (default: each file's own; OpenEXR "
                    "scene-linear), a name of the OCIO variable's colour configuration or the built-in one")
        ->option_text("NAME");
    cmd->add_option("--compression", render.compression,
                    "the compression of image files written over backgrounds of more than 8 bits, such as zip, "
                    "piz or dwaa for OpenEXR (default: the background's own, or the output format's own when it is "
                    "of another format)")
        ->option_text("NAME");
    cmd->add_flag("--keep-partial", render.keep_partial,
                  "an interrupted or failed video render leaves the frames done as a playable file");
    cmd->add_flag("-q,--quiet", render.quiet, "print nothing but errors (no progress bar, warnings or module notes)");
    // The empty group hides an option from --help while it still parses. The three hidden options
    // are part of how a parent process talks to its workers, so renaming one means changing the
    // code that starts them too.
    cmd->add_flag("--worker", render.worker, "")->group("");   // internal: one chunk of a parallel render
    // run_render takes a value of 0 or more as a stream worker and a negative one as none, so the
    // field has to start out negative for an ordinary render.
    cmd->add_option("--stream-worker", render.stream_worker, "")->group("");   // internal: worker K through pipes
    cmd->add_option("--video-span", render.video_span, "")->group("");   // internal: a video render's worker
    // Set here because no option of render writes it. It must come before the farm's hud_program
    // is copied from it below, or the farm would get the field's initial value.
    render.worker_program = standin::self_executable();
    cmd->footer(kRenderFooter);

    standin::FarmOptions farm;
    CLI::App *farm_cmd = standin::add_farm_command(app, farm);
    farm.hud_program = render.worker_program;

    standin::EditOptions edit;
    CLI::App *edit_cmd = standin::add_edit_command(app, edit);
    edit.web_options.preview_program = standin::self_executable();

    // Stays empty when no SCENE is given, which run_items takes as the built-in demo.
    std::string items_scene;
    CLI::App *items = app.add_subcommand("items", "list a scene's items with their identifiers, types and parents");
    items->add_option("SCENE", items_scene, "the scene file (JSON); none: the built-in demo");
    items->footer("\nThe identifiers are what a settings line names items by (docs/scene-file.md).");

    // Fields whose options are not given keep their initial values, such as a distance_scale of 1
    // and the "starter" HUD.
    standin::ImportCommandOptions import_options;
    CLI::App *import_cmd = standin::add_import_command(app, import_options);

    // A first word that is no command would otherwise be reported as a
    // missing command.
    std::string names;
    bool known = false;
    // The empty filter makes CLI11 return all the subcommands added; without an argument it would
    // return those already parsed, which is none here. The loop must therefore follow the last add
    // call, or a command would be missing from the list and be refused as unknown.
    for (const CLI::App *sub : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
        // The argc test comes first because argv[1] is a null pointer when there are no arguments,
        // and a string must not be compared with that.
        known = known || (argc > 1 && sub->get_name() == argv[1]);
    }
    // The help goes to standard error here, since a bare `hud` counts as a usage error; `hud
    // --help` takes the parser's way below.
    if (argc == 1) {
        std::cerr << app.help() << "\nhud: no command given; the commands are " << names << "\n";
        return standin::kExitUsage;
    }
    // A word starting with a dash goes on to the parser, so `hud --version` works. `hud rendr
    // shot.json` stops here with the list of names, and so does an empty first argument, whose
    // first character is the terminating zero.
    if (argc > 1 && argv[1][0] != '-' && !known) {
        std::cerr << "hud: unknown command \"" << argv[1] << "\"; the commands are " << names
                  << " (hud --help describes them)\n";
        return standin::kExitUsage;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        // The help and version requests derive from ParseError in CLI11, so their handlers must
        // stand before that one, or asking for help would return kExitUsage. exit() prints the
        // text and returns 0; after `hud render --help` it is render's help that is printed.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Called for the message it prints. Its return value is CLI11's own number for the kind of
        // error, so it is dropped in favour of the status 2 that the help promises.
        app.exit(e);
        return standin::kExitUsage;
    }

    // Gets no output stream but the one for errors: with -o - standard output carries raw frames,
    // and a line of text among them would shift every byte after it.
    if (cmd->parsed()) return standin::run_render(render, std::cerr);
    // The last argument tells run_edit whether standard input is a terminal; with input from a
    // pipe or a file it is false.
    if (edit_cmd->parsed())
        return standin::run_edit(edit, std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0);
    if (farm_cmd->parsed()) return standin::run_farm(farm, std::cout, std::cerr);
    if (items->parsed()) return standin::run_items(items_scene, std::cout, std::cerr);
    if (import_cmd->parsed()) return standin::run_import(import_options, std::cout, std::cerr);
    // A parse without a subcommand has already thrown, so this is a backstop that gives each path
    // a return value.
    return standin::kExitUsage;
}

int main(int argc, char **argv) {
    // Comes before anything is opened: the system hands out the lowest free descriptor, so with
    // standard output closed the next file opened would become descriptor 1 and receive whatever
    // is printed.
    standin::hold_closed_standard_streams();
    // Must precede hud_main, since a render started there may already need workers. hud_main
    // builds its parser and options afresh as locals, so it can be entered again in a worker with
    // other arguments.
    standin::set_worker_entry(hud_main);
    return hud_main(argc, argv);
}
