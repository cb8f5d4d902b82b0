/*
 * Runs renders that read a video, write one, or both. run_video_command checks the option
 * combinations, opens the input, settles the frame rate, loads the filters, opens the output and
 * only then renders, in this process or, from video to video, through worker processes. The rate
 * is written back into the plan's scene before the filters, the encoder and the workers use it, so
 * these steps must keep their order. A video goes to a pending file, which is committed under its
 * real name after the encoder has finished.
 */
#include "standin/cli/video_command.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "standin/cli/loaded_filters.h"
#include "standin/frames/atomic_file.h"
#include "standin/frames/output_temps.h"
#include "standin/frames/pending_file.h"
#include "standin/frames/raw_pipe.h"
#include "standin/frames/video_library.h"
#include "standin/host/install_paths.h"
#include "standin/render/console.h"
#include "standin/render/interrupt.h"
#include "standin/render/outline_layers.h"
#include "standin/render/progress.h"
#include "standin/render/machine.h"
#include "standin/render/video_render.h"
#include "standin/render/parallel_render.h"
#include "standin/render/video_stream.h"
#include "standin/render/worker_count.h"

namespace standin {

namespace {

using hudvideo::VideoFailure;

// The video background's file, or "" when the background is not one.
std::string video_background(const Scene &scene) {
    if (scene.background.kind != Background::Images) return "";
    return is_video_name(scene.background.images) ? scene.background.images : "";
}

// equivalent() compares the files themselves, so links to one file are recognised, but it needs
// files that exist. For an output not yet written the normalised paths are compared instead.
bool same_file(const std::string &a, const std::string &b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    const auto ca = std::filesystem::weakly_canonical(a, ec);
    const auto cb = std::filesystem::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// The span of the video kept: --from and --to, else --frames, else all.
hudvideo::InputOptions video_span(const RenderRequest &request, const Scene &scene, FrameRange range, double fps) {
    hudvideo::InputOptions span;
    if (request.frames) {
        // Frame numbers become seconds from the start of the video, where the scene's first frame
        // is time 0. With first_frame 1001 at 24 fps, --frames 1025-1049 gives 1.0 to 2.0 s.
        span.from = (range.first - scene.first_frame) / fps;
        span.to = (range.last - scene.first_frame) / fps;
    }
    if (request.from) span.from = *request.from;
    if (request.to) span.to = *request.to;
    if (span.to < span.from)
        throw UsageError("--to " + request.options.to + " comes before --from " + request.options.from +
                         "; give --from A --to B with A <= B");
    return span;
}

long estimated_frames(const hudvideo::VideoInfo &info, const hudvideo::InputOptions &span) {
    const double length = info.frames > 0 ? info.frames / info.fps : info.duration;
    // The frame at span.to belongs to the span, so the end lies one frame later, though not past
    // the video's length. From 1.0 to 2.0 s at 24 fps of a long video gives 25 frames; the 1e-6
    // keeps a rounding error from making that 26.
    const double end = std::min(length, span.to + 1 / info.fps);
    const double frames = std::ceil((end - span.from) * info.fps - 1e-6);
    return frames > 0 ? static_cast<long>(frames) : 1;
}

// Raw frames on standard output (-o -) as a sink.
class RawSink : public FrameSink {
public:
    explicit RawSink(RawFrameWriter *writer) : writer_(writer) {}
    void write(int frame, const Frame &image) override { writer_->write(image, frame); }

private:
    // Not owned. It is null when the render does not write raw frames, and write must not be
    // called then.
    RawFrameWriter *writer_;
};

// The most workers a video render starts by itself: the decoder's and the
// encoder's threads want the other half of the cores (a libx264 encode of
// 2160p keeps most of them busy), and each worker holds four frames.
int video_workers_at_most(int cores) { return std::max(2, cores / 2); }

// The stream workers for a video into a video, when its frames lie one to a
// scene frame and more than one worker pays; 0 otherwise.
struct WorkerSetup {
    // 1 means that the render stays in this process; run_video_command starts workers only above
    // that.
    int jobs = 1;
    FrameRange range;
    std::vector<double> times;
};

WorkerSetup plan_workers(const RenderOptions &options, const Scene &scene, hudvideo::Input &input) {
    WorkerSetup w;
    if (options.worker_program.empty() || options.jobs == 1) return w;
    w.times = input.frame_times();
    // The range below is worked out from the first time and the number of times alone, which holds
    // only if each scene frame has exactly one video frame. Otherwise jobs is still 1.
    if (!one_frame_each(w.times, scene.fps)) return w;
    w.range.first = scene_frame_at(w.times.front(), scene.fps, scene.first_frame);
    w.range.last = w.range.first + static_cast<int>(w.times.size()) - 1;
    if (options.jobs > 1) {
        // A count given by the user is not held to the cap on cores used below, but it is held to
        // the number of frames: --jobs 8 on 3 frames starts 3.
        w.jobs = static_cast<int>(std::min<long>(options.jobs, static_cast<long>(w.times.size())));
        return w;
    }
    RenderShape shape;
    shape.frames = static_cast<long>(w.times.size());
    // Frames from the scene's start up to the span's: 24 for a scene from 1001 and a span from
    // 1025.
    shape.frames_before = static_cast<long>(w.range.first) - scene.first_frame;
    shape.width = input.info().width;
    shape.height = input.info().height;
    shape.through_pipes = true;
    const MachineLimits machine = read_machine_limits();
    w.jobs = std::min(choose_workers(machine, shape).workers, video_workers_at_most(machine.cores()));
    return w;
}

// A worker of the video render: raw frames in and out, on the video's frames.
std::vector<std::string> video_worker_argv(const RenderRequest &request, const Scene &scene, const WorkerSetup &w,
                                           const hudvideo::VideoInfo &info, int k) {
    // passed_on_options is not used here, since --size and --background describe the raw frames
    // from the parent, not the user's choice.
    const RenderOptions &o = request.options;
    const std::string &module = request.module_path;
    std::vector<std::string> a{o.worker_program, "render"};
    if (!o.scene.empty()) a.push_back(o.scene);
    const std::string range = std::to_string(w.range.first) + "-" + std::to_string(w.range.last);
    char fps[64];
    // 17 significant digits bring back exactly the same double when parse_video_span reads them,
    // so a rate such as 24000/1001 does not drift between the parent and its workers.
    std::snprintf(fps, sizeof fps, "%.17g", scene.fps);
    // "-o -" and "--background -" make the worker's read_render_request set frames_out and
    // frames_in. For frames 1001 to 1048 at 24 fps the last value is "1001-1048@24".
    a.insert(a.end(), {"-o", "-", "--frames", range, "--module", module, "--jobs", "1", "--worker", "--size",
                       std::to_string(info.width) + "x" + std::to_string(info.height), "--background", "-",
                       "--video-span", range + "@" + fps});
    if (o.hud_only) a.push_back("--hud-only");
    if (o.outline) a.insert(a.end(), {"--outline", *o.outline});
    if (o.quiet) a.push_back("--quiet");
    a.insert(a.end(), {"--stream-worker", std::to_string(k)});
    return a;
}

}  // namespace

bool is_video_output(const RenderOptions &options) { return options.output != "-" && is_video_name(options.output); }

// Also true for options that only suit a video, even when no video is involved, so that they reach
// run_video_command, whose first checks refuse them with a message.
bool is_video_render(const RenderOptions &options, const Scene &scene) {
    return is_video_output(options) || !video_background(scene).empty() || !options.from.empty() ||
           !options.to.empty() || !options.codec.empty() || !options.codec_options.empty() || options.keep_partial;
}

double parse_video_time(const std::string &option, const std::string &text) {
    const auto bad = [&] {
        return UsageError(option + " " + text + ": expected a time in seconds, M:SS or H:MM:SS (such as 12.5 or 1:02.5)");
    };
    double total = 0;
    std::size_t pos = 0;
    int parts = 0;
    while (true) {
        const std::size_t colon = text.find(':', pos);
        const std::string part = text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        // Leaves strtod nothing but digits and dots, so signs, exponents, hexadecimal, "inf" and
        // leading spaces, which it would accept, are refused. An empty part comes from "", ":5" or
        // "5:".
        if (part.empty() || part.find_first_not_of("0123456789.") != std::string::npos) throw bad();
        const bool last = colon == std::string::npos;
        if (!last && part.find('.') != std::string::npos) throw bad();
        char *end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        // strtod stops at the second dot of "1.2.3" and converts nothing in ".", and a very long
        // row of digits becomes infinite.
        if (*end != '\0' || !std::isfinite(v)) throw bad();
        // The first part may be larger, so "90:00" is 5400 seconds; later ones stay below 60.
        if (parts > 0 && v >= 60) throw bad();
        // Each further part multiplies what came before by 60: "1:02.5" gives 1, then 1 * 60 + 2.5
        // = 62.5.
        total = total * 60 + v;
        if (++parts > 3) throw bad();
        if (last) break;
        pos = colon + 1;
    }
    return total;
}

// Takes plan by non-const reference because the scene in it gets the video's rate. The checks of
// the options come before anything is opened, so a refused command leaves existing files as they
// were.
int run_video_command(const RenderRequest &request, RenderPlan &plan, std::ostream &err) {
    const RenderOptions &options = request.options;
    Scene &scene = plan.scene;
    const FrameRange range = plan.range;
    const std::string input_path = video_background(scene);
    const bool video_out = is_video_output(options);
    try {
        if (input_path.empty() && !video_out)
            throw UsageError(std::string(!options.from.empty() || !options.to.empty() ? "--from and --to cut a video background"
                                                                                   : "--codec, --codec-options and --keep-partial are for a video output") +
                             "; this render reads no video and writes none (video files: .mp4, .mkv, .mov, ...)");
        if (input_path.empty() && (!options.from.empty() || !options.to.empty()))
            throw UsageError("--from and --to cut a video background; this render reads none (use --frames)");
        if (!video_out && (!options.codec.empty() || !options.codec_options.empty() || options.keep_partial))
            throw UsageError("--codec, --codec-options and --keep-partial are for a video output; -o " + options.output +
                             " is not one (.mp4, .mkv, .mov, ...)");
        // The commit at the end would put the new video in place of the one being read.
        if (!input_path.empty() && video_out && same_file(input_path, options.output))
            throw UsageError("-o " + options.output + " is the background video itself; write to another file");
    } catch (const UsageError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    }

    // The video library, the input and its rate.
    const hudvideo::Api *video = nullptr;
    std::unique_ptr<hudvideo::Input> input;
    hudvideo::InputOptions span;
    try {
        video = &video_library();
        if (!input_path.empty()) {
            const double fps_guess = scene.fps;
            // Opened whole first, since video_span needs the video's rate to turn --frames into
            // seconds. It is opened again only if the span has a start after 0 or a finite end.
            input = video->open_input(input_path, {});
            const double fps = scene.fps_given ? scene.fps : input->info().fps;
            (void)fps_guess;
            span = video_span(request, scene, range, fps);
            if (span.from > 0 || std::isfinite(span.to)) input = video->open_input(input_path, span);
            scene.fps = fps;
        }
    } catch (const VideoFailure &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const UsageError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    }

    // Frame-sized buffers go back to the heap, not the system, and are reused.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const long total = input ? estimated_frames(input->info(), span) : range.count();
    RenderConsole console(total, Progress::wanted(options.quiet), err);
    LoadedFilters filters;
    if (const int status = load_filters(request, scene, console, filters, err)) return status;

    // Where the frames go: a video under a temporary name, or image files.
    std::optional<PendingFile> pending;
    // Declared after pending and input and so destroyed before them: the encoder was given
    // pending's descriptor and a pointer to the input.
    std::unique_ptr<hudvideo::Output> output;
    std::optional<PatternSink> sink;
    std::optional<BackgroundSource> background;
    std::optional<RawFrameReader> frames_in;
    std::optional<RawFrameWriter> frames_out;
    // Without a video input exactly one of frames_in and background is set; with one, neither is,
    // and job.background must not be called.
    if (!input && request.frames_in) frames_in.emplace(0, scene.width(), scene.height());
    else if (!input) background.emplace(scene);
    try {
        if (video_out) {
            OutputTemporaries::of_file(options.output).remove_stale();
            hudvideo::OutputOptions o;
            o.path = options.output;
            o.codec = options.codec;
            o.codec_options = options.codec_options;
            o.fps = scene.fps;
            if (!input) {
                // With a video input the size is not set here and open_output gets the input
                // itself. Otherwise image backgrounds without a set size decide it by their frame
                // at range.first. The frames_in test comes first because background is empty when
                // raw frames are read.
                std::tie(o.width, o.height) = !frames_in && scene.background.kind == Background::Images && !scene.size
                                                  ? background->size(range.first)
                                                  : std::pair<int, int>{scene.width(), scene.height()};
            }
            const std::filesystem::path parent = std::filesystem::path(options.output).parent_path();
            if (!parent.empty()) std::filesystem::create_directories(parent);
            pending.emplace(options.output);
            o.fd = pending->fd();
            output = video->open_output(o, input.get());
            if (options.verbose) console.say("hud: " + options.output + ": " + output->summary());
        } else if (options.output == "-") {
            frames_out.emplace(1);
        } else {
            sink.emplace(*plan.pattern);
        }
    } catch (const VideoFailure &e) {
        err << "hud: " << e.what() << "\n";
        return e.kind() == VideoFailure::Output ? kExitRenderFailure : kExitUsage;
    } catch (const ImageError &e) {
        err << "hud: background " << e.what() << "\n";
        return kExitRenderFailure;
    } catch (const std::exception &e) {
        err << "hud: " << e.what() << "\n";
        return kExitRenderFailure;
    }
    // The decoder's start (its threads, the frames its pipeline holds)
    // beside the scan of the frame times and the workers' start.
    if (input) input->start_decoding();
    if (options.verbose && input)
        console.say("hud: " + input_path + ": " + input->info().codec + " " + input->info().pixel_format + " " +
                    std::to_string(input->info().width) + "x" + std::to_string(input->info().height) + ", read as " +
                    input->info().colour);

    // After Ctrl-C the frames under way are finished, and with
    // --keep-partial the encoder's frames flushed and the index written:
    // seconds at 2160p, so the render is given longer than a frame's grace.
    install_interrupt_handlers(std::chrono::milliseconds(options.keep_partial ? 30000 : 5000));
    // Holds plain pointers and lambdas that refer to this function's locals, so it must not be
    // used after the function returns.
    VideoJob job;
    job.renderer = &*filters.renderer;
    job.outlines = filters.outlines ? &*filters.outlines : nullptr;
    job.input = input.get();
    job.background = [&](int n, Frame &into) {
        if (frames_in) return frames_in->read_required(into, n);
        try {
            background->frame(n, into);
        } catch (const ImageError &e) {
            throw RenderError(std::string("background ") + e.what());
        }
    };
    job.range = range;
    job.first_frame = scene.first_frame;
    job.fps = scene.fps;
    job.output = output.get();
    // Has no writer unless the frames go to standard output. With a video output job.sink still
    // points here, so the frames have to go to job.output.
    RawSink raw(frames_out ? &*frames_out : nullptr);
    job.sink = sink ? static_cast<FrameSink *>(&*sink) : &raw;
    job.stop = [] { return interrupt_signal() != 0; };
    job.frame_done = [&console] { console.frame_done(); };

    // A video cut short is finished (a playable file) and kept only when
    // asked for; else nothing has the output's name.
    const auto keep_partial = [&] {
        if (!options.keep_partial || !output) return;
        try {
            // If finish throws, commit is skipped and the unfinished file does not get the
            // output's name. pending is set whenever output is, so the test of output above covers
            // both.
            output->finish();
            pending->commit();
            console.say("hud: " + options.output + ": the frames done so far kept (--keep-partial)");
        } catch (const std::exception &e) {
            console.say("hud: " + std::string(e.what()) + "; nothing kept");
        }
    };
    VideoRenderResult result;
    try {
        const WorkerSetup workers = input && output ? plan_workers(options, scene, *input) : WorkerSetup{};
        if (workers.jobs > 1) {
            if (options.verbose) console.say("hud: " + std::to_string(workers.jobs) + " workers");
            console.set_label(std::to_string(workers.jobs) + " workers");
            // Each worker loads its own module, and starts anew by exec:
            // this process has the codecs open, and their idle threads and
            // locks do not survive a fork (under the address checker forked
            // workers hung before their first frame).
            filters.unload();
            set_worker_entry(nullptr);
            StreamPlan stream;
            stream.range = workers.range;
            stream.jobs = workers.jobs;
            // The same width and height that video_worker_argv passes as --size: parent and
            // workers must agree on the bytes of a raw frame.
            stream.width = input->info().width;
            stream.height = input->info().height;
            stream.worker_argv = [&](int k) { return video_worker_argv(request, scene, workers, input->info(), k); };
            result = run_video_through_workers(job, stream, workers.times, console);
        } else {
            result = run_video_render(job);
        }
    } catch (const VideoFailure &e) {
        // BadOption: the encoder, opened while the first frames were made,
        // refused the options given; nothing was encoded, nothing is kept.
        console.finish();
        console.say("hud: " + std::string(e.what()));
        if (e.kind() == VideoFailure::BadOption) return kExitUsage;
        keep_partial();
        return kExitRenderFailure;
    } catch (const std::exception &e) {
        console.finish();
        console.say("hud: " + std::string(e.what()));
        keep_partial();
        return kExitRenderFailure;
    }
    console.finish();
    if (result.failed) {
        keep_partial();
        return kExitRenderFailure;
    }
    if (result.stopped) {
        console.say("hud: interrupted by signal " + std::to_string(interrupt_signal()) +
                    (options.keep_partial ? "" : "; " + options.output + " was not written (--keep-partial keeps the frames done)"));
        keep_partial();
        return kExitRenderFailure;
    }
    const long long damaged = input ? input->damaged_frames() : 0;
    // Checked before finish and commit, so that a span without frames, say --from after the
    // video's end, does not leave an empty video. If frames were damaged, the first damage is
    // given as the reason instead of the span.
    if (input && result.frames == 0) {
        err << "hud: " << input_path << ": "
            << (damaged ? input->first_damage() : std::string("no frames in the span given"))
            << "; nothing was written\n";
        return kExitUsage;
    }
    try {
        if (output) {
            // The encoder has to finish the file before commit gives it its name. For image files
            // and raw frames output is null and there is nothing to commit.
            output->finish();
            pending->commit();
        }
    } catch (const std::exception &e) {
        console.say("hud: " + std::string(e.what()));
        return kExitRenderFailure;
    }
    // The output is already in place here: damaged input frames leave a finished file but a
    // failing exit status, so a caller must not take that status to mean that nothing was written.
    if (damaged) {
        console.say("hud: " + input_path + ": " + input->first_damage() + "; " + std::to_string(damaged) +
                    (damaged == 1 ? " frame" : " frames") + " damaged or lost in all, the others stamped into " +
                    options.output);
        return kExitRenderFailure;
    }
    return kExitOk;
}

}  // namespace standin
