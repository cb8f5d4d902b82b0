// The user's sbatch options: words split like a shell's but never expanded,
// the partition and cores read from them, the options hud farm owns refused,
// and words quoted for an #SBATCH line.
#include <gtest/gtest.h>

#include "standin/farm/farm_error.h"
#include "standin/farm/sbatch_options.h"

namespace {

using standin::parse_sbatch_options;

TEST(SbatchOptions, WordsSplitWithQuotesAndNothingExpanded) {
    const auto o = parse_sbatch_options(R"(--time=1:00:00  --comment="a \"b\" $HOME" -J 'it''s' x\ y `id`)");
    const std::vector<std::string> expected{"--time=1:00:00", "--comment=a \"b\" $HOME", "-J", "its", "x y", "`id`"};
    EXPECT_EQ(o.words, expected);
    EXPECT_THROW(parse_sbatch_options("--comment=\"open"), standin::FarmError);
}

TEST(SbatchOptions, PartitionAndCoresInEveryForm) {
    struct Case {
        const char *text;
        std::vector<std::string> partitions;
        int cpus;
    };
    const Case cases[] = {
        {"--partition=gpu", {"gpu"}, 0},
        {"--partition gpu,cpu -c 8", {"gpu", "cpu"}, 8},
        {"-p gpu --cpus-per-task=4", {"gpu"}, 4},
        {"-pgpu -c2", {"gpu"}, 2},
        {"--cpus-per-task 16 --time=5", {}, 16},
        {"", {}, 0},
    };
    for (const Case &c : cases) {
        const auto o = parse_sbatch_options(c.text);
        EXPECT_EQ(o.partitions, c.partitions) << c.text;
        EXPECT_EQ(o.cpus_per_task, c.cpus) << c.text;
    }
    for (const char *bad : {"-c 0", "--cpus-per-task=many", "-p", "--partition=,"})
        EXPECT_THROW(parse_sbatch_options(bad), standin::FarmError) << bad;
}

TEST(SbatchOptions, OptionsHudFarmSetsItselfAreRefused) {
    for (const char *own : {"--array=0-3", "-a 1", "--output=x.log", "-o x", "-e x", "--error x", "--wait", "-W",
                            "--wrap=true", "--parsable"}) {
        try {
            parse_sbatch_options(std::string("--time=5 ") + own);
            ADD_FAILURE() << own << " was taken";
        } catch (const standin::FarmError &e) {
            EXPECT_NE(std::string(e.what()).find("leave out"), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(parse_sbatch_options("--open-mode=append --exclusive"));
}

// Every spelling sbatch reads as an option hud farm sets: any unique
// beginning of its long name, with the value joined or apart, and short
// options grouped or with their value joined or apart. The message shows
// what was written and what sbatch makes of it.
TEST(SbatchOptions, EverySpellingOfARefusedOptionIsRefused) {
    struct Case {
        const char *text, *message;
    };
    const Case cases[] = {
        {"--arr=0-3", "leave out --arr=0-3 (sbatch reads --arr as --array): hud farm makes the array"},
        {"--ar 0-3", "leave out --ar 0-3 (sbatch reads --ar as --array)"},
        {"--outp x.log", "leave out --outp x.log (sbatch reads --outp as --output)"},
        {"--ou=x", "(sbatch reads --ou as --output)"},
        {"--err=x", "(sbatch reads --err as --error)"},
        {"--wai", "--wai begins several (--wait, --wait-all-nodes)"},
        {"--wr=true", "(sbatch reads --wr as --wrap)"},
        {"--pars", "(sbatch reads --pars as --parsable)"},
        {"-a1", "leave out -a1 (-a is --array)"},
        {"-Qa 1", "leave out -Qa 1 (-a is --array)"},
        {"-vW", "leave out -vW (-W is --wait)"},
        {"-Ho/tmp/x", "leave out -Ho/tmp/x (-o is --output)"},
        {"--time=5 -e x", "leave out -e x (-e is --error)"},
        // Beginnings that several options share: sbatch refuses them too.
        {"--w", "--w begins several (--wait, --wait-all-nodes, --wckey, --wrap)"},
        {"--par=gpu", "--par begins several (--parsable, --partition)"},
        {"--e x", "--e begins several (--error, --exclude,"},
        {"--cpus=2", "--cpus begins several (--cpus-per-gpu, --cpus-per-task)"},
    };
    for (const Case &c : cases) {
        try {
            parse_sbatch_options(c.text);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const standin::FarmError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
        }
    }
    // Values that look like those options are values, as sbatch reads them;
    // so are the short forms' joined values, and options that merely start
    // like a refused one.
    for (const char *fine : {"--comment --array=1", "-J --wait", "-J-W", "--job-name=-o", "--wait-all-nodes=1",
                             "--open-mode=append", "--exclusive", "-kW", "--nice=5 -Q", "--mem 100 --wckey x"})
        EXPECT_NO_THROW(parse_sbatch_options(fine)) << fine;
}

TEST(SbatchOptions, PartitionAndCoresUnderAbbreviatedNames) {
    const auto o = parse_sbatch_options("--part=gpu --cpus-per-t 6");
    EXPECT_EQ(o.partitions, std::vector<std::string>{"gpu"});
    EXPECT_EQ(o.cpus_per_task, 6);
    const auto grouped = parse_sbatch_options("-Qc3 -vpcpu");
    EXPECT_EQ(grouped.partitions, std::vector<std::string>{"cpu"});
    EXPECT_EQ(grouped.cpus_per_task, 3);
}

TEST(SbatchOptions, DirectiveWordsAreQuotedOnlyWhenNeeded) {
    EXPECT_EQ(standin::directive_word("--time=1:00:00"), "--time=1:00:00");
    EXPECT_EQ(standin::directive_word("/a/b%%c/f.farm-%A_%a.log"), "/a/b%%c/f.farm-%A_%a.log");
    EXPECT_EQ(standin::directive_word("--comment=a b"), "\"--comment=a b\"");
    EXPECT_EQ(standin::directive_word(R"(x"y\z)"), R"("x\"y\\z")");
    EXPECT_EQ(standin::directive_word("it's $HOME #1"), "\"it's $HOME #1\"");
    EXPECT_EQ(standin::directive_word(""), "\"\"");
    EXPECT_THROW(standin::directive_word("two\nlines"), standin::FarmError);
}

}  // namespace
