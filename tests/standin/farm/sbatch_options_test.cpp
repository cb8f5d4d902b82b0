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
