// --hud-only reaches "HUD to Alpha" through the instance record.
#include <gtest/gtest.h>

#include <cstddef>

#include "shell/hudinst.h"

namespace {

// --hud-only sets "HUD to Alpha" through the instance record as the fourth int.
TEST(HudOnly, HudToAlphaIsTheFourthIntOfTheRecord) {
    EXPECT_EQ(offsetof(ovra::hudinst, toalpha), 3 * sizeof(int));
}

}  // namespace
