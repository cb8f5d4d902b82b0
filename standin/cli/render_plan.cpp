// A render's plan: the scene with the command line's changes, the frames,
// the output checked, the worker processes chosen.
#include "standin/cli/render_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>
#include <string>
#include <utility>

#include "standin/cli/standard_streams.h"
#include "standin/cli/video_command.h"
#include "standin/frames/file_extension.h"
#include "standin/frames/image_io.h"
#include "standin/frames/input_file.h"
#include "standin/frames/video_library.h"
#include "standin/render/machine.h"
#include "standin/scene/background.h"
#include "standin/scene/builtin_demo.h"

namespace standin {

namespace {

// The scene with the command line's changes: size, background, --hud-only.
Scene prepare_scene(const RenderRequest &request) {
    const RenderOptions &options = request.options;
    Scene scene = options.scene.empty() ? builtin_demo_scene() : Scene::load(options.scene);
    if (request.size) scene.size = *request.size;
    // --outline: every filter outlined, over what the scene stores.
    if (request.outline)
        for (FilterSpec &f : scene.filters) f.outline = *request.outline;
    if (options.hud_only) {
        scene.background = Background{};
        scene.background.kind = Background::Color;
        scene.background.color = {0, 0, 0, 0};
    }
    if (request.background) {
        const BackgroundChoice &b = *request.background;
        Background bg;
        switch (b.kind) {
            case BackgroundChoice::Color:
                bg.kind = Background::Color;
                bg.color = b.color;
                break;
            case BackgroundChoice::Sky: bg.kind = Background::Sky; break;
            case BackgroundChoice::Stdin:
                // Raw frames have no size of their own: the frame size is
                // --size, or the scene's.
                if (!request.size && !scene.size)
                    throw UsageError("--background -: raw frames on standard input need a size; give --size WxH");
                break;
            case BackgroundChoice::Images:
                // Relative to the working folder, as every path of the command line.
                bg.kind = Background::Images;
                bg.images = bg.images_path = b.images;
                break;
        }
        scene.background = bg;
    }
    if (!options.colorspace.empty()) {
        if (scene.background.kind != Background::Images)
            throw UsageError("--colorspace " + options.colorspace +
                             " names the colour space of background images, and this render has none; give "
                             "--background with image files, or leave --colorspace out");
        scene.background.colorspace = options.colorspace;
    }
    return scene;
}

// A video render's worker: the scene's rate, and a range that holds the
// video's frames.
void apply_video_span(const VideoSpan &span, Scene &scene) {
    scene.fps = span.fps;
    scene.first_frame = std::min(scene.first_frame, span.first);
    scene.last_frame = std::max(scene.last_frame, span.last);
}

// The background images of the frames that are there and are no regular
// files (a named pipe, a device: reading one blocks or never ends) are
// refused before any work. Those missing are left for the frame that needs
// them to say.
void refuse_background_images_that_are_not_files(const Scene &scene, FrameRange range) {
    if (scene.background.kind != Background::Images) return;
    const FramePattern pattern(scene.background.images_path);
    const long last = pattern.has_field() ? range.last : range.first;
    for (long n = range.first; n <= last; ++n) {
        const std::string file = pattern.name(static_cast<int>(n));
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        try {
            check_regular_file(file, "background image");
        } catch (const InputFileError &e) {
            throw UsageError(std::string(e.what()) + (pattern.has_field() ? " (frame " + std::to_string(n) + ")" : ""));
        }
    }
}

// Background images whose colour space (--colorspace, or the first image's
// own) the colour configuration cannot show in sRGB are refused before any
// work. A video's colour comes from its own tags: its check would load the
// image library (a third of a second of start-up) for nothing.
void refuse_unknown_colour_space(const Scene &scene, FrameRange range) {
    if (scene.background.kind != Background::Images || is_video_name(scene.background.images_path)) return;
    const std::string first = FramePattern(scene.background.images_path).name(range.first);
    try {
        check_colour_space(first, scene.background.colorspace);
    } catch (const ColourSpaceError &e) {
        throw UsageError(e.what());
    } catch (const ImageError &) {
        // The library cannot be loaded: the first read says so.
    }
}

// --compression names one that the output's format has (OpenImageIO takes
// any name and writes its default for one it does not know).
void check_output_compression(const std::string &compression, const std::string &output) {
    if (compression.empty()) return;
    const std::string ext = lower_extension(output);
    const std::string name = compression.substr(0, compression.find(':'));
    const std::vector<std::string> exr = {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
    const std::vector<std::string> tiff = {"none", "lzw", "zip", "packbits"};
    const std::vector<std::string> *known = ext == ".exr" ? &exr : ext == ".tif" || ext == ".tiff" ? &tiff : nullptr;
    if (!known)
        throw UsageError("--compression " + compression + ": only OpenEXR (.exr) and TIFF (.tif) outputs take a "
                         "compression; leave it out for " + output);
    if (std::find(known->begin(), known->end(), name) != known->end()) return;
    std::string names;
    for (const std::string &k : *known) names += (names.empty() ? "" : ", ") + k;
    throw UsageError("--compression " + compression + ": " + (ext == ".exr" ? "OpenEXR" : "TIFF") +
                     " has no such compression; give one of " + names);
}

}  // namespace

bool RenderPlan::needs_image_library() const {
    return scene.background.kind == Background::Images || (pattern && !written_as_png(pattern->name(range.first)));
}

RenderPlan plan_render(const RenderRequest &request) {
    const RenderOptions &options = request.options;
    RenderPlan plan{prepare_scene(request), {}, request.pattern, request.frames_in, request.frames_out};
    Scene &scene = plan.scene;
    if (request.video_span) apply_video_span(*request.video_span, scene);
    plan.range = {scene.first_frame, scene.last_frame};
    if (request.frames) {
        plan.range = *request.frames;
        if (plan.range.first < scene.first_frame || plan.range.last > scene.last_frame)
            throw UsageError("--frames " + options.frames + ": the scene " + request.scene_name + " has frames " +
                             std::to_string(scene.first_frame) + "-" + std::to_string(scene.last_frame) +
                             "; give a range inside it");
    }
    if (plan.pattern && !request.video_output) {
        if (!plan.pattern->has_field() && plan.range.count() > 1)
            throw UsageError("-o " + options.output + ": " + std::to_string(plan.range.count()) +
                             " frames would all go to one file; put a frame field such as %04d in the name");
        check_output_format(plan.pattern->name(plan.range.first));
        check_output_compression(options.compression, plan.pattern->name(plan.range.first));
    }
    return plan;
}

void check_render_inputs(const RenderRequest &request, const RenderPlan &plan) {
    // Workers render what their parent checked.
    if (!request.is_worker()) {
        refuse_background_images_that_are_not_files(plan.scene, plan.range);
        refuse_unknown_colour_space(plan.scene, plan.range);
    }
    // A closed stream would take nothing, or give nothing, ever.
    if (plan.frames_out && standard_stream_was_closed(1))
        throw UsageError("-o -: standard output is closed (>&-); give it a pipe or a file, or give a file pattern "
                         "such as out/frame.%04d.png");
    if (plan.frames_in && standard_stream_was_closed(0))
        throw UsageError("--background -: standard input is closed (<&-); pipe raw RGBA frames into hud");
    // Raw frames are bytes for a program, not for a person at a terminal.
    if (plan.frames_out && ::isatty(1) == 1)
        throw UsageError("-o -: standard output is a terminal; pipe the raw frames into a program such as ffmpeg, "
                         "or give a file pattern such as out/frame.%04d.png");
    if (plan.frames_in && ::isatty(0) == 1)
        throw UsageError("--background -: standard input is a terminal; pipe raw RGBA frames into hud, "
                         "such as from ffmpeg ... -f rawvideo -pix_fmt rgba -");
}

std::string narrowed_background_warning(const RenderPlan &plan) {
    const Background &bg = plan.scene.background;
    if (bg.kind != Background::Images || is_video_name(bg.images_path) || !plan.pattern || plan.frames_out) return "";
    try {
        return narrowed_background(FramePattern(bg.images_path).name(plan.range.first),
                                   plan.pattern->name(plan.range.first));
    } catch (const ImageError &) {
        // The image library cannot be loaded: the first read says so.
        return "";
    }
}

std::pair<int, int> frame_size(const Scene &scene, int first_frame) {
    if (scene.background.kind != Background::Images || scene.size) return {scene.width(), scene.height()};
    try {
        return BackgroundSource(scene).size(first_frame);
    } catch (const ImageError &e) {
        throw RenderError(std::string("background ") + e.what());
    }
}

RenderWorkers choose_render_workers(const RenderRequest &request, const RenderPlan &plan) {
    const RenderOptions &options = request.options;
    RenderWorkers workers;
    // Read once, and only where the choice or the workers need it.
    std::optional<std::pair<int, int>> known;
    const auto size = [&] {
        if (!known) known = frame_size(plan.scene, plan.range.first);
        return *known;
    };
    WorkerChoice &choice = workers.choice;
    if (request.is_worker() || options.worker_program.empty()) {
        choice = {1, "1 process: a worker renders its own frames"};
    } else if (options.jobs > 0) {
        const int jobs = static_cast<int>(std::max(1L, std::min<long>(options.jobs, plan.frames())));
        choice = {jobs, std::to_string(jobs) + (jobs == 1 ? " process" : " workers") + ": --jobs " +
                            std::to_string(options.jobs) + (jobs < options.jobs ? ", one a frame" : "")};
    } else {
        RenderShape shape;
        shape.frames = plan.frames();
        shape.frames_before = static_cast<long>(plan.range.first) - plan.scene.first_frame;
        const auto [width, height] = size();
        shape.width = std::max(1, width);
        shape.height = std::max(1, height);
        shape.through_pipes = plan.through_pipes();
        shape.image_files = plan.image_files();
        shape.image_library = plan.needs_image_library();
        choice = choose_workers(read_machine_limits(), shape);
    }
    if (choice.workers > 1 && plan.through_pipes()) workers.size = size();
    return workers;
}

}  // namespace standin
