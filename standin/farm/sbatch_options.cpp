#include "standin/farm/sbatch_options.h"

#include <cerrno>
#include <cstdlib>

#include "standin/farm/farm_error.h"

namespace standin {

namespace {

std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\\') {
            if (++i < text.size()) word += text[i];
        } else if (c == '\'' || c == '"') {
            const std::size_t open = i;
            for (++i; i < text.size() && text[i] != c; ++i) {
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
    if (in_word) words.push_back(word);
    return words;
}

// The value of an option given as "-x VALUE", "-xVALUE", "--long=VALUE" or
// "--long VALUE" at words[i]; i moves to its last word. False when words[i]
// is not that option.
bool option_value(const std::vector<std::string> &words, std::size_t &i, const std::string &shorter,
                  const std::string &longer, std::string &value) {
    const std::string &w = words[i];
    const auto next = [&] {
        if (i + 1 >= words.size()) throw FarmError("--sbatch: " + w + " needs a value");
        value = words[++i];
        return true;
    };
    if (w == shorter || w == longer) return next();
    if (w.rfind(longer + "=", 0) == 0) {
        value = w.substr(longer.size() + 1);
        return true;
    }
    if (w.size() > 2 && w.rfind(shorter, 0) == 0) {
        value = w.substr(shorter.size());
        return true;
    }
    return false;
}

// Options whose job hud farm does: it would be wrong twice over.
void refuse_own_options(const std::string &w) {
    struct Own {
        const char *shorter, *longer, *why;
    };
    static const Own own[] = {
        {"-a", "--array", "hud farm makes the array: one task per chunk"},
        {"-o", "--output", "hud farm names each task's log file beside the frames, where it looks for it"},
        {"-e", "--error", "hud farm names each task's log file beside the frames, where it looks for it"},
        {"-W", "--wait", "use hud farm --wait, which follows the tasks and checks the frames"},
        {"", "--wrap", "hud farm writes the job script"},
        {"", "--parsable", "hud farm reads sbatch's answer itself"},
    };
    for (const Own &o : own) {
        const std::string l = o.longer, s = o.shorter;
        const bool is = w == l || w.rfind(l + "=", 0) == 0 || (!s.empty() && w.rfind(s, 0) == 0 && w.rfind("--", 0) != 0);
        if (is) throw FarmError("--sbatch: leave out " + w + ": " + o.why);
    }
}

}  // namespace

SbatchOptions parse_sbatch_options(const std::string &text) {
    SbatchOptions o;
    o.words = split_words(text);
    for (std::size_t i = 0; i < o.words.size(); ++i) {
        refuse_own_options(o.words[i]);
        std::string value;
        if (option_value(o.words, i, "-p", "--partition", value)) {
            o.partitions.clear();
            std::size_t pos = 0;
            while (pos <= value.size()) {
                std::size_t comma = value.find(',', pos);
                if (comma == std::string::npos) comma = value.size();
                if (comma > pos) o.partitions.push_back(value.substr(pos, comma - pos));
                pos = comma + 1;
            }
            if (o.partitions.empty()) throw FarmError("--sbatch: --partition needs a partition's name");
        } else if (option_value(o.words, i, "-c", "--cpus-per-task", value)) {
            char *end = nullptr;
            errno = 0;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno == ERANGE || n < 1 || n > 1024)
                throw FarmError("--sbatch: --cpus-per-task " + value + ": give a whole number of cores, 1 to 1024");
            o.cpus_per_task = static_cast<int>(n);
        }
    }
    return o;
}

std::string directive_word(const std::string &word) {
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_=:,./@%+-") == std::string::npos;
    if (plain) return word;
    if (word.find_first_of("\n\r") != std::string::npos)
        throw FarmError("\"" + word + "\" holds a line break, which an #SBATCH line of the job script cannot hold");
    std::string q = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

}  // namespace standin
