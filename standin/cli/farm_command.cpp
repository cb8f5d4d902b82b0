#include "standin/cli/farm_command.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "standin/cli/cli_values.h"
#include "standin/farm/chunk_plan.h"
#include "standin/farm/farm_error.h"
#include "standin/farm/follow_array.h"
#include "standin/farm/job_script.h"
#include "standin/farm/run_program.h"
#include "standin/farm/sbatch_options.h"
#include "standin/farm/slurm_client.h"
#include "standin/frames/atomic_file.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"
#include "standin/scene/builtin_demo.h"

namespace standin {

namespace {

const char *kFarmFooter = R"(
Each task is `hud render SCENE -o OUTPUT --frames A-B --jobs $SLURM_CPUS_PER_TASK` of one chunk,
through this hud and module (absolute paths, checked before anything is submitted). The chunks
add up to the frames of one render, byte for byte.

--engine slurm (the default when sbatch is on the PATH) submits one job array, one task a chunk.
Its job script is written beside the frames (out/f.%04d.png: out/f.farm.sh), each task's log as
out/f.farm-JOB_TASK.log; --dry-run prints the script and submits nothing. The scene, its images,
hud, the module and the output folder must be in a folder every node reaches under the same path.
--sbatch passes further options (--sbatch "--partition=gpu --time=1:00:00"); -c/--cpus-per-task
sets each task's cores and worker processes (default 1). --wait follows the tasks, a line for
each change, and exits 0 only when every frame is there, else 1 listing each failed chunk with
its log and exit code. --resume renders only the frames missing (a frame is there when its final
name is: frames are renamed into place whole), so a run cut off anywhere completes with one more
command and no frame rendered twice.

--engine print writes one line A-B a chunk, for GNU parallel, xargs -P or another queue:
  hud farm shot.json -o out/f.%04d.png --engine print |
    parallel hud render shot.json -o out/f.%04d.png --frames {} --jobs 1

--chunk N: frames a task (default: the frames spread over the farm's cores, 10 or more a task).

Exit status: 0 submitted (with --wait: every frame is there), 1 a failed task or missing frames
after --wait, 2 a usage or scene error, or no scheduler to submit to (nothing submitted).)";

bool plain_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

// A path of the command line relative to the working folder, made absolute
// for the nodes. A pattern's `%` keeps its meaning: one in the working
// folder's name is doubled.
std::string absolute_path(const std::string &path, bool pattern) {
    if (!path.empty() && path[0] == '/') return std::filesystem::path(path).lexically_normal().string();
    std::string cwd = std::filesystem::current_path().string();
    if (pattern) {
        std::string escaped;
        for (char c : cwd) escaped += c == '%' ? std::string("%%") : std::string(1, c);
        cwd = escaped;
    }
    return (std::filesystem::path(cwd) / path).lexically_normal().string();
}

// The render options as each task gets them: every path absolute.
RenderOptions absolute_render_options(const RenderOptions &given) {
    RenderOptions r = given;
    if (!r.scene.empty()) r.scene = absolute_path(r.scene, false);
    r.output = absolute_path(r.output, true);
    r.module = absolute_path(r.module.empty() ? default_module_path() : r.module, false);
    if (!r.background.empty() && parse_background(r.background).kind == BackgroundChoice::Images)
        r.background = absolute_path(r.background, true);
    return r;
}

void check_options(const FarmOptions &o) {
    if (o.render.output == "-")
        throw UsageError("-o -: a farm's tasks run apart, on several machines, and each writes its own frames; "
                         "one pipe cannot take them in order. Give a file pattern such as out/frame.%04d.png");
    if (o.render.background == "-")
        throw UsageError("--background -: a farm's tasks cannot share standard input; give the frames as images, "
                         "such as --background plates/shot.%04d.exr");
    if (o.chunk != -1 && o.chunk < 1)
        throw UsageError("--chunk " + std::to_string(o.chunk) + ": give the frames each task renders, 1 or more");
    if (o.engine == "print") {
        for (const auto &[given, name] : {std::pair{o.wait, "--wait"}, std::pair{o.dry_run, "--dry-run"},
                                          std::pair{!o.sbatch.empty(), "--sbatch"}})
            if (given)
                throw UsageError(std::string(name) + " is for --engine slurm; --engine print only lists the chunks");
    }
}

// "slurm" or "print": as given, else slurm when sbatch is there.
std::string choose_engine(const FarmOptions &o, std::ostream &err) {
    const bool slurm_asked = o.engine == "slurm" || o.wait || o.dry_run || !o.sbatch.empty();
    if (o.engine == "print") return "print";
    if (find_program("sbatch").empty()) {
        if (!slurm_asked) {
            if (!o.render.quiet)
                err << "hud farm: sbatch is not on the PATH, so the chunks are listed (--engine print); "
                       "install slurm-client to submit them to Slurm\n";
            return "print";
        }
        throw FarmError("sbatch is not on the PATH, so nothing can be submitted to Slurm; install slurm-client "
                        "(and set SLURM_CONF when the cluster's slurm.conf is not /etc/slurm/slurm.conf), "
                        "or list the chunks with --engine print");
    }
    if (find_program("scontrol").empty())
        throw FarmError("scontrol is not on the PATH beside sbatch; install slurm-client");
    return "slurm";
}

// Loads the module and makes the scene's filters, as each task will: a scene
// or module error is reported here, before anything is submitted.
void check_filters(const Scene &scene, const std::string &module_path) {
    Services services;
    const std::shared_ptr<Module> module = Module::open(module_path);
    Renderer renderer(scene, module, services);
}

// Every background image of the range is there: a plate missing here would
// fail its task on every node.
void check_background(const Scene &scene, FrameRange range) {
    if (scene.background.kind != Background::Images) return;
    const FramePattern plates(scene.background.images_path);
    for (long n = range.first; n <= range.last; ++n) {
        const std::string file = plates.name(static_cast<int>(n));
        if (!std::filesystem::is_regular_file(file))
            throw FarmError("background image " + file + " (frame " + std::to_string(n) +
                            ") is not there; render the plates first, or give the frames that have them with --frames");
        if (!plates.has_field()) return;
    }
}

void check_hud(const std::string &hud) {
    if (hud.empty() || hud[0] != '/' || ::access(hud.c_str(), X_OK) != 0)
        throw FarmError("the hud command " + (hud.empty() ? std::string("(unknown)") : hud) +
                        " that the tasks would run cannot be found; run hud farm through the hud it should use");
}

// The partition the tasks go to, checked to exist: the one of --sbatch, else
// $SBATCH_PARTITION, else the cluster's default.
std::vector<Partition> chosen_partitions(const SlurmClient &slurm, const SbatchOptions &sb) {
    const std::vector<Partition> all = slurm.partitions();
    std::vector<std::string> names = sb.partitions;
    if (names.empty()) {
        if (const char *env = std::getenv("SBATCH_PARTITION"); env && *env) names.push_back(env);
    }
    std::string known;
    for (const Partition &p : all) known += (known.empty() ? "" : ", ") + p.name + (p.is_default ? " (default)" : "");
    std::vector<Partition> chosen;
    if (names.empty()) {
        for (const Partition &p : all)
            if (p.is_default) chosen.push_back(p);
        if (chosen.empty())
            throw FarmError("the cluster has no default partition; name one with --sbatch --partition=NAME (its "
                            "partitions: " + (known.empty() ? std::string("none") : known) + ")");
        return chosen;
    }
    for (const std::string &n : names) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const Partition &p) { return p.name == n; });
        if (it == all.end())
            throw FarmError("--sbatch: the partition " + n + " does not exist on this cluster; its partitions are " +
                            (known.empty() ? std::string("none") : known));
        chosen.push_back(*it);
    }
    return chosen;
}

