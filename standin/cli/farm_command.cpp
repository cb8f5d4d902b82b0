/*
 * Turns one render command into tasks of consecutive frames and either submits them to Slurm as
 * job arrays or prints them as lines A-B. add_farm_command records the words of the command line;
 * run_farm copies them into a Farm, which plan fills step by step, submit completes with job
 * numbers and wait_for reads. The checks of the scene, module, plates and partition come before
 * submit writes the script or calls sbatch. Errors travel up as exceptions to run_farm, which
 * turns them into a message and an exit status. Chunks and the dry run's script go to out; remarks
 * and progress go to err.
 */
#include "standin/cli/farm_command.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>

#include "standin/cli/cli_values.h"
#include "standin/cli/render_plan.h"
#include "standin/cli/render_request.h"
#include "standin/farm/chunk_plan.h"
#include "standin/farm/farm_error.h"
#include "standin/farm/follow_array.h"
#include "standin/farm/job_script.h"
#include "standin/farm/run_program.h"
#include "standin/farm/sbatch_options.h"
#include "standin/farm/slurm_client.h"
#include "standin/frames/atomic_file.h"
#include "standin/frames/image_io.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"
#include "standin/scene/builtin_demo.h"

namespace standin {

namespace {

// Shown as it stands at the end of the command's help. The exit statuses it promises come from
// run, wait_for and the handlers of run_farm, and the refusals from check_options and plan_tasks,
// so a change there needs one here.
const char *kFarmFooter = R"(
Each task is `hud render SCENE -o OUTPUT --frames A-B --jobs $SLURM_CPUS_PER_TASK` of one chunk,
through this hud and module (absolute paths, checked before anything is submitted). The chunks
add up to the frames of one render, byte for byte.

--engine slurm (the default when sbatch is on the PATH) submits one job array, one task a chunk.
Its job script is written beside the frames (out/f.%04d.png: out/f.farm.sh), each task's log as
out/f.farm-JOB_TASK.log; --dry-run prints the script and submits nothing. The scene, its images,
hud, the module and the output folder must be in a folder every node reaches under the same path.
--sbatch passes further options (--sbatch "--partition=gpu --time=1:00:00"); -c/--cpus-per-task
sets each task's cores and worker processes (default 1); --array, --output, --error, --wait,
--wrap and --parsable are hud farm's own, refused in any spelling. More chunks than the
cluster's arrays hold (MaxArraySize) go as several arrays; more than it holds jobs (MaxJobCount)
are refused. --wait follows the tasks, a line for each change, and exits 0 only when every task
succeeded and every frame is there, else 1 listing each failed task with its log and exit code.
--resume renders only the frames missing (a frame is there when its final name is: frames are
renamed into place whole), so a run cut off anywhere completes with one more command and no
frame rendered twice.

--engine print writes one line A-B a chunk, for GNU parallel, xargs -P or another queue:
  hud farm shot.json -o out/f.%04d.png --engine print |
    parallel hud render shot.json -o out/f.%04d.png --frames {} --jobs 1

--chunk N: frames a task (default: the frames spread over the farm's cores, 10 or more a task).

Exit status: 0 submitted (with --wait: every task succeeded and every frame is there), 1 a failed
task or missing frames after --wait, 2 a usage or scene error, or no scheduler to submit to
(nothing submitted).)";

// The cast matters for names with bytes above 127: where char is signed they would be negative,
// and std::isalnum has no defined result for such values.
bool plain_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

// A path of the command line relative to the working folder, made absolute
// for the nodes. A pattern's `%` keeps its meaning: one in the working
// folder's name is doubled.
std::string absolute_path(const std::string &path, bool pattern) {
    // An absolute path is tidied as text alone: /a/x/../b becomes /a/b without a look at the disk.
    // Its `%` signs are left as the user wrote them, since in a pattern they are already the
    // user's own fields and escapes.
    if (!path.empty() && path[0] == '/') return std::filesystem::path(path).lexically_normal().string();
    std::string cwd = std::filesystem::current_path().string();
    if (pattern) {
        std::string escaped;
        // With the working folder /shots/50%cut, the pattern out/f.%04d.png becomes
        // /shots/50%%cut/out/f.%04d.png. Without the doubling, the folder's own % would be read as
        // the start of a frame field.
        for (char c : cwd) escaped += c == '%' ? std::string("%%") : std::string(1, c);
        cwd = escaped;
    }
    // An empty path yields the working folder itself, so callers for whom empty has a meaning of
    // its own must test for it first.
    return (std::filesystem::path(cwd) / path).lexically_normal().string();
}

// The render options as each task gets them: every path absolute.
RenderOptions absolute_render_options(const RenderOptions &given) {
    RenderOptions r = given;
    // Empty stands for the built-in demo and has to stay empty: made absolute it would name the
    // working folder.
    if (!r.scene.empty()) r.scene = absolute_path(r.scene, false);
    r.output = absolute_path(r.output, true);
    // The default module is settled here, once, so that the file check_filters opens is the very
    // one job_script hands to the tasks.
    r.module = absolute_path(r.module.empty() ? default_module_path() : r.module, false);
    // A background may also be a colour or a word such as sky, which a folder in front would
    // spoil; just the image patterns are paths.
    if (!r.background.empty() && parse_background(r.background).kind == BackgroundChoice::Images)
        r.background = absolute_path(r.background, true);
    return r;
}

// The frames a chunk, from --chunk: -1 when not given.
int chunk_of(const FarmOptions &o) {
    // The option is kept as text until here so that a bad value gets this command's own message.
    // Callers take -1 as leave to choose a size themselves, which no given value can produce,
    // since 0 and signs are refused.
    if (o.chunk.empty()) return -1;
    const auto bad = [&] {
        return UsageError("--chunk " + o.chunk + ": give the frames each task renders, a whole number from 1 to " +
                          std::to_string(std::numeric_limits<int>::max()) + ", such as --chunk 24");
    };
    // Digits alone rule out signs, blanks and fractions, which std::stoll would partly accept. The
    // limit of ten characters keeps std::stoll from overflowing: 9999999999 still fits a long long
    // and is then refused by the range test below, if int has 32 bits.
    if (o.chunk.find_first_not_of("0123456789") != std::string::npos || o.chunk.size() > 10) throw bad();
    const long long n = std::stoll(o.chunk);
    if (n < 1 || n > std::numeric_limits<int>::max()) throw bad();
    return static_cast<int>(n);
}

void check_options(const FarmOptions &o) {
    // A missing value is reported first because it leaves its option empty, which the later tests
    // and chunk_of would take for an option not given.
    if (!o.values_missing.empty()) throw UsageError(o.values_missing.front());
    // The parser lets unknown words through (allow_extras), so this is where they are refused. A
    // word of two or more characters starting with a dash counts as a mistyped option, anything
    // else, a lone dash included, as a second scene.
    if (!o.extras.empty()) {
        const std::string &w = o.extras.front();
        if (w.size() > 1 && w[0] == '-')
            throw UsageError(w + ": hud farm has no such option (hud farm --help lists them; options for sbatch go "
                             "in --sbatch \"...\")");
        throw UsageError(w + ": hud farm renders one scene, " + o.render.scene + "; give one scene file");
    }
    if (!o.engine.empty() && o.engine != "slurm" && o.engine != "print")
        throw UsageError("--engine " + o.engine + ": give slurm (a Slurm job array) or print (a line A-B a chunk, "
                         "for another queue)");
    if (o.render.output == "-")
        throw UsageError("-o -: a farm's tasks run apart, on several machines, and each writes its own frames; "
                         "one pipe cannot take them in order. Give a file pattern such as out/frame.%04d.png");
    if (o.render.background == "-")
        throw UsageError("--background -: a farm's tasks cannot share standard input; give the frames as images, "
                         "such as --background plates/shot.%04d.exr");
    // Called for its exception alone, the number being dropped: a bad --chunk is thus reported
    // before the scene is read or the cluster asked. plan calls it again for the value.
    chunk_of(o);
    // Tests the engine as typed. When print is merely fallen back on, choose_engine has already
    // made sure that none of these three options was given.
    if (o.engine == "print") {
        for (const auto &[given, name] : {std::pair{o.wait, "--wait"}, std::pair{o.dry_run, "--dry-run"},
                                          std::pair{!o.sbatch.empty(), "--sbatch"}})
            if (given)
                throw UsageError(std::string(name) + " is for --engine slurm; --engine print only lists the chunks");
    }
}

// "slurm" or "print": as given, else slurm when sbatch is there.
std::string choose_engine(const FarmOptions &o, std::ostream &err) {
    // An option that has a meaning for Slurm alone counts as asking for Slurm. Without this,
    // --wait on a machine with no sbatch would fall back to a list of chunks and exit 0 with
    // nothing rendered.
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
    // Demanded for --dry-run too, since plan asks the cluster for its partitions and limits in
    // that case as well.
    if (find_program("scontrol").empty())
        throw FarmError("scontrol is not on the PATH beside sbatch; install slurm-client");
    return "slurm";
}

// Loads the module and makes the scene's filters, as each task will: a scene
// or module error is reported here, before anything is submitted.
void check_filters(const Scene &scene, const std::string &module_path) {
    // The renderer is made for the sake of its constructor and renders nothing. Locals are
    // destroyed in reverse order, so it goes before the module and the services it was given; keep
    // the declarations in this order.
    Services services;
    const std::shared_ptr<Module> module = Module::open(module_path);
    Renderer renderer(scene, module, services);
}

// Every background image of the range is there: a plate missing here would
// fail its task on every node.
void check_background(const Scene &scene, FrameRange range) {
    if (scene.background.kind != Background::Images) return;
    const FramePattern plates(scene.background.images_path);
    // The counter is a long so that a range ending at the largest int can still step past its end
    // where long is the wider type; an int would overflow there and the loop would have no proper
    // end.
    for (long n = range.first; n <= range.last; ++n) {
        const std::string file = plates.name(static_cast<int>(n));
        if (!std::filesystem::is_regular_file(file))
            throw FarmError("background image " + file + " (frame " + std::to_string(n) +
                            ") is not there; render the plates first, or give the frames that have them with --frames");
        // A pattern without a frame field names the same file for every frame, so one look is
        // enough. The test stands after the file check so that this single image is checked too.
        if (!plates.has_field()) return;
    }
}

// The plates' colour space (--colorspace, or the first plate's own) is one
// the colour configuration here can show in sRGB, as the tasks' will have to.
void check_plates_colour(const Scene &scene, FrameRange range) {
    if (scene.background.kind != Background::Images) return;
    try {
        // Just the plate of the first frame is looked at. check_background has run before, so that
        // file was there a moment ago.
        check_colour_space(FramePattern(scene.background.images_path).name(range.first), scene.background.colorspace);
    } catch (const ColourSpaceError &e) {
        // Passed on as a FarmError, which run_farm reports with the status of a usage error, since
        // another --colorspace can cure it.
        throw FarmError(e.what());
    } catch (const ImageError &) {
        // The image library cannot be loaded: each task says so.
    }
}

// The job script names this program on other machines, where a relative name would depend on the
// task's own folder. The access test speaks for this machine and this user alone; that the nodes
// see the same path is the user's part, as the help says.
void check_hud(const std::string &hud) {
    if (hud.empty() || hud[0] != '/' || ::access(hud.c_str(), X_OK) != 0)
        throw FarmError("the hud command " + (hud.empty() ? std::string("(unknown)") : hud) +
                        " that the tasks would run cannot be found; run hud farm through the hud it should use");
}

// The partition the tasks go to, checked to exist: the one of --sbatch, else
// $SBATCH_PARTITION, else the cluster's default.
std::vector<Partition> chosen_partitions(const SlurmClient &slurm, const SbatchOptions &sb) {
    // More than one partition can come back, and plan adds up the cores of them all. A name is
    // compared exactly, capitals included, and the first unknown one ends the run with the list of
    // those that exist.
    const std::vector<Partition> all = slurm.partitions();
    std::vector<std::string> names = sb.partitions;
    if (names.empty()) {
        // A variable that is set but empty counts as not set, so the cluster's default is used
        // instead of a partition with no name.
        if (const char *env = std::getenv("SBATCH_PARTITION"); env && *env) names.push_back(env);
    }
    // Built up front for the two error messages below, in a form such as "cpu (default), gpu".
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

// Takes the file's name without folder and last extension: "shots/my shot.v2.json" gives
// "hud-my_shot.v2". Replacing the other characters keeps blanks and quotes out of the name that
// goes into the job script.
std::string job_name_for(const std::string &scene) {
    std::string stem = scene.empty() ? "demo" : std::filesystem::path(scene).stem().string();
    std::string name = "hud-";
    for (char c : stem) name += plain_name_char(c) ? c : '_';
    return name;
}

// Asks the disk afresh at each call, one look a frame, so the answer holds for that moment.
// wait_for relies on this for its progress lines, for the frames of a single task and for the
// final verdict.
long frames_there(const FramePattern &pattern, FrameRange range) {
    long n = 0;
    for (long f = range.first; f <= range.last; ++f) n += frame_exists(pattern, static_cast<int>(f)) ? 1 : 0;
    return n;
}

// A task's last words are the likeliest to say why it stopped. Lines of nothing but blanks are
// passed over, and a log that cannot be opened gives an empty string, which wait_for leaves out of
// its message.
std::string last_line_of(const std::string &path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    // Keeps a very long line from flooding the list of failures: 1000 characters become the first
    // 300 and three dots.
    if (last.size() > 300) last = last.substr(0, 300) + "...";
    return last;
}

// The order of the tests decides the wording. An empty state is settled first, as there is nothing
// else to report; cancelling and time limits come before the signal, so that the cause is named
// and not the signal that carried it out. FAILED with signal 9 reads "FAILED, killed by signal 9";
// with signal 0 and exit code 2, "FAILED, exit code 2".
std::string how_it_ended(const FollowedTask &followed) {
    const TaskState &t = followed.last;
    if (t.state.empty() && !followed.seen)
        return "it never ran: the controller's array held no such task";
    if (t.state.empty()) return "its end is unknown (the controller's records of the job are gone)";
    // wait_for has by then passed over the tasks that succeeded with all their frames there, so
    // for a planned task this state leaves missing frames as the complaint.
    if (t.state == "COMPLETED") return "COMPLETED, yet frames of it are missing";
    if (t.state == "CANCELLED") return "CANCELLED";
    if (t.state == "TIMEOUT") return "TIMEOUT: its time limit was reached";
    if (t.signal != 0) return t.state + ", killed by signal " + std::to_string(t.signal);
    return t.state + ", exit code " + std::to_string(t.exit_code);
}

// The state of one run, filled in the order plan works: engine, absolute options, render plan,
// then for Slurm the options, files, limits, tasks and arrays. A field is meaningful only once its
// step has run; files, limits, tasks and arrays stay unset or empty with the print engine.
struct Farm {
    FarmOptions options;
    RenderOptions render;       // with absolute paths
    std::string scene_name;
    std::optional<RenderPlan> render_plan;    // the scene, the frames and the output checked
    int chunk = 1;              // frames a chunk
    std::string engine;
    SbatchOptions sbatch;
    SlurmClient slurm;
    ClusterLimits limits;
    std::optional<FarmFiles> files;
    // With Slurm, the tasks, each a range of frames, and the arrays they go
    // in; the print engine keeps none, it makes each line as it prints it.
    std::vector<FrameRange> tasks;
    // Each entry is a window onto tasks: `first` is the place of its task 0 in that list, so task
    // i of an array is tasks[first + i]. The job number is empty until submit fills it in.
    std::vector<SubmittedArray> arrays;

    // This and range() read render_plan without a test, so they may be called only after plan has
    // filled it.
    const FramePattern &pattern() const { return *render_plan->pattern; }
    FrameRange range() const { return render_plan->range; }
};

// The tasks of a Slurm run, refused before any is made when there are more
// than the controller can hold, so that the plan's memory stays within
// what could be submitted; then cut into arrays of the cluster's size.
void plan_tasks(Farm &f) {
    const FrameRange range = f.range();
    const long most = f.limits.max_job_count;
    const auto too_many = [&](const std::string &count) {
        // Division rounded up: 1000 frames with room for 300 jobs need chunks of (1000 + 299) /
        // 300 = 4 frames, which makes 250 tasks.
        const long chunk_needed = (frame_count(range) + most - 1) / most;
        const std::string chunks = !f.options.chunk.empty() ? "--chunk " + std::to_string(f.chunk)
                                                        : "chunks of " + std::to_string(f.chunk) + " frames";
        return FarmError(chunks + ": " + count + " tasks, one a chunk" +
                         (f.options.resume ? " of missing frames" : "") +
                         ", are more than this cluster holds at once (MaxJobCount " + std::to_string(most) +
                         ", each task of an array counting as one job); give --chunk " +
                         std::to_string(std::max<long>(chunk_needed, f.chunk + 1)) +
                         " or more, or fewer frames with --frames");
    };
    // The number of chunks follows from the range by arithmetic, so an oversized plan is refused
    // before its list takes any memory.
    if (!f.options.resume) {
        const long count = chunk_count(range, f.chunk);
        if (count > most) throw too_many(std::to_string(count));
        f.tasks = chunks_of(range, f.chunk);
    } else {
        // How many runs of missing frames there are shows only by looking at the disk, so here the
        // tasks are counted as they are made. The callback returns false at the first one beyond
        // the limit, which leaves at most one task too many in the list, and the test after it
        // refuses the plan.
        for_each_missing_run(range, f.chunk, [&](int n) { return frame_exists(f.pattern(), n); },
                             [&](FrameRange run) {
                                 f.tasks.push_back(run);
                                 return static_cast<long>(f.tasks.size()) <= most;
                             });
        if (static_cast<long>(f.tasks.size()) > most) throw too_many("more than " + std::to_string(most));
    }
    // Array indices run from 0 to MaxArraySize - 1.
    const long per_array = std::max(1L, f.limits.max_array_size);
    const long count = static_cast<long>(f.tasks.size());
    // With 2500 tasks and room for 1000 in an array, this makes arrays starting at 0, 1000 and
    // 2000 with 1000, 1000 and 500 tasks. Without tasks, as when --resume finds nothing missing,
    // no array is made.
    for (long first = 0; first < count; first += per_array)
        f.arrays.push_back({"", first, static_cast<int>(std::min(per_array, count - first))});
}

// Every check and the chunks, before anything is submitted.
void plan(Farm &f, std::ostream &err) {
    // Has to come before the paths are made absolute: `-o -` is refused by its exact text, and
    // absolute_path would turn it into a file named - in the working folder.
    check_options(f.options);
    f.engine = choose_engine(f.options, err);
    f.render = absolute_render_options(f.options.render);
    // Reads the request from the absolute options, so that what is checked here is what the tasks
    // will be given. The checks after it use the scene and range this line provides.
    f.render_plan.emplace(plan_render(read_render_request(f.render)));
    check_filters(f.render_plan->scene, f.render.module);
    check_background(f.render_plan->scene, f.range());
    check_plates_colour(f.render_plan->scene, f.range());
    // Said where the user sees it, not only in each task's log.
    if (!f.render.quiet) {
        const std::string narrowed = narrowed_background_warning(*f.render_plan);
        if (!narrowed.empty()) err << "hud farm: warning: " << narrowed << "\n";
    }
    // How many tasks can run side by side, which default_chunk uses to size the chunks. The cores
    // of this machine serve for the print engine; sysconf gives -1 when it cannot tell, and that
    // becomes 1.
    long slots = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    if (f.engine == "slurm") {
        check_hud(f.options.hud_program);
        f.sbatch = parse_sbatch_options(f.options.sbatch);
        const int cpus = f.sbatch.cpus_per_task > 0 ? f.sbatch.cpus_per_task : 1;
        long cpus_there = 0;
        for (const Partition &p : chosen_partitions(f.slurm, f.sbatch)) cpus_there += p.cpus;
        // Partitions of 64 and 32 cores with 4 cores a task give 96 / 4 = 24 slots. Where one task
        // wants more cores than there are, the division gives 0 and the maximum lifts it to 1.
        slots = std::max(1L, cpus_there / cpus);
        f.files = farm_files(f.pattern());
    }
    const int given_chunk = chunk_of(f.options);
    // Must be settled before plan_tasks, which cuts the range by it. A --chunk from the user wins
    // over the computed size, whatever the number of slots.
    f.chunk = given_chunk > 0 ? given_chunk : default_chunk(frame_count(f.range()), slots);
    if (f.engine == "slurm") {
        f.limits = f.slurm.limits();
        plan_tasks(f);
    }
}

// Needs a finished Slurm plan: it reads files without a test, and these are set for that engine
// alone. The script carries the whole task list, and one script serves every array.
JobScript job_script(const Farm &f) {
    JobScript job;
    job.hud = f.options.hud_program;
    job.module = f.render.module;
    job.scene = f.render.scene;
    job.output = f.render.output;
    job.render_options = passed_on_options(f.render);
    job.tasks = f.tasks;
    job.array_size = f.limits.max_array_size;
    // 0 when --sbatch gave the number of cores itself, so that it is not stated twice; otherwise
    // 1, the same fallback plan used to work out the slots.
    job.cpus_per_task = f.sbatch.cpus_per_task > 0 ? 0 : 1;
    job.sbatch_options = f.sbatch.words;
    job.job_name = job_name_for(f.render.scene);
    job.files = *f.files;
    return job;
}

// "frames 0-119", or when resuming "the 15 missing frames of 0-119".
std::string frames_of_tasks(const Farm &f) {
    // When resuming, the tasks hold the missing frames and nothing else, so the sum of their
    // lengths is the number missing: tasks 3-5 and 9-9 give 4.
    if (!f.options.resume) return "frames " + range_text(f.range());
    long missing = 0;
    for (const FrameRange &t : f.tasks) missing += t.count();
    return "the " + std::to_string(missing) + " missing frame" + (missing == 1 ? "" : "s") + " of " + range_text(f.range());
}

// "job 4711", or "jobs 4711 to 4720" for several arrays.
std::string jobs_label(const Farm &f) {
    // Reads the first and last array, so there must be at least one and submit must have filled in
    // the job numbers. The label for several names the two ends alone; jobs of other users may
    // have numbers in between.
    if (f.arrays.size() == 1) return "job " + f.arrays.front().job;
    return "jobs " + f.arrays.front().job + " to " + f.arrays.back().job;
}

std::string tasks_text(long n) { return std::to_string(n) + " task" + (n == 1 ? "" : "s"); }

// Submits each array; false when sbatch refused one after others were
// submitted (said on err; those run on).
bool submit(Farm &f, const std::string &script_text, std::ostream &err) {
    // The folder comes first, since both the script and the logs of the tasks go into it.
    std::filesystem::create_directories(f.files->folder);
    write_file_atomically(f.files->script(), script_text);
    const bool several = f.arrays.size() > 1;
    for (std::size_t a = 0; a < f.arrays.size(); ++a) {
        SubmittedArray &array = f.arrays[a];
        try {
            // What hud farm owns is given on the command line too, where
            // sbatch's environment (SBATCH_ARRAY_INX, SBATCH_OUTPUT,
            // SBATCH_ERROR), which outweighs the script's #SBATCH lines,
            // cannot change it; each array's first range goes after the
            // script's name.
            const std::string log = f.files->log_pattern();
            // Every array counts its tasks from 0, and the argument after the script's name tells
            // the tasks where theirs begin in the list. An array of 500 tasks from task 1000 on
            // goes as --array=0-499 with the argument 1000.
            array.job = f.slurm.submit(f.files->script(),
                                       {"--array=0-" + std::to_string(array.tasks - 1), "--output=" + log, "--error=" + log},
                                       {std::to_string(array.first)});
        } catch (const FarmError &e) {
            // With the first array refused nothing is running, so the error goes up and ends the
            // command like the other errors found before submission. From the second on, jobs are
            // under way and the user has to hear which.
            if (a == 0) throw;
            std::string submitted;
            for (std::size_t b = 0; b < a; ++b) submitted += (b ? ", " : "") + f.arrays[b].job;
            err << "hud farm: " << e.what() << " (the array of tasks " << array.first << " to "
                << array.first + array.tasks - 1 << "); job" << (a > 1 ? "s " : " ") << submitted
                << (a > 1 ? " were" : " was") << " submitted and run" << (a > 1 ? "" : "s") << " on, rendering tasks 0 to "
                << array.first - 1 << ": once " << (a > 1 ? "they have" : "it has")
                << " ended (squeue), run the same command with --resume "
                << "to render the frames still missing\n";
            // Drops the arrays that have no job number, so that f.arrays lists just what was
            // submitted. run then returns at once, also with --wait, leaving the submitted jobs to
            // run on.
            f.arrays.resize(a);
            return false;
        }
    }
    if (!f.render.quiet) {
        err << "hud farm: submitted " << jobs_label(f);
        if (several)
            err << " (" << f.arrays.size() << " arrays, since this cluster's arrays hold at most "
                << f.limits.max_array_size << " tasks, its MaxArraySize)";
        err << ": " << tasks_text(static_cast<long>(f.tasks.size())) << " for " << frames_of_tasks(f) << " of "
            << f.scene_name << "; job script " << f.files->script() << ", logs "
            << f.files->log(several ? "JOB" : f.arrays.front().job, several ? "TASK" : "N") << "\n";
    }
    return true;
}

// Follows the jobs to their end and says how it went: 0 when every task
// succeeded and every frame of the range is there, else 1 with each task
// that failed.
int wait_for(const Farm &f, std::ostream &err) {
    const FrameRange range = f.range();
    const long total = frame_count(range);
    const std::string label = jobs_label(f);
    // Following is handed its three needs as functions: the state of a job's tasks, the number of
    // frames on disk, and a way to report progress. --quiet silences the last of these and leaves
    // the following itself unchanged.
    const FollowResult r = follow_arrays(
        [&](const std::string &job, std::string &problem) { return f.slurm.tasks(job, problem); }, f.arrays, total,
        [&] { return frames_there(f.pattern(), range); },
        [&](const FarmCounts &c) {
            if (!f.render.quiet) err << "hud farm: " << progress_line(label, c) << "\n" << std::flush;
        });
    // How the tasks ended is not known in this case, so none is listed as failed. The status is
    // still that of a failure, since 0 promises that every frame is there.
    if (r.lost) {
        err << "hud farm: lost touch with Slurm while following " << label << ": " << r.problem
            << "; its tasks may still run: check squeue -j " << f.arrays.front().job
            << (f.arrays.size() > 1 ? " and the jobs after it" : "")
            << ", and when they have ended run the same command with --resume to render what is missing\n";
        return kExitRenderFailure;
    }
    // Every task that did not succeed, and every planned one whose frames
    // are not all there.
    std::vector<std::string> failures;
    for (std::size_t a = 0; a < f.arrays.size(); ++a) {
        // The index is the task's number within its own array, so with several arrays the same
        // number occurs more than once and the message adds the job.
        for (const auto &[index, t] : r.arrays[a]) {
            const std::string where = "task " + std::to_string(index) +
                                      (f.arrays.size() > 1 ? " of job " + f.arrays[a].job : std::string());
            std::string line;
            if (t.planned) {
                // Turns an array's own index back into a place in the whole list: task 7 of the
                // array that starts at 1000 is f.tasks[1007]. This holds for planned tasks alone;
                // others have no entry there.
                const FrameRange frames = f.tasks[static_cast<std::size_t>(f.arrays[a].first + index)];
                // Success as Slurm reports it is not enough: a task whose frames are not all on
                // disk is listed as well.
                if (t.succeeded() && frames_there(f.pattern(), frames) == frame_count(frames)) continue;
                line = "frames " + range_text(frames) + " (" + where + "): " + how_it_ended(t);
            } else {
                if (t.succeeded()) continue;
                line = where + ", beyond the " + tasks_text(f.arrays[a].tasks) + " hud farm gave its array: " +
                       how_it_ended(t);
            }
            // A task that was not seen has no log to point at. For the others the last line of the
            // log is quoted, which often spares the user opening it.
            if (t.seen) {
                const std::string log = f.files->log(f.arrays[a].job, std::to_string(index));
                const std::string said = last_line_of(log);
                line += "; log " + log + (said.empty() ? "" : ": " + said);
            }
            failures.push_back(line);
        }
    }
    // Counted once more now that following has ended, since the frames and not the task states
    // decide whether the render is complete.
    const long there = frames_there(f.pattern(), range);
    if (there == total && failures.empty()) {
        if (!f.render.quiet)
            err << "hud farm: " << label << " done: all " << total << " frames of " << range_text(range) << " are there\n";
        return kExitOk;
    }
    // Frames can all be there though a task failed, for instance when they were left by an earlier
    // run or the task broke off after its last one. The status is still a failure, as 0 also
    // promises that every task succeeded.
    if (there == total)
        err << "hud farm: " << label << ": every frame of " << range_text(range) << " is there, but "
            << tasks_text(static_cast<long>(failures.size())) << " did not succeed:\n";
    else
        err << "hud farm: " << label << " ended with " << total - there << " of " << total << " frames of "
            << range_text(range) << " missing; the chunks that failed:\n";
    for (const std::string &line : failures) err << "hud farm:   " << line << "\n";
    err << "hud farm: remove the cause, then run the same command with --resume: it renders only the missing frames\n";
    return kExitRenderFailure;
}

// The print engine's lines, each made as it is written: a plan of
// billions of chunks takes no memory. Returns the number of lines.
long print_chunks(const Farm &f, std::ostream &out) {
    long lines = 0;
    // Returns whether the stream is still good, which stops both loops below at the first failed
    // write, so billions of further chunks are not worked out for a full disk.
    const auto print = [&](FrameRange r) {
        out << range_text(r) << '\n';
        ++lines;
        return static_cast<bool>(out);
    };
    if (f.options.resume) {
        for_each_missing_run(f.range(), f.chunk, [&](int n) { return frame_exists(f.pattern(), n); }, print);
    } else {
        const long count = chunk_count(f.range(), f.chunk);
        // The condition does the work and the body is empty: print runs for chunk k, and the loop
        // ends after the last chunk or a failed write. chunk_at works out the chunk from its
        // number, so no list is kept.
        for (long k = 0; k < count && print(chunk_at(f.range(), f.chunk, k)); ++k) {
        }
    }
    // Output may still sit in the buffer, where a failure does not show yet. Flushing before the
    // test makes sure a list cut short is reported and not taken for a complete one.
    out.flush();
    if (!out) throw FileError("cannot write the chunks to standard output (" + std::to_string(lines) + " lines written)");
    return lines;
}

// Nothing is written, submitted or printed to out until plan has returned.
int run(Farm &f, std::ostream &out, std::ostream &err) {
    plan(f, err);
    // Having nothing left to do is a success, so a script can repeat the command with --resume
    // until it finds no more work.
    const auto nothing_missing = [&] {
        if (!f.render.quiet)
            err << "hud farm: every frame of " << range_text(f.range()) << " is there already; nothing to render\n";
        return kExitOk;
    };
    if (f.engine == "print") {
        if (print_chunks(f, out) == 0) return nothing_missing();
        return kExitOk;
    }
    // Must stand before submit and wait_for: without tasks there are no arrays, and jobs_label
    // reads the first of them without a test.
    if (f.tasks.empty()) return nothing_missing();
    // Made before the dry run branches off, so that --dry-run shows the same text that submit
    // would write.
    const std::string script = job_script_text(job_script(f));
    if (f.options.dry_run) {
        // The script alone goes to out and can be sent to a file as it is; the remark about
        // several arrays goes to err.
        out << script;
        if (f.arrays.size() > 1 && !f.render.quiet) {
            err << "hud farm: this cluster's arrays hold at most " << f.limits.max_array_size
                << " tasks (its MaxArraySize): the " << f.tasks.size() << " tasks would go as " << f.arrays.size()
                << " arrays: sbatch SCRIPT, then";
            // Shows at most three of the arrays after the first. Six arrays give the commands for
            // the second, third and fourth, then ", ..."; with four arrays all are spelled out and
            // the dots are left off.
            for (std::size_t a = 1; a < f.arrays.size() && a < 4; ++a)
                err << (a > 1 ? "," : "") << " sbatch --array=0-" << f.arrays[a].tasks - 1 << " SCRIPT "
                    << f.arrays[a].first;
            err << (f.arrays.size() > 4 ? ", ..." : "") << "\n";
        }
        return kExitOk;
    }
    if (!submit(f, script, err)) return kExitRenderFailure;
    return f.options.wait ? wait_for(f, err) : kExitOk;
}

}  // namespace

// The parser writes into `o` by reference, and the callback keeps a reference to it too, so `o`
// must live until parsing is over.
CLI::App *add_farm_command(CLI::App &app, FarmOptions &o) {
    CLI::App *cmd = app.add_subcommand("farm", "render a scene's frames on a farm: Slurm job arrays, or chunks for any queue");
    // Each option that takes a value, with what to give: one given without
    // its value (last, or followed by another option) is said by run_farm,
    // as every other error of the command.
    struct Valued {
        CLI::Option *option;
        const char *name, *give;
    };
    // Shared with the parse callback, which runs long after this function has returned; a plain
    // local vector would be gone by then.
    auto valued = std::make_shared<std::vector<Valued>>();
    const auto value_of = [&](CLI::Option *option, const char *name, const char *give) {
        // Allowing no value at all keeps the parser from stopping with an error of its own; the
        // callback below then finds the gap and check_options words it.
        option->expected(0, 1);
        valued->push_back({option, name, give});
        return option;
    };
    cmd->add_option("SCENE", o.render.scene, "the scene file (JSON); none: the built-in demo");
    value_of(cmd->add_option("-o,--output", o.render.output,
                             "output file pattern with one frame field (default: hud-out/frame.%04d.png)"),
             "-o", "an output file pattern with one frame field, such as -o out/f.%04d.png")
        ->option_text("OUTPUT");
    value_of(cmd->add_option("--chunk", o.chunk, "frames each task renders (default: from the frames and the farm's size)"),
             "--chunk", "the frames each task renders, such as --chunk 24")
        ->option_text("N");
    value_of(cmd->add_option("--frames", o.render.frames, "frames A-B of the scene's range (or one frame A)"), "--frames",
             "the first and last frame, such as --frames 0-119")
        ->option_text("A-B");
    value_of(cmd->add_option("--size", o.render.size, "frame size for backgrounds without one of their own"), "--size",
             "a frame size, such as --size 1920x1080")
        ->option_text("WxH");
    value_of(cmd->add_option("--background", o.render.background, "a colour, an image pattern or sky"), "--background",
             "a colour, an image pattern or sky, such as --background plates/p.%04d.exr")
        ->option_text("SRC");
    value_of(cmd->add_option("--module", o.render.module, "the module file (default: ovra_hud.p beside hud)"), "--module",
             "the module file, such as --module lib/ovra_hud.p")
        ->option_text("FILE");
    value_of(cmd->add_option("--colorspace", o.render.colorspace,
                             "the colour space of the background images' values (default: each file's own)"),
             "--colorspace", "a colour space of the colour configuration, such as --colorspace linear")
        ->option_text("NAME");
    value_of(cmd->add_option("--compression", o.render.compression,
                             "the compression of files written over backgrounds of more than 8 bits (default: theirs, "
                             "or the output format's own)"),
             "--compression", "a compression of the output's format, such as --compression piz")
        ->option_text("NAME");
    cmd->add_flag("--hud-only", o.render.hud_only, "transparent black background, HUD to Alpha on: a layer to composite");
    cmd->add_flag("-q,--quiet", o.render.quiet, "print nothing but errors");
    value_of(cmd->add_option("--engine", o.engine, "slurm (the default when sbatch is on the PATH) or print (a line A-B a chunk)"),
             "--engine", "slurm or print, such as --engine print")
        ->option_text("ENGINE");
    // Its value is options: the next word is taken whatever it starts with.
    cmd->add_option("--sbatch", o.sbatch, "further sbatch options, such as \"--partition=gpu --time=1:00:00\"")
        ->option_text("\"OPTIONS\"");
    cmd->add_flag("--dry-run", o.dry_run, "print the job script, submit nothing");
    cmd->add_flag("--wait", o.wait, "follow the tasks to their end; exit 0 only when all succeeded and every frame is there");
    cmd->add_flag("--resume", o.resume, "render only the frames that are missing, in the chunks that lack them");
    // Words the parser does not know are kept instead of refused, so that check_options can tell a
    // mistyped option from a second scene and answer each in its own way.
    cmd->allow_extras();
    // Runs when this subcommand has been parsed. An option counts as lacking its value when it was
    // given with nothing or with an empty last value, so --chunk "" is treated the same way. The
    // findings are only noted in `o`; run_farm reports them.
    cmd->parse_complete_callback([cmd, valued, &o] {
        for (const Valued &v : *valued) {
            const auto &results = v.option->results();
            if (v.option->count() > 0 && (results.empty() || results.back().empty()))
                o.values_missing.push_back(std::string(v.name) + " needs a value: " + v.give);
        }
        o.extras = cmd->remaining();
    });
    cmd->footer(kFarmFooter);
    return cmd;
}

// The plan is held outside the try block because the handler for exhausted memory still names the
// scene from it.
int run_farm(const FarmOptions &options, std::ostream &out, std::ostream &err) {
    Farm f;
    f.options = options;
    f.scene_name = options.render.scene.empty() ? std::string(kBuiltinDemoName) : options.render.scene;
    const auto fail = [&](const std::exception &e, int status) {
        err << "hud farm: " << e.what() << "\n";
        return status;
    };
    // The handlers sort errors by what the user can do: a wrong option, scene, module or cluster
    // setting ends with kExitUsage, a failing filter or file with kExitRenderFailure. An exception
    // of a type not listed leaves this function, so a new error type needs a handler here.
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
    } catch (const std::bad_alloc &) {
        // Has its own wording, since the text of std::bad_alloc tells the user nothing. Fewer
        // frames or larger chunks help because the Slurm plan keeps one entry a task.
        err << "hud farm: out of memory while planning " << f.scene_name
            << "; give fewer frames with --frames or a larger --chunk\n";
        return kExitRenderFailure;
    }
}

}  // namespace standin
