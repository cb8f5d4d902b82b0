// `hud render`: the options read into a request, the request made into a
// plan, the plan rendered.
#include "standin/cli/render_command.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "standin/cli/loaded_filters.h"
#include "standin/cli/render_plan.h"
#include "standin/cli/render_request.h"
#include "standin/cli/render_steps.h"
#include "standin/cli/video_command.h"
#include "standin/frames/output_temps.h"
#include "standin/frames/raw_pipe.h"
#include "standin/host/install_paths.h"
#include "standin/render/console.h"
#include "standin/render/interrupt.h"
#include "standin/render/progress.h"
#include "standin/scene/builtin_demo.h"

namespace standin {

std::string default_module_path() { return find_companion(executable_folder(), "ovra_hud.p").string(); }

namespace {

// The options read and checked, the scene loaded and the render planned;
// every mistake in the command line is found before any work. Returns 0, or
// kExitUsage after saying what is wrong.
int read_and_plan(const RenderOptions &options, std::optional<RenderRequest> &request,
                  std::optional<RenderPlan> &plan, std::ostream &err) {
    try {
        request.emplace(read_render_request(options));
        plan.emplace(plan_render(*request));
        check_render_inputs(*request, *plan);
    } catch (const UsageError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const ValueError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const SceneError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    }
    return 0;
}

// Frame-sized buffers (the module's planes among them) stay in the heap
// from frame to frame instead of going back to the system and being faulted
// in and cleared again.
void keep_frame_memory() {
    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Removes the temporaries that a killed render over the same frames left
// behind; the render removes those of its own interrupted writes with them.
std::optional<OutputTemporaries> clear_stale_temporaries(const RenderRequest &request, const RenderPlan &plan) {
    std::optional<OutputTemporaries> temps;
    if (plan.pattern && !request.is_worker()) {
        temps.emplace(*plan.pattern, plan.range.first, plan.range.last);
        temps->remove_stale();
    }
    return temps;
}

// Raw frames on standard input from a regular file that holds the range's
// frames: its bytes from where it is read must be whole frames of the
// render's size, or the size is wrong (said at once, not after rendering
// garbage). A file too short for the range renders the frames it has and
// fails at the frame it cuts. False after saying so.
bool raw_input_file_fits(const RenderPlan &plan, RenderConsole &console) {
    if (!plan.frames_in) return true;
    struct stat st {};
    if (::fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    const off_t at = ::lseek(0, 0, SEEK_CUR);
    if (at < 0 || st.st_size <= at) return true;
    const std::size_t bytes = static_cast<std::size_t>(st.st_size - at);
    const std::size_t frame_bytes =
        static_cast<std::size_t>(plan.scene.width()) * static_cast<std::size_t>(plan.scene.height()) * 4;
    if (frame_bytes == 0 || bytes % frame_bytes == 0 || bytes / frame_bytes < static_cast<std::size_t>(plan.frames()))
        return true;
    console.say(std::string("hud: ") +
                raw_input_not_whole("standard input", bytes, plan.scene.width(), plan.scene.height()).what());
    return false;
}

int render_steps(const RenderOptions &options, std::ostream &err) {
    // A stream worker leaves interrupts to its parent, which finishes the
    // frames under way; a chunk worker is given less time than its parent,
    // which waits for it.
    if (options.stream_worker < 0) install_interrupt_handlers(std::chrono::milliseconds(options.worker ? 1000 : 2000));
    // What the command line asks for, and the scene it asks it of.
    std::optional<RenderRequest> request;
    std::optional<RenderPlan> plan;
    if (const int status = read_and_plan(options, request, plan, err)) return status;
    if (is_video_render(options, plan->scene)) return run_video_command(*request, *plan, err);
    // The workers (a stream worker serves its parent: it needs no count).
    RenderWorkers workers;
    if (options.stream_worker < 0) {
        try {
            workers = choose_render_workers(*request, *plan);
        } catch (const RenderError &e) {
            err << "hud: " << e.what() << "\n";
            return kExitRenderFailure;
        }
    }

    // The scene's filters loaded.
    RenderConsole console(plan->frames(), Progress::wanted(options.quiet) && !options.worker, err);
    // Said once, by the process the user started.
    if (!options.quiet && !request->is_worker()) {
        for (const std::string &note : plan->scene.import_notes) console.say("hud: " + note);
        const std::string narrowed = narrowed_background_warning(*plan);
        if (!narrowed.empty()) console.say("hud: warning: " + narrowed);
    }
    LoadedFilters loaded;
    if (const int status = load_filters(*request, plan->scene, console, loaded, err)) return status;
    if (interrupted()) {
        console.say(interrupted_message());
        return kExitRenderFailure;
    }
    keep_frame_memory();
    std::optional<OutputTemporaries> temps = clear_stale_temporaries(*request, *plan);
    OutlineLayers *outlines = loaded.outlines ? &*loaded.outlines : nullptr;
    if (options.stream_worker >= 0) return serve_stream(*request, *plan, *loaded.renderer, outlines, console);

    if (!raw_input_file_fits(*plan, console)) return kExitRenderFailure;
    if (options.verbose) console.say("hud: " + workers.choice.why);
    if (workers.choice.workers > 1) console.set_label(std::to_string(workers.choice.workers) + " workers");

    // The frames in, through the filters and out.
    if (workers.choice.workers == 1) return render_here(*request, *plan, *loaded.renderer, outlines, console, temps);
    // The module was loaded and its filters made here so that a module or
    // scene fault is one message; each worker loads its own.
    loaded.unload();
    start_workers_anew_after_image_library();
    if (plan->through_pipes()) return render_through_stream_workers(*request, *plan, workers, console, temps);
    return render_with_chunk_workers(*request, *plan, workers, console, temps);
}

}  // namespace

int run_render(const RenderOptions &options, std::ostream &err) {
    // Memory that runs out anywhere (a scene too big to parse, a frame too
    // big to hold) ends the render with one line, never an abort.
    try {
        return render_steps(options, err);
    } catch (const std::bad_alloc &) {
        const std::string scene = options.scene.empty() ? std::string(kBuiltinDemoName) : options.scene;
        err << "hud: out of memory while rendering " << scene
            << "; give the render more memory, or render a smaller size or fewer frames at once\n";
        return kExitRenderFailure;
    }
}

}  // namespace standin