std::string job_name_for(const std::string &scene) {
    std::string stem = scene.empty() ? "demo" : std::filesystem::path(scene).stem().string();
    std::string name = "hud-";
    for (char c : stem) name += plain_name_char(c) ? c : '_';
    return name;
}

long frames_there(const FramePattern &pattern, FrameRange range) {
    long n = 0;
    for (long f = range.first; f <= range.last; ++f) n += frame_exists(pattern, static_cast<int>(f)) ? 1 : 0;
    return n;
}

std::string last_line_of(const std::string &path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    if (last.size() > 300) last = last.substr(0, 300) + "...";
    return last;
}

std::string how_it_ended(const TaskState &t) {
    if (t.state.empty()) return "its end is unknown (the controller's records of the job are gone)";
    if (t.state == "COMPLETED") return "COMPLETED, yet frames of it are missing";
    if (t.state == "CANCELLED") return "CANCELLED";
    if (t.state == "TIMEOUT") return "TIMEOUT: its time limit was reached";
    if (t.signal != 0) return t.state + ", killed by signal " + std::to_string(t.signal);
    return t.state + ", exit code " + std::to_string(t.exit_code);
}

struct Farm {
    FarmOptions options;
    RenderOptions render;       // with absolute paths
    std::string scene_name;
    std::optional<RenderRequest> request;
    std::vector<FrameRange> tasks;
    std::string engine;
    SbatchOptions sbatch;
    SlurmClient slurm;
    std::optional<FarmFiles> files;

