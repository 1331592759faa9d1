// What a fighter is before the scene gives it any value.
#include "fighters/player.h"

#include <gtest/gtest.h>

namespace {

TEST(FighterDefaults, OnlyCanPunchStartsTrue) {
    const player p;
    EXPECT_TRUE(p.canPunch);
    for (const bool flag :
         {p.active, p.isAi, p.keepBonesStraight, p.isInZone, p.stunned, p.isBomber, p.unstable})
        EXPECT_FALSE(flag);
    EXPECT_EQ(p.score, 0);
    EXPECT_EQ(p.speed, 0);
}

} // namespace
