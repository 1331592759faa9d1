// Framing on a phone: checked on the simulator's trace with the camera the
// scene gives (rotation, vertical field of view), at the narrowest and the
// widest portrait aspects.
#include "app/sim/TraceWriter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct V {
    double x = 0, y = 0, z = 0;
};
V operator-(V a, V b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(V a, V b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Takes a JSON array of at least three numbers, in the order x, y, z; get throws if an element is
// not a number.
V vec(const json& j) {
    return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>()};
}

// The main camera of an arena file: pitch only (yaw and roll are 0 in every arena).
struct Lens {
    double pitch = 0, fov = 0;
};

// Angles are converted from degrees to radians here, so inView can pass them straight to sin, cos
// and tan. With no main camera the test is marked failed and a zero lens comes back, because
// ADD_FAILURE does not stop the caller.
Lens lensOf(const fs::path& file) {
    std::ifstream in(file);
    const json scene = json::parse(in);
    for (const json& node : scene["nodes"])
        if (node.value("id", "") == "mainCamera") {
            Lens lens;
            lens.pitch = node["rotation"][0].get<double>() * M_PI / 180;
            // inView relies on these two zeros: with any yaw or roll the camera's sideways axis
            // would no longer be world x.
            EXPECT_EQ(node["rotation"][1].get<double>(), 0);
            EXPECT_EQ(node["rotation"][2].get<double>(), 0);
            for (const json& c : node["components"])
                if (c["type"] == "Camera") lens.fov = c["fieldOfView"].get<double>() * M_PI / 180;
            return lens;
        }
    ADD_FAILURE() << "no mainCamera in " << file;
    return {};
}

// Inside the view frustum of a camera at `eye` with this lens and aspect (width over height).
bool inView(const Lens& lens, V eye, double aspect, V p) {
    // A positive pitch looks down: at 90 degrees forward is (0, -1, 0) and up is (0, 0, 1). The
    // two stay perpendicular at any pitch.
    const V forward{0, -std::sin(lens.pitch), std::cos(lens.pitch)};
    const V up{0, std::cos(lens.pitch), std::sin(lens.pitch)};
    const V d = p - eye;
    const double z = dot(d, forward);
    // Rejects points behind the eye as well as very near ones, and keeps the divisions below away
    // from zero.
    if (z <= 0.3) return false;
    // Half the view's height at depth 1. The field of view is vertical, so the aspect scales only
    // the sideways limit: a narrower screen loses width, never height.
    const double t = std::tan(lens.fov / 2);
    return std::abs(d.x / z) <= t * aspect && std::abs(dot(d, up) / z) <= t;
}

std::vector<json> traceFrames(const fs::path& trace) {
    std::vector<json> frames;
    std::ifstream in(trace);
    json last;
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line);
        // Runs on each line in file order with the same last, ahead of the type filter, so lines
        // that are not frames pass through it too.
        fillIn(j, last);
        if (j["type"] == "frame") frames.push_back(std::move(j));
    }
    return frames;
}

// Plays one seeded match per arena in the simulator, then replays the traced camera and fighter
// positions through inView. The same seeds, 2 to 5, are used on each run.
TEST(Framing, EveryOpponentNearTheHumanIsInViewAndThePlatformWhenTheHumanIsCentred) {
    const double aspects[] = {9.0 / 16, 9.0 / 19, 9.0 / 21};
    for (int arena = 0; arena < 4; ++arena) {
        SCOPED_TRACE("arena " + std::to_string(arena));
        const Lens lens = lensOf(fs::path(RINGOUT_SCENE_DIR) / ("arena" + std::to_string(arena) + ".json"));
        // The process id keeps test processes running side by side from sharing a trace. The
        // arenas run one after another, so they can reuse the name.
        const fs::path trace =
            fs::temp_directory_path() / ("ringout-framing-" + std::to_string(::getpid()) + ".jsonl");
        const std::string cmd = std::string(RINGOUT_BINARY) + " sim --arena " + std::to_string(arena) +
                                " --seed " + std::to_string(arena + 2) +
                                " --autoplay --seconds 100 --trace-every 3 --trace " + trace.string() +
                                " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::vector<json> frames = traceFrames(trace);
        fs::remove(trace);

        int checked = 0, centred = 0;
        for (const json& f : frames) {
            // Only frames of a started game with the follow camera on are judged.
            if (!f["gameStarted"].get<bool>() || !f["camera"]["follow"].get<bool>()) continue;
            const json& human = f["fighters"][0];
            if (!human["nodeActive"].get<bool>()) continue;
            const V eye = vec(f["camera"]["pos"]), h = vec(human["pos"]);
            for (std::size_t i = 1; i < f["fighters"].size(); ++i) {
                const json& o = f["fighters"][i];
                if (!o["nodeActive"].get<bool>()) continue;
                const V p = vec(o["pos"]);
                // The distance includes height. An opponent offset by (5, 0, 6) is about 7.8 away
                // and is checked; one at (6, 0, 6) is about 8.5 away and may be out of view.
                if (std::sqrt(dot(p - h, p - h)) > 8) continue;
                ++checked;
                for (const double aspect : aspects)
                    EXPECT_TRUE(inView(lens, eye, aspect, p))
                        << "frame " << f["frame"] << ": " << o["name"] << " at " << o["pos"] << ", human at "
                        << human["pos"] << ", aspect " << aspect;
            }
            // Near the centre the whole floor shows, the farthest corner of any arena (8.5) included.
            if (std::hypot(h.x, h.z) < 0.5) {
                ++centred;
                // Samples the circle of radius 8.5 at floor height every 10 degrees: k = 0 gives
                // (8.5, 0, 0) and k = 9 gives (0, 0, 8.5).
                for (int k = 0; k < 36; ++k) {
                    const double a = k * M_PI / 18;
                    const V edge{8.5 * std::cos(a), 0, 8.5 * std::sin(a)};
                    for (const double aspect : aspects)
                        EXPECT_TRUE(inView(lens, eye, aspect, edge))
                            << "frame " << f["frame"] << ", aspect " << aspect;
                }
            }
            // EXPECT_TRUE carries on after a failure, so this stops at the first bad frame instead
            // of reporting every later one. It leaves the whole test, including the arenas still
            // to come.
            if (::testing::Test::HasFailure()) return;
        }
        // Both counts start afresh for each arena and keep it from passing without having tested
        // anything. This one counts opponents, so a single frame can add several.
        EXPECT_GT(checked, 500) << "too few opponents near the human to say anything";
        EXPECT_GT(centred, 0) << "the human never came near the centre";
    }
}

} // namespace