    const FramePattern &pattern() const { return *request->pattern; }
    FrameRange range() const { return request->range; }
};

// Every check and the chunks, before anything is submitted.
void plan(Farm &f, std::ostream &err) {
    check_options(f.options);
    f.engine = choose_engine(f.options, err);
    f.render = absolute_render_options(f.options.render);
    f.request.emplace(read_render_request(f.render));
    check_filters(f.request->scene, f.render.module);
    check_background(f.request->scene, f.range());
    long slots = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    if (f.engine == "slurm") {
        check_hud(f.options.hud_program);
        f.sbatch = parse_sbatch_options(f.options.sbatch);
        const int cpus = f.sbatch.cpus_per_task > 0 ? f.sbatch.cpus_per_task : 1;
        long cpus_there = 0;
        for (const Partition &p : chosen_partitions(f.slurm, f.sbatch)) cpus_there += p.cpus;
        slots = std::max(1L, cpus_there / cpus);
        f.files = farm_files(f.pattern());
    }
    const FrameRange range = f.range();
    const int chunk = f.options.chunk > 0 ? f.options.chunk : default_chunk(static_cast<long>(range.last) - range.first + 1, slots);
    f.tasks = f.options.resume
                  ? missing_runs(range, chunk, [&](int n) { return frame_exists(f.pattern(), n); })
                  : chunks_of(range, chunk);
}

JobScript job_script(const Farm &f) {
    JobScript job;
    job.hud = f.options.hud_program;
    job.module = f.render.module;
    job.scene = f.render.scene;
    job.output = f.render.output;
    job.render_options = passed_on_options(f.render);
    job.tasks = f.tasks;
    job.cpus_per_task = f.sbatch.cpus_per_task > 0 ? 0 : 1;
    job.sbatch_options = f.sbatch.words;
    job.job_name = job_name_for(f.render.scene);
    job.files = *f.files;
    return job;
}

// "frames 0-119", or when resuming "the 15 missing frames of 0-119".
std::string frames_of_tasks(const Farm &f) {
    if (!f.options.resume) return "frames " + range_text(f.range());
    long missing = 0;
    for (const FrameRange &t : f.tasks) missing += t.count();
    return "the " + std::to_string(missing) + " missing frame" + (missing == 1 ? "" : "s") + " of " + range_text(f.range());
}

std::string submit(const Farm &f, const std::string &script_text, std::ostream &err) {
    std::filesystem::create_directories(f.files->folder);
    write_file_atomically(f.files->script(), script_text);
    const std::string job = f.slurm.submit(f.files->script());
    if (!f.render.quiet)
        err << "hud farm: submitted job " << job << ": " << f.tasks.size() << " task" << (f.tasks.size() == 1 ? "" : "s")
            << " for " << frames_of_tasks(f) << " of " << f.scene_name << "; job script "
            << f.files->script() << ", logs " << f.files->log(job, "N") << "\n";
    return job;
}

// Follows the job to its end and says how it went: 0 when every frame of the
// range is there, else 1 with each failed chunk.
int wait_for(const Farm &f, const std::string &job, std::ostream &err) {
    const FrameRange range = f.range();
    const long total = static_cast<long>(range.last) - range.first + 1;
    const FollowResult r = follow_array(
        f.slurm, job, static_cast<int>(f.tasks.size()), total, [&] { return frames_there(f.pattern(), range); },
        [&](const FarmCounts &c) {
            if (!f.render.quiet) err << "hud farm: " << progress_line(job, c) << "\n" << std::flush;
        });
    if (r.lost) {
        err << "hud farm: lost touch with Slurm while following job " << job << ": " << r.problem
            << "; its tasks may still run: check squeue -j " << job
            << ", and when they have ended run the same command with --resume to render what is missing\n";
        return kExitRenderFailure;
    }
    const long there = frames_there(f.pattern(), range);
    if (there == total) {
        if (!f.render.quiet)
            err << "hud farm: job " << job << " done: all " << total << " frames of " << range_text(range) << " are there\n";
        return kExitOk;
    }
    err << "hud farm: job " << job << " ended with " << total - there << " of " << total << " frames of "
        << range_text(range) << " missing; the chunks that failed:\n";
    for (std::size_t k = 0; k < f.tasks.size(); ++k) {
        if (frames_there(f.pattern(), f.tasks[k]) == f.tasks[k].count()) continue;
        const std::string log = f.files->log(job, std::to_string(k));
        const std::string said = last_line_of(log);
        err << "hud farm:   frames " << range_text(f.tasks[k]) << " (task " << k << "): " << how_it_ended(r.tasks[k])
            << "; log " << log << (said.empty() ? "" : ": " + said) << "\n";
    }
    err << "hud farm: remove the cause, then run the same command with --resume: it renders only the missing frames\n";
    return kExitRenderFailure;
}

