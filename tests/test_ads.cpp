// The advert cap: every restart is a request, and at most one in three, never
// two within three minutes, shows the house advert.
#include "platform/Ads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AdvertCap, ShowsOneAdvertEveryThreeRequestsAndNeverTwoWithinThreeMinutes) {
    const struct {
        const char* name;
        std::vector<double> requests; // seconds of real time
        std::vector<bool> shown;
    } cases[] = {
        {"quick rematches",
         {0, 60, 120, 180, 240, 300, 360},
         {false, false, true, false, false, true, false}},
        {"the third request too soon",
         {0, 10, 20, 30, 40, 50, 199, 200, 201},
         {false, false, true, false, false, false, false, true, false}},
        {"long matches", {0, 200, 400, 600, 800, 1000}, {false, false, true, false, false, true}},
        {"all at once", {5, 5, 5, 5, 5, 5}, {false, false, true, false, false, false}},
    };
    for (const auto& c : cases) {
        Ads ads;
        double now = 0;
        ads.clock = [&now] { return now; };
        int shown = 0;
        ads.onInterstitial = [&shown] { ++shown; };
        for (std::size_t k = 0; k < c.requests.size(); ++k) {
            now = c.requests[k];
            const int before = shown;
            ads.showInterstitial();
            EXPECT_EQ(shown > before, c.shown[k]) << c.name << ", request " << k + 1;
        }
        EXPECT_EQ(ads.interstitialCount(), static_cast<int>(c.requests.size())) << "every request is counted";
        EXPECT_EQ(ads.shownCount(), shown);
    }
}

} // namespace
