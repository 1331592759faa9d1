// Baked navigation meshes beside scene files: used when they match the
// scene's input, reported by the checker and rebaked otherwise.
#include "platform/Navigation.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string disc(float radius) {
    return R"({"navigation": {"cellSize": 0.1, "agentRadius": 0.1},
               "nodes": [{"id": "floor", "position": [0, -0.5, 0],
                          "components": [{"type": "Collider", "shape": "cylinder", "walkable": true,
                                          "radius": )" +
           std::to_string(radius) + R"(, "height": 1}]}]})";
}

struct BakedMeshFile : ::testing::Test {
    fs::path dir =
        fs::temp_directory_path() / ("ringout-baked-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path scene = dir / "arena.json";
    fs::path mesh = dir / "arena.navmesh";

    void SetUp() override {
        registerPlatformParts();
        fs::create_directories(dir);
        write(scene, disc(6));
    }
    void TearDown() override { fs::remove_all(dir); }

    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // How the baked mesh stood when the scene loaded, and where its floor ends.
    std::pair<BakedMesh, float> load() const {
        Settings settings{fs::path{}};
        Runtime runtime(settings, {});
        Scene s(runtime);
        loadSceneFile(s, scene);
        const auto edge = s.navigation().closestPoint({20, 0, 0}, 30);
        return {s.navigation().bakedMesh(), edge ? edge->x : -1};
    }
    std::string checkError() const {
        try {
            checkSceneFile(scene);
        } catch (const SceneError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(BakedMeshFile, BakeWritesItThenLoadingAndTheCheckerUseIt) {
    EXPECT_NE(
        checkError().find("/navigation: the baked navigation mesh arena.navmesh is missing: run ringout "
                          "bake " +
                          scene.string()),
        std::string::npos)
        << checkError();
    EXPECT_EQ(load().first, BakedMesh::Missing);

    EXPECT_EQ(bakeSceneFile(scene), BakedMesh::Missing);
    ASSERT_TRUE(fs::exists(mesh));
    EXPECT_FALSE(fs::exists(mesh.string() + ".tmp"));
    const std::string baked = slurp(mesh);
    EXPECT_EQ(bakeSceneFile(scene), BakedMesh::Matches);
    EXPECT_EQ(slurp(mesh), baked) << "an up-to-date mesh is left alone";
    EXPECT_EQ(checkError(), "");
    const auto [status, edge] = load();
    EXPECT_EQ(status, BakedMesh::Matches);
    EXPECT_NEAR(edge, 6 - 0.1f, 0.15f);

    // A scene without navigation has nothing to bake.
    write(scene, R"({"nodes": [{"id": "empty"}]})");
    EXPECT_EQ(bakeSceneFile(scene), BakedMesh::None);
    EXPECT_EQ(checkError(), "");
}

TEST_F(BakedMeshFile, StaleOrDamagedMeshesAreReportedAndRebakedFromTheScene) {
    ASSERT_EQ(bakeSceneFile(scene), BakedMesh::Missing);
    const std::string good = slurp(mesh);
    struct Case {
        const char* name;
        std::function<void()> apply;
        float edge; // where the loaded floor ends
    };
    const std::vector<Case> cases = {
        {"the floor grew", [&] { write(scene, disc(7)); }, 7 - 0.1f},
        {"a byte of the tile data flipped",
         [&] {
             std::string bad = good;
             bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x5a);
             write(mesh, bad);
         },
         6 - 0.1f},
        {"cut short", [&] { write(mesh, good.substr(0, good.size() - 7)); }, 6 - 0.1f},
        {"not a baked mesh", [&] { write(mesh, "{\"hello\": 1}"); }, 6 - 0.1f},
        {"empty", [&] { write(mesh, ""); }, 6 - 0.1f},
    };
    for (const Case& c : cases) {
        write(scene, disc(6));
        write(mesh, good);
        c.apply();
        EXPECT_NE(checkError().find("arena.navmesh is stale: run ringout bake"), std::string::npos)
            << c.name << ": " << checkError();
        const auto [status, edge] = load();
        EXPECT_EQ(status, BakedMesh::Stale) << c.name;
        EXPECT_NEAR(edge, c.edge, 0.15f) << c.name;
        EXPECT_EQ(bakeSceneFile(scene), BakedMesh::Stale) << c.name;
        EXPECT_EQ(checkError(), "") << c.name;
    }
}

// A mesh file that never ends is refused before it is read, not read until memory runs out.
TEST_F(BakedMeshFile, AnEndlessMeshFileIsStaleWithoutBeingRead) {
    write(scene, disc(6));
    fs::create_symlink("/dev/zero", mesh);
    EXPECT_NE(checkError().find("arena.navmesh is stale"), std::string::npos) << checkError();
    EXPECT_EQ(load().first, BakedMesh::Stale);
}

// The commands, through the binary: exit codes, and the load saying so once.
TEST_F(BakedMeshFile, CommandsBakeAndCheckAndTheSimulatorSaysOnceWhenItBakes) {
    for (const char* name : {"arena0.json", "arena1.json", "arena2.json", "arena3.json", "templates.json",
                             "build.json", "sounds.json"})
        fs::copy_file(fs::path(RINGOUT_SCENE_DIR) / name, dir / name);
    auto run = [&](const std::string& args) {
        const std::string cmd = "RINGOUT_SCENES=" + dir.string() + " " + RINGOUT_BINARY + " " + args + " > " +
                                (dir / "out").string() + " 2> " + (dir / "err").string();
        const int raw = std::system(cmd.c_str());
        return std::make_pair(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                              slurp(dir / "out") + slurp(dir / "err"));
    };
    std::string files;
    for (const auto& entry : fs::directory_iterator(dir))
        files += " " + entry.path().string();

    auto [status, text] = run("check" + files);
    EXPECT_EQ(status, 1);
    EXPECT_NE(text.find(".navmesh is missing"), std::string::npos) << text;

    // Autoplay plays on into another arena after the match: each bake is said once.
    std::tie(status, text) = run("sim --autoplay --seconds 110 --settings " + (dir / "s.json").string());
    EXPECT_EQ(status, 0) << text;
    for (int arena = 0; arena < 4; ++arena) {
        const std::string message = "arena" + std::to_string(arena) + ".navmesh is missing";
        std::size_t said = 0;
        for (std::size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
            ++said;
        EXPECT_EQ(said, arena == 0 ? 1u : std::min<std::size_t>(said, 1)) << text;
    }

    std::tie(status, text) = run("bake" + files);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find((dir / "arena0.navmesh").string() + ": baked"), std::string::npos) << text;
    std::tie(status, text) = run("bake" + files);
    EXPECT_NE(text.find("arena0.navmesh: up to date"), std::string::npos) << text;
    std::tie(status, text) = run("check" + files);
    EXPECT_EQ(status, 0) << text;
    std::tie(status, text) = run("sim --seconds 1 --settings " + (dir / "s.json").string());
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("navmesh"), std::string::npos) << text;

    std::tie(status, text) = run("bake");
    EXPECT_EQ(status, 2);
    std::tie(status, text) = run("bake " + (dir / "nowhere.json").string());
    EXPECT_EQ(status, 1) << text;
}

} // namespace