int run(Farm &f, std::ostream &out, std::ostream &err) {
    plan(f, err);
    if (f.tasks.empty()) {
        if (!f.render.quiet)
            err << "hud farm: every frame of " << range_text(f.range()) << " is there already; nothing to render\n";
        return kExitOk;
    }
    if (f.engine == "print") {
        for (const FrameRange &t : f.tasks) out << range_text(t) << "\n";
        return kExitOk;
    }
    const std::string script = job_script_text(job_script(f));
    if (f.options.dry_run) {
        out << script;
        return kExitOk;
    }
    const std::string job = submit(f, script, err);
    return f.options.wait ? wait_for(f, job, err) : kExitOk;
}

}  // namespace

CLI::App *add_farm_command(CLI::App &app, FarmOptions &o) {
    CLI::App *cmd = app.add_subcommand("farm", "render a scene's frames on a farm: Slurm job arrays, or chunks for any queue");
    cmd->add_option("SCENE", o.render.scene, "the scene file (JSON); none: the built-in demo");
    cmd->add_option("-o,--output", o.render.output, "output file pattern with one frame field (default: hud-out/frame.%04d.png)")
        ->capture_default_str()
        ->option_text("OUTPUT");
    cmd->add_option("--chunk", o.chunk, "frames each task renders (default: from the frames and the farm's size)")
        ->option_text("N");
    cmd->add_option("--frames", o.render.frames, "frames A-B of the scene's range (or one frame A)")->option_text("A-B");
    cmd->add_option("--size", o.render.size, "frame size for backgrounds without one of their own")->option_text("WxH");
    cmd->add_option("--background", o.render.background, "a colour, an image pattern or sky")->option_text("SRC");
    cmd->add_option("--module", o.render.module, "the module file (default: ovra_hud.p beside hud)")->option_text("FILE");
    cmd->add_flag("--hud-only", o.render.hud_only, "transparent black background, HUD to Alpha on: a layer to composite");
    cmd->add_flag("-q,--quiet", o.render.quiet, "print nothing but errors");
    cmd->add_option("--engine", o.engine, "slurm (the default when sbatch is on the PATH) or print (a line A-B a chunk)")
        ->check(CLI::IsMember({"slurm", "print"}))
        ->option_text("ENGINE");
    cmd->add_option("--sbatch", o.sbatch, "further sbatch options, such as \"--partition=gpu --time=1:00:00\"")
        ->option_text("\"OPTIONS\"");
    cmd->add_flag("--dry-run", o.dry_run, "print the job script, submit nothing");
    cmd->add_flag("--wait", o.wait, "follow the tasks to their end; exit 0 only when every frame is there");
    cmd->add_flag("--resume", o.resume, "render only the frames that are missing, in the chunks that lack them");
    cmd->footer(kFarmFooter);
    return cmd;
}

int run_farm(const FarmOptions &options, std::ostream &out, std::ostream &err) {
    Farm f;
    f.options = options;
    f.scene_name = options.render.scene.empty() ? std::string(kBuiltinDemoName) : options.render.scene;
    const auto fail = [&](const std::exception &e, int status) {
        err << "hud farm: " << e.what() << "\n";
        return status;
    };
    try {
        return run(f, out, err);
    } catch (const UsageError &e) {
        return fail(e, kExitUsage);
    } catch (const ValueError &e) {
        return fail(e, kExitUsage);
    } catch (const SceneError &e) {
        return fail(e, kExitUsage);
    } catch (const LoadError &e) {
        return fail(e, kExitUsage);
    } catch (const FarmError &e) {
        return fail(e, kExitUsage);
    } catch (const FilterError &e) {
        return fail(e, kExitRenderFailure);
    } catch (const FileError &e) {
        return fail(e, kExitRenderFailure);
    } catch (const std::filesystem::filesystem_error &e) {
        return fail(e, kExitRenderFailure);
    }
}

}  // namespace standin
