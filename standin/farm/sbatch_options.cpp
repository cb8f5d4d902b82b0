/*
 * Splits the user's option text into words, reads those words the way sbatch would, and refuses
 * the options hud farm sets itself. The words pass from split_words to read_options, which looks
 * each option up in kOptions through long_option or short_option and yields Given records;
 * parse_sbatch_options then judges these and picks out the partitions and the cores per task. The
 * words are returned as they were split, since the reading only inspects them. Options the table
 * lacks are passed over silently, and bad input ends in a FarmError. directive_word stands apart
 * and quotes a single word.
 */
#include "standin/farm/sbatch_options.h"

#include <cerrno>
#include <cstdlib>

#include "standin/farm/farm_error.h"

namespace standin {

namespace {

std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that quotes with nothing between them still make a
    // word: --comment '' gives two words, the second one empty.
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Quotes and plain characters that touch add to the same word: --comment="a b" becomes the
        // one word --comment=a b.
        in_word = true;
        // Steps onto the next character and takes it as it is, be it a blank, a quote or another
        // backslash. The bound check keeps a backslash at the very end from reading past the text.
        if (c == '\\') {
            if (++i < text.size()) word += text[i];
        } else if (c == '\'' || c == '"') {
            // Remembered for the message, because i has run to the end of the text by the time a
            // missing quote is noticed.
            const std::size_t open = i;
            for (++i; i < text.size() && text[i] != c; ++i) {
                // Stepping over the backslash here also keeps an escaped quote from ending the
                // loop. Before other characters the backslash stays in the word, and inside single
                // quotes it is an ordinary character.
                if (c == '"' && text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
                    ++i;
                word += text[i];
            }
            if (i >= text.size())
                throw FarmError("--sbatch " + text + ": the quote " + std::string(1, c) + " at character " +
                                std::to_string(open + 1) + " is not closed; close it or leave it out");
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to push it.
    if (in_word) words.push_back(word);
    return words;
}

// sbatch's options as its option parser (getopt_long) reads them: a long
// option may be given by any beginning of its name that no other option
// shares (an exact name always wins), its value joined by '=' or, when it
// needs one, as the next word; short options may be grouped (-vW), a value
// joined (-a1) or apart (-a 1). The table is sbatch's own (Slurm 22.05).
enum class Arg { None, Optional, Required };

// One row of the table. The kind of argument decides whether read_options may take the following
// word as the value: only Required does that, while Optional takes a joined value or none.
struct SbatchOption {
    const char *name;
    char letter;        // its short form, or 0
    Arg arg;
};

// The table has to be complete even for options hud farm does not care about, because a missing
// name changes how beginnings are read: --par is ambiguous only because both parsable and
// partition are listed.
constexpr SbatchOption kOptions[] = {
    {"account", 'A', Arg::Required}, {"acctg-freq", 0, Arg::Required}, {"array", 'a', Arg::Required},
    {"batch", 0, Arg::Required}, {"bb", 0, Arg::Required}, {"bbf", 0, Arg::Required},
    {"begin", 'b', Arg::Required}, {"chdir", 'D', Arg::Required}, {"cluster-constraint", 0, Arg::Required},
    {"clusters", 'M', Arg::Required}, {"comment", 0, Arg::Required}, {"constraint", 'C', Arg::Required},
    {"container", 0, Arg::Required}, {"contiguous", 0, Arg::None}, {"core-spec", 'S', Arg::Required},
    {"cores-per-socket", 0, Arg::Required}, {"cpu-freq", 0, Arg::Required}, {"cpus-per-gpu", 0, Arg::Required},
    {"cpus-per-task", 'c', Arg::Required}, {"deadline", 0, Arg::Required}, {"delay-boot", 0, Arg::Required},
    {"dependency", 'd', Arg::Required}, {"distribution", 'm', Arg::Required}, {"error", 'e', Arg::Required},
    {"exclude", 'x', Arg::Required}, {"exclusive", 0, Arg::Optional}, {"export", 0, Arg::Required},
    {"export-file", 0, Arg::Required}, {"extra-node-info", 'B', Arg::Required}, {"get-user-env", 0, Arg::Optional},
    {"gid", 0, Arg::Required}, {"gpu-bind", 0, Arg::Required}, {"gpu-freq", 0, Arg::Required},
    {"gpus", 'G', Arg::Required}, {"gpus-per-node", 0, Arg::Required}, {"gpus-per-socket", 0, Arg::Required},
    {"gpus-per-task", 0, Arg::Required}, {"gres", 0, Arg::Required}, {"gres-flags", 0, Arg::Required},
    {"help", 'h', Arg::None}, {"hint", 0, Arg::Required}, {"hold", 'H', Arg::None},
    {"ignore-pbs", 0, Arg::None}, {"input", 'i', Arg::Required}, {"job-name", 'J', Arg::Required},
    {"kill-on-invalid-dep", 0, Arg::Required}, {"licenses", 'L', Arg::Required}, {"mail-type", 0, Arg::Required},
    {"mail-user", 0, Arg::Required}, {"mcs-label", 0, Arg::Required}, {"mem", 0, Arg::Required},
    {"mem-bind", 0, Arg::Required}, {"mem-per-cpu", 0, Arg::Required}, {"mem-per-gpu", 0, Arg::Required},
    {"mincpus", 0, Arg::Required}, {"network", 0, Arg::Required}, {"nice", 0, Arg::Optional},
    {"no-kill", 'k', Arg::Optional}, {"no-requeue", 0, Arg::None}, {"nodefile", 'F', Arg::Required},
    {"nodelist", 'w', Arg::Required}, {"nodes", 'N', Arg::Required}, {"ntasks", 'n', Arg::Required},
    {"ntasks-per-core", 0, Arg::Required}, {"ntasks-per-gpu", 0, Arg::Required},
    {"ntasks-per-node", 0, Arg::Required}, {"ntasks-per-socket", 0, Arg::Required},
    {"open-mode", 0, Arg::Required}, {"output", 'o', Arg::Required}, {"overcommit", 'O', Arg::None},
    {"oversubscribe", 's', Arg::None}, {"parsable", 0, Arg::None}, {"partition", 'p', Arg::Required},
    {"power", 0, Arg::Required}, {"prefer", 0, Arg::Required}, {"priority", 0, Arg::Required},
    {"profile", 0, Arg::Required}, {"propagate", 0, Arg::Optional}, {"qos", 'q', Arg::Required},
    {"quiet", 'Q', Arg::None}, {"reboot", 0, Arg::None}, {"requeue", 0, Arg::None},
    {"reservation", 0, Arg::Required}, {"signal", 0, Arg::Required}, {"sockets-per-node", 0, Arg::Required},
    {"spread-job", 0, Arg::None}, {"switches", 0, Arg::Required}, {"test-only", 0, Arg::None},
    {"thread-spec", 0, Arg::Required}, {"threads-per-core", 0, Arg::Required}, {"time", 't', Arg::Required},
    {"time-min", 0, Arg::Required}, {"tmp", 0, Arg::Required}, {"uid", 0, Arg::Required},
    {"usage", 0, Arg::None}, {"use-min-nodes", 0, Arg::None}, {"verbose", 'v', Arg::None},
    {"version", 'V', Arg::None}, {"wait", 'W', Arg::None}, {"wait-all-nodes", 0, Arg::Required},
    {"wckey", 0, Arg::Required}, {"wrap", 0, Arg::Required},
};

// Options whose job hud farm does: it would be wrong twice over.
const char *why_refused(const std::string &name) {
    // Compares full names, so the caller must first have resolved a spelling such as -a or --arr
    // to its table row. Null lets the option through.
    if (name == "array") return "hud farm makes the array: one task per chunk";
    if (name == "output" || name == "error")
        return "hud farm names each task's log file beside the frames, where it looks for it";
    if (name == "wait") return "use hud farm --wait, which follows the tasks and checks the frames";
    if (name == "wrap") return "hud farm writes the job script";
    if (name == "parsable") return "hud farm reads sbatch's answer itself";
    return nullptr;
}

// The option a long option's name (without "--" and "=value") stands for;
// null for a name sbatch does not have (sbatch says so itself). Throws
// FarmError for a beginning several options share.
const SbatchOption *long_option(const std::string &name, const std::string &word) {
    std::vector<const SbatchOption *> matches;
    for (const SbatchOption &o : kOptions) {
        // Returns at once, even when longer names were already collected or would follow: --mem is
        // itself, though it also begins mem-bind and mem-per-cpu.
        if (name == o.name) return &o;
        // rfind with position 0 can only match at the start, so this tests whether the option's
        // name begins with the given one.
        if (std::string(o.name).rfind(name, 0) == 0) matches.push_back(&o);
    }
    // For example --exc begins both exclude and exclusive, and the message lists "--exclude,
    // --exclusive" in the table's order.
    if (matches.size() > 1) {
        std::string all;
        for (const SbatchOption *o : matches) all += (all.empty() ? "--" : ", --") + std::string(o->name);
        throw FarmError("--sbatch: " + word + ": sbatch reads a beginning of an option's name as the option, and --" +
                        name + " begins several (" + all + "); write the option's name out in full");
    }
    return matches.empty() ? nullptr : matches.front();
}

// Rows without a short form hold 0 and so match no printable letter. Null makes read_options give
// up on the rest of the word.
const SbatchOption *short_option(char letter) {
    for (const SbatchOption &o : kOptions)
        if (o.letter == letter) return &o;
    return nullptr;
}

// One option found in the words, with its value.
struct Given {
    // Points into the constant table, so it stays valid. read_options makes no record for an
    // unknown option, so this is not null and is used unchecked.
    const SbatchOption *option;
    std::string word;           // as the user wrote it, for messages
    char letter = 0;            // given by its short form
    std::string value;
    bool has_value = false;
    bool apart = false;         // the value is the next word

    // A joined value is already part of the word, so only one that stood apart is added: both -a1
    // and -a 1 are shown as they were typed.
    std::string shown() const { return word + (apart ? " " + value : ""); }
};

// Each option of the words in sbatch's reading of them; words that are no
// option (values apart from theirs excepted) are left out.
std::vector<Given> read_options(const std::vector<std::string> &words) {
    std::vector<Given> given;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        // Takes the next word as the value whatever it looks like, even with a leading dash. It
        // advances the outer loop's own index, so that the value is not read again as an option; w
        // still refers to the option's word.
        const auto value_apart = [&](Given &g) {
            if (i + 1 >= words.size()) throw FarmError("--sbatch: " + w + " needs a value");
            g.value = words[++i];
            g.has_value = g.apart = true;
        };
        if (w == "--") throw FarmError("--sbatch: leave out --: hud farm passes sbatch options only");
        if (w.rfind("--", 0) == 0) {
            const std::size_t eq = w.find('=');
            // In --time=5 the '=' is at 6, so four characters from position 2 give "time".
            const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const SbatchOption *o = long_option(name, w);
            // The word after an unknown option is not taken for its value but read on its own.
            if (!o) continue;
            Given g{o, w, 0, "", false, false};
            if (eq != std::string::npos) {
                g.value = w.substr(eq + 1);
                g.has_value = true;
            } else if (o->arg == Arg::Required) {
                value_apart(g);
            }
            given.push_back(g);
        } else if (w.size() > 1 && w[0] == '-') {
            // Walks a group letter by letter: -vW gives verbose and wait, so a refused option
            // cannot hide behind another letter.
            for (std::size_t k = 1; k < w.size(); ++k) {
                const SbatchOption *o = short_option(w[k]);
                if (!o) break;      // sbatch refuses it itself
                Given g{o, w, w[k], "", false, false};
                // Whatever follows the letter is its value, even if it looks like more letters:
                // -pvW is the partition vW. With nothing left in the word, a required value comes
                // from the next word.
                if (o->arg != Arg::None && k + 1 < w.size()) {
                    g.value = w.substr(k + 1);
                    g.has_value = true;
                } else if (o->arg == Arg::Required) {
                    value_apart(g);
                }
                given.push_back(g);
                // The value has used up the rest of the word; without this stop the letters of
                // -pgpu after the p would be read as options too.
                if (g.has_value) break;
            }
        }
    }
    return given;
}

}  // namespace

SbatchOptions parse_sbatch_options(const std::string &text) {
    SbatchOptions o;
    o.words = split_words(text);
    // Options are handled in the order given, so where one is repeated the last value stands.
    for (const Given &g : read_options(o.words)) {
        const std::string name = g.option->name;
        if (const char *why = why_refused(name)) {
            // Tells the user how a short or shortened spelling was understood: -a 1 adds "(-a is
            // --array)" and --arr=1 adds "(sbatch reads --arr as --array)". A name written in full
            // needs no such note.
            std::string reading;
            if (g.letter) reading = " (-" + std::string(1, g.letter) + " is --" + name + ")";
            else if (g.word != "--" + name && g.word.rfind("--" + name + "=", 0) != 0)
                reading = " (sbatch reads " + g.word.substr(0, g.word.find('=')) + " as --" + name + ")";
            throw FarmError("--sbatch: leave out " + g.shown() + reading + ": " + why);
        }
        if (name == "partition") {
            // A later --partition replaces the earlier list rather than adding to it.
            o.partitions.clear();
            std::size_t pos = 0;
            while (pos <= g.value.size()) {
                std::size_t comma = g.value.find(',', pos);
                if (comma == std::string::npos) comma = g.value.size();
                // Empty pieces are dropped, so "a,,b" gives a and b; a value of nothing but commas
                // leaves the list empty and is refused below.
                if (comma > pos) o.partitions.push_back(g.value.substr(pos, comma - pos));
                pos = comma + 1;
            }
            if (o.partitions.empty()) throw FarmError("--sbatch: --partition needs a partition's name");
        } else if (name == "cpus-per-task") {
            char *end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an old ERANGE
            // would condemn a good number.
            errno = 0;
            const long n = std::strtol(g.value.c_str(), &end, 10);
            // The end pointer must have reached the terminator, which refuses "4x"; the range
            // refuses 0 and 2000 and makes the cast to int below lossless.
            if (g.value.empty() || *end != '\0' || errno == ERANGE || n < 1 || n > 1024)
                throw FarmError("--sbatch: " + g.shown() + ": give a whole number of cores, 1 to 1024");
            o.cpus_per_task = static_cast<int>(n);
        }
    }
    return o;
}

std::string directive_word(const std::string &word) {
    // A list of allowed characters, so that anything not named here, such as a blank or '#', leads
    // to quoting. An empty word is quoted too, as it would otherwise vanish from the line.
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_=:,./@%+-") == std::string::npos;
    if (plain) return word;
    // Checked before quoting, since quotes cannot carry a word over the end of a directive's line.
    if (word.find_first_of("\n\r") != std::string::npos)
        throw FarmError("\"" + word + "\" holds a line break, which an #SBATCH line of the job script cannot hold");
    // Uses the same two escapes that split_words undoes inside double quotes: the word a "b"
    // becomes "a \"b\"".
    std::string q = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

}  // namespace standin
