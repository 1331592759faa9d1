// Baked navigation meshes beside scene files: used when they match the
// scene's input, reported by the checker and rebaked otherwise.
#include "platform/Navigation.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneFile.h"

#include <DetourNavMesh.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the scene text for one walkable cylinder floor. It is 1 high and centred at y = -0.5, so
// its top lies at y = 0. With an agent radius of 0.1 the walkable mesh should end about 0.1 inside
// the rim: near 5.9 for disc(6).
std::string disc(float radius) {
    return R"({"navigation": {"cellSize": 0.1, "agentRadius": 0.1},
               "nodes": [{"id": "floor", "position": [0, -0.5, 0],
                          "components": [{"type": "Collider", "shape": "cylinder", "walkable": true,
                                          "radius": )" +
           std::to_string(radius) + R"(, "height": 1}]}]})";
}

struct BakedMeshFile : ::testing::Test {
    // The process id keeps parallel runs apart and the test name keeps tests of one process apart.
    // The two paths below are built from this one, so it has to stay declared before them.
    fs::path dir =
        fs::temp_directory_path() / ("ringout-baked-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path scene = dir / "arena.json";
    fs::path mesh = dir / "arena.navmesh";

    // Writes the scene but no mesh, so a test that starts by baking gets BakedMesh::Missing back.
    void SetUp() override {
        registerPlatformParts();
        fs::create_directories(dir);
        write(scene, disc(6));
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary that is destroyed at the end of the statement, so the bytes are
    // flushed and the file is closed before the caller goes on to read it. Binary mode keeps
    // damaged mesh bytes exactly as given.
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    }
    // A file that cannot be opened gives an empty string rather than an error.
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
        // The query starts at x = 20, outside either floor size used here, so the closest mesh
        // point is on the rim and its x is where the floor ends. If nothing is found the result is
        // -1, which is outside the tolerance of the edge checks.
        const auto edge = s.navigation().closestPoint({20, 0, 0}, 30);
        return {s.navigation().bakedMesh(), edge ? edge->x : -1};
    }
    // An empty result means the checker raised no SceneError. Another exception type is not caught
    // here and fails the test.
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
    // The bake that follows still finds the mesh missing, so loading must not leave a mesh file
    // beside the scene.
    EXPECT_EQ(load().first, BakedMesh::Missing);

    // The return value is the state found before baking, not after it: Missing on this first bake,
    // Matches on the second, when the file is already there.
    EXPECT_EQ(bakeSceneFile(scene), BakedMesh::Missing);
    ASSERT_TRUE(fs::exists(mesh));
    EXPECT_FALSE(fs::exists(mesh.string() + ".tmp"));
    const std::string baked = slurp(mesh);
    EXPECT_EQ(bakeSceneFile(scene), BakedMesh::Matches);
    EXPECT_EQ(slurp(mesh), baked) << "an up-to-date mesh is left alone";
    EXPECT_EQ(checkError(), "");
    const auto [status, edge] = load();
    EXPECT_EQ(status, BakedMesh::Matches);
    // The tolerance of 0.15 leaves room for the mesh being built from cells 0.1 wide: an edge
    // between 5.75 and 6.05 passes.
    EXPECT_NEAR(edge, 6 - 0.1f, 0.15f);

    // A scene without navigation has nothing to bake.
    write(scene, R"({"nodes": [{"id": "empty"}]})");
    // The test does not remove the arena.navmesh baked above, so a leftover mesh must not turn
    // None into another state or make the checker complain.
    EXPECT_EQ(bakeSceneFile(scene), BakedMesh::None);
    EXPECT_EQ(checkError(), "");
}

TEST_F(BakedMeshFile, StaleOrDamagedMeshesAreReportedAndRebakedFromTheScene) {
    ASSERT_EQ(bakeSceneFile(scene), BakedMesh::Missing);
    const std::string good = slurp(mesh);
    // One way to make scene and mesh disagree. The lambdas capture the test's locals by reference,
    // which holds because they run inside the same test body.
    struct Case {
        const char* name;
        std::function<void()> apply;
        float edge; // where the loaded floor ends
    };
    // The first case changes the scene and keeps the good mesh, so its expected edge moves to 6.9.
    // The others change the mesh alone, so the floor must still end at 5.9.
    const std::vector<Case> cases = {
        {"the floor grew", [&] { write(scene, disc(7)); }, 7 - 0.1f},
        {"a byte of the tile data flipped",
         [&] {
             // XOR with a non-zero value changes the byte whatever it held, and the length stays
             // the same, so a size check alone cannot notice this case.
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
        // Both files are put back first, because the previous round may have changed the scene and
        // ended by rebaking the mesh.
        write(scene, disc(6));
        write(mesh, good);
        c.apply();
        EXPECT_NE(checkError().find("arena.navmesh is stale: run ringout bake"), std::string::npos)
            << c.name << ": " << checkError();
        // A stale mesh must not shape the floor: the edge has to be the one that the current scene
        // gives, even though the file beside it is wrong.
        const auto [status, edge] = load();
        EXPECT_EQ(status, BakedMesh::Stale) << c.name;
        EXPECT_NEAR(edge, c.edge, 0.15f) << c.name;
        // This has to follow the check and the load, since it replaces the damaged file. The clean
        // check after it shows that the new mesh was really written.
        EXPECT_EQ(bakeSceneFile(scene), BakedMesh::Stale) << c.name;
        EXPECT_EQ(checkError(), "") << c.name;
    }
}

// The baked file's header: magic, format, input digest, body digest, body size.
constexpr std::size_t kFileHeader = 28;

// 64-bit FNV-1a: XOR in a byte, then multiply, with unsigned overflow wrapping modulo 2^64. The
// loop variable must be unsigned char, because a sign-extended byte of 0x80 or more would also
// flip the upper bits of the hash.
std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// A baked file whose tile was edited and whose digests and size were made to
// match again, as anyone can.
std::string redigested(const std::string& file, std::string tile) {
    // Keeping the first 28 bytes keeps the input digest, so the file still claims to belong to
    // this scene. The tile may have a new length.
    std::string out = file.substr(0, kFileHeader) + tile;
    const std::uint64_t check = fnv1a(tile);
    const auto size = static_cast<std::uint32_t>(tile.size());
    // The body digest fills bytes 16 to 23 and the size bytes 24 to 27, which ends exactly at
    // kFileHeader.
    std::memcpy(out.data() + 16, &check, 8);
    std::memcpy(out.data() + 24, &size, 4);
    return out;
}

// The number of bytes written follows from T, so callers name a narrow type for narrow fields: a
// plain 7 would overwrite four bytes, put<unsigned char> just one. The caller must keep at +
// sizeof(T) within the tile. Copying bytes avoids alignment trouble.
template <typename T> void put(std::string& tile, std::size_t at, T value) {
    std::memcpy(tile.data() + at, &value, sizeof value);
}
template <typename T> T get(const std::string& tile, std::size_t at) {
    T value;
    std::memcpy(&value, tile.data() + at, sizeof value);
    return value;
}

// Meshes edited to lie to Detour, digests and all: each is refused, reported
// stale and rebaked, and agents walk the same floor as on a clean bake.
TEST_F(BakedMeshFile, EditedTilesAreRefusedAndRebakedWithTheSamePlay) {
    ASSERT_EQ(bakeSceneFile(scene), BakedMesh::Missing);
    const std::string good = slurp(mesh);
    const std::string tile = good.substr(kFileHeader);
    const auto [cleanStatus, cleanEdge] = load();
    ASSERT_EQ(cleanStatus, BakedMesh::Matches);
    // A control for the cases below: had redigested() computed a wrong digest or size, they would
    // come out stale for that reason and prove nothing about the edits.
    write(mesh, redigested(good, tile));
    ASSERT_EQ(load().first, BakedMesh::Matches) << "re-digesting alone changes nothing";

    // The Detour header is at the start of the tile, so a field's offsetof is also its offset in
    // the tile.
    const auto header = [&](auto field) { return get<int>(tile, field); };
    const int vertCount = header(offsetof(dtMeshHeader, vertCount));
    const int polyCount = header(offsetof(dtMeshHeader, polyCount));
    const int linkCount = header(offsetof(dtMeshHeader, maxLinkCount));
    const int detailVertCount = header(offsetof(dtMeshHeader, detailVertCount));
    const int bvNodeCount = header(offsetof(dtMeshHeader, bvNodeCount));
    // The bounding volume cases below edit the first tree node, so there has to be one.
    ASSERT_GT(bvNodeCount, 0);
    // The offsets follow Detour's order: header, vertices, polygons, links, detail meshes, detail
    // vertices, detail triangles, tree. A vertex is three floats, hence 12 bytes. The sections
    // need no padding, as their sizes are multiples of four.
    const std::size_t verts = sizeof(dtMeshHeader);
    const std::size_t polys = verts + 12 * vertCount;
    const std::size_t detailMeshes = polys + sizeof(dtPoly) * polyCount + sizeof(dtLink) * linkCount;
    const std::size_t detailVerts = detailMeshes + sizeof(dtPolyDetail) * polyCount;
    const std::size_t detailTris = detailVerts + 12 * detailVertCount;
    // Measured from the end, which holds as long as the tile has no off-mesh connections, since
    // Detour stores those after the tree.
    const std::size_t bvTree = tile.size() - sizeof(dtBVNode) * bvNodeCount;

    struct Case {
        std::string name;
        std::function<void(std::string&)> edit;
    };
    std::vector<Case> cases;
    const std::pair<const char*, std::size_t> counts[] = {
        {"polyCount", offsetof(dtMeshHeader, polyCount)},
        {"vertCount", offsetof(dtMeshHeader, vertCount)},
        {"maxLinkCount", offsetof(dtMeshHeader, maxLinkCount)},
        {"detailMeshCount", offsetof(dtMeshHeader, detailMeshCount)},
        {"detailVertCount", offsetof(dtMeshHeader, detailVertCount)},
        {"detailTriCount", offsetof(dtMeshHeader, detailTriCount)},
        {"bvNodeCount", offsetof(dtMeshHeader, bvNodeCount)},
        {"offMeshConCount", offsetof(dtMeshHeader, offMeshConCount)},
        {"offMeshBase", offsetof(dtMeshHeader, offMeshBase)},
    };
    // Tries a huge, a large, a negative and a zero value in each field. A value the field already
    // holds is skipped, as that edit would change nothing and trip the assertion in the loop
    // below.
    for (const auto& count : counts)
        for (const int value : {0x7FFFFFFF, 100000, -1, 0})
            if (const std::size_t at = count.second; value != get<int>(tile, at))
                cases.push_back({std::string(count.first) + " " + std::to_string(value),
                                 [at, value](std::string& t) { put(t, at, value); }});
    // An empty tile, one that ends inside the header, one that ends inside the first polygon and
    // one that is a byte short. The size field is rewritten to match, so the loader cannot rely on
    // that comparison.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{40}, polys + 10, tile.size() - 1})
        cases.push_back({"cut to " + std::to_string(cut), [cut](std::string& t) { t.resize(cut); }});
    cases.push_back({"four bytes more", [](std::string& t) { t += "tail"; }});
    const std::size_t firstPoly = polys;
    // Detour's polygons have room for six vertices, so a count of seven would run past the arrays
    // in dtPoly.
    cases.push_back({"seven vertices in a polygon", [=](std::string& t) {
                         put<unsigned char>(t, firstPoly + offsetof(dtPoly, vertCount), 7);
                     }});
    cases.push_back({"two vertices in a polygon", [=](std::string& t) {
                         put<unsigned char>(t, firstPoly + offsetof(dtPoly, vertCount), 2);
                     }});
    // The extra 2 bytes select the second vertex. Valid indices end at vertCount - 1, so vertCount
    // is the first bad one.
    cases.push_back({"a polygon vertex past the vertices", [=](std::string& t) {
                         put<unsigned short>(t, firstPoly + offsetof(dtPoly, verts) + 2, vertCount);
                     }});
    // Detour stores a neighbour as its index plus one, with 0 for a border. So polyCount still
    // names the last polygon and polyCount + 1 is the first bad value.
    cases.push_back({"a neighbour past the polygons", [=](std::string& t) {
                         put<unsigned short>(t, firstPoly + offsetof(dtPoly, neis), polyCount + 1);
                     }});
    cases.push_back({"a neighbour in another tile", [=](std::string& t) {
                         put<unsigned short>(t, firstPoly + offsetof(dtPoly, neis), DT_EXT_LINK | 2);
                     }});
    // The upper two bits hold the polygon type and the lower six the area, so this is type 1, an
    // off-mesh connection, in area 1.
    cases.push_back({"an off-mesh polygon", [=](std::string& t) {
                         put<unsigned char>(t, firstPoly + offsetof(dtPoly, areaAndtype), 0x40 | 1);
                     }});
    cases.push_back({"detail vertices past the end", [=](std::string& t) {
                         put<unsigned int>(t, detailMeshes + offsetof(dtPolyDetail, vertBase),
                                           detailVertCount + 1);
                     }});
    // A base this close to the top of 32 bits can wrap when a count is added: 0xFFFFFFF0 + 16 is
    // 0, which would pass a careless range check.
    cases.push_back({"detail triangles past the end", [=](std::string& t) {
                         put<unsigned int>(t, detailMeshes + offsetof(dtPolyDetail, triBase), 0xFFFFFFF0u);
                     }});
    cases.push_back({"a detail triangle's vertex out of range",
                     [=](std::string& t) { put<unsigned char>(t, detailTris, 255); }});
    cases.push_back(
        {"a polygon wound the other way (fuzz: a crowd's ray circled forever)", [=](std::string& t) {
             // The indices stay in range and only their order changes, so no bounds check can
             // catch this one. Just vertCount entries are reversed, which leaves the unused slots
             // at the end.
             auto poly = get<dtPoly>(t, firstPoly);
             std::reverse(poly.verts, poly.verts + poly.vertCount);
             put(t, firstPoly, poly);
         }});
    cases.push_back({"a neighbour across an edge it does not share", [=](std::string& t) {
                         auto poly = get<dtPoly>(t, firstPoly);
                         // Finds the first edge with a neighbour and moves it to the next polygon
                         // number, wrapping within 1 to polyCount: of 5 polygons, 2 becomes 3 and
                         // 5 becomes 1. The value stays in range but names the wrong polygon.
                         auto* nei =
                             std::find_if(poly.neis, poly.neis + poly.vertCount, [](auto n) { return n; });
                         ASSERT_NE(nei, poly.neis + poly.vertCount);
                         *nei = static_cast<unsigned short>(*nei % polyCount + 1);
                         put(t, firstPoly, poly);
                     }});
    cases.push_back({"a detail mesh without an outline (fuzz)", [=](std::string& t) {
                         const auto& first = get<dtPolyDetail>(t, detailMeshes);
                         // A detail triangle is four bytes, three vertex indices and then edge
                         // flags. Clearing byte 3 for each triangle of the first polygon leaves
                         // none marked as lying on its outline.
                         for (unsigned k = 0; k < first.triCount; ++k)
                             put<unsigned char>(t, detailTris + (first.triBase + k) * 4 + 3, 0);
                     }});
    cases.push_back({"a bounding volume leaf past the polygons",
                     [=](std::string& t) { put<int>(t, bvTree + offsetof(dtBVNode, i), polyCount); }});
    // A negative value in a tree node says how many nodes to skip. From the first of 9 nodes, -9
    // lands exactly on the end and -10 goes past it.
    cases.push_back({"a bounding volume skip past the tree",
                     [=](std::string& t) { put<int>(t, bvTree + offsetof(dtBVNode, i), -bvNodeCount - 1); }});
    // This value cannot be negated in an int, so it has to be refused before a skip is computed
    // from it.
    cases.push_back({"a bounding volume skip of INT_MIN", [=](std::string& t) {
                         put<int>(t, bvTree + offsetof(dtBVNode, i), std::numeric_limits<int>::min());
                     }});
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    cases.push_back({"a vertex not a number", [=](std::string& t) { put(t, verts + 4, nan); }});
    // 1e30 is finite, so a test for NaN and infinity alone would let it through.
    cases.push_back({"a vertex far outside the tile", [=](std::string& t) { put(t, verts, 1e30f); }});
    // Without detail vertices this offset would belong to the detail triangles, and the case would
    // test something else.
    if (detailVertCount > 0)
        cases.push_back({"a detail vertex infinite", [=](std::string& t) { put(t, detailVerts, -inf); }});
    cases.push_back({"bounds inverted", [](std::string& t) { put(t, offsetof(dtMeshHeader, bmin), 50.0f); }});
    cases.push_back({"bounds with no width", [](std::string& t) {
                         put(t, offsetof(dtMeshHeader, bmax), get<float>(t, offsetof(dtMeshHeader, bmin)));
                     }});
    // The offset of 8 selects z. The number is finite, but its square overflows a float.
    cases.push_back(
        {"bounds of 1e38", [](std::string& t) { put(t, offsetof(dtMeshHeader, bmax) + 8, 1e38f); }});
    cases.push_back({"bounding volume scale infinite",
                     [=](std::string& t) { put(t, offsetof(dtMeshHeader, bvQuantFactor), inf); }});
    // Tree bounds are 16-bit numbers: a floor about 12 wide times 1e6 gives 12 million, far above
    // 65535.
    cases.push_back({"bounding volume scale overflowing 16 bits",
                     [=](std::string& t) { put(t, offsetof(dtMeshHeader, bvQuantFactor), 1e6f); }});
    cases.push_back({"agent climb not a number",
                     [=](std::string& t) { put(t, offsetof(dtMeshHeader, walkableClimb), nan); }});
    cases.push_back({"another version", [](std::string& t) { put(t, offsetof(dtMeshHeader, version), 6); }});
    cases.push_back(
        {"a tile away from the origin", [](std::string& t) { put(t, offsetof(dtMeshHeader, x), 3); }});

    for (const Case& c : cases) {
        std::string edited = tile;
        c.edit(edited);
        // Guards against an edit that does nothing, whose mesh would rightly load as a match.
        ASSERT_TRUE(edited != tile) << c.name;
        write(mesh, redigested(good, edited));
        EXPECT_NE(checkError().find("arena.navmesh is stale"), std::string::npos)
            << c.name << ": " << checkError();
        const auto [status, edge] = load();
        EXPECT_EQ(status, BakedMesh::Stale) << c.name;
        // Compared exactly, not within a tolerance: the refused mesh must have no influence, so
        // the floor has to come out the same as the clean one.
        EXPECT_EQ(edge, cleanEdge) << c.name;
        EXPECT_EQ(bakeSceneFile(scene), BakedMesh::Stale) << c.name;
        EXPECT_EQ(slurp(mesh), good) << c.name << ": the rebake writes the clean mesh";
    }
}

// A link planted at any name the bake might write through leaves its target alone.
TEST_F(BakedMeshFile, BakingNeverWritesThroughAPlantedLink) {
    const fs::path target = dir / "precious";
    write(target, "keep me");
    // The second name, with the process id, is the temporary that the bake reports in the
    // failed-write test below.
    for (const std::string& name :
         {mesh.string() + ".tmp", mesh.string() + ".tmp." + std::to_string(::getpid())})
        fs::create_symlink(target, name);
    EXPECT_EQ(bakeSceneFile(scene), BakedMesh::Missing);
    EXPECT_EQ(slurp(target), "keep me");
    EXPECT_EQ(load().first, BakedMesh::Matches);
    // exists() follows links and the target is still there, so false here means that the link
    // itself is gone.
    EXPECT_FALSE(fs::exists(mesh.string() + ".tmp." + std::to_string(::getpid())));
}

// A bake that cannot write its mesh says which file and why.
TEST_F(BakedMeshFile, AFailedWriteNamesTheFileAndTheReason) {
    // A folder in the temporary's place, which neither root nor anyone can replace.
    const fs::path temporary = mesh.string() + ".tmp." + std::to_string(::getpid());
    // The entry inside makes the folder non-empty, so neither removing it nor renaming a file over
    // it can succeed.
    fs::create_directories(temporary / "inside");
    std::string error;
    try {
        bakeSceneFile(scene);
    } catch (const SceneError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("cannot create " + temporary.string() + ": "), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(mesh));
}

// A mesh file that never ends is refused before it is read, not read until memory runs out.
TEST_F(BakedMeshFile, AnEndlessMeshFileIsStaleWithoutBeingRead) {
    write(scene, disc(6));
    // Reading this device to its end would not finish, so the test coming to an end is itself part
    // of the proof.
    fs::create_symlink("/dev/zero", mesh);
    EXPECT_NE(checkError().find("arena.navmesh is stale"), std::string::npos) << checkError();
    EXPECT_EQ(load().first, BakedMesh::Stale);
}

// The commands, through the binary: exit codes, and the load saying so once.
TEST_F(BakedMeshFile, CommandsBakeAndCheckAndTheSimulatorSaysOnceWhenItBakes) {
    for (const char* name : {"arena0.json", "arena1.json", "arena2.json", "arena3.json", "templates.json",
                             "build.json", "sounds.json"})
        fs::copy_file(fs::path(RINGOUT_SCENE_DIR) / name, dir / name);
    // Points the binary at the test's folder through RINGOUT_SCENES and returns its exit code, or
    // -1 if it did not exit normally. The text is standard output followed by standard error, so
    // the order between the two streams is lost.
    auto run = [&](const std::string& args) {
        const std::string cmd = "RINGOUT_SCENES=" + dir.string() + " " + RINGOUT_BINARY + " " + args + " > " +
                                (dir / "out").string() + " 2> " + (dir / "err").string();
        const int raw = std::system(cmd.c_str());
        return std::make_pair(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                              slurp(dir / "out") + slurp(dir / "err"));
    };
    std::string files;
    // Collected before the first run, so the list holds the scene files, including the arena.json
    // from SetUp, but no meshes, captured output or settings.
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
        // The first arena must be named exactly once. For the others the count is compared with
        // itself capped at 1, so 0 or 1 passes and 2 fails, as how far play gets is not fixed.
        EXPECT_EQ(said, arena == 0 ? 1u : std::min<std::size_t>(said, 1)) << text;
    }

    std::tie(status, text) = run("bake" + files);
    EXPECT_EQ(status, 0) << text;
    // The simulator ran before this, yet arena0 still needs baking, so the simulator must not have
    // saved the mesh it built.
    EXPECT_NE(text.find((dir / "arena0.navmesh").string() + ": baked"), std::string::npos) << text;
    std::tie(status, text) = run("bake" + files);
    EXPECT_NE(text.find("arena0.navmesh: up to date"), std::string::npos) << text;
    std::tie(status, text) = run("check" + files);
    EXPECT_EQ(status, 0) << text;
    std::tie(status, text) = run("sim --seconds 1 --settings " + (dir / "s.json").string());
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("navmesh"), std::string::npos) << text;

    // Exit code 2 stands for a command without its arguments, 1 for a file that could not be
    // handled.
    std::tie(status, text) = run("bake");
    EXPECT_EQ(status, 2);
    std::tie(status, text) = run("bake " + (dir / "nowhere.json").string());
    EXPECT_EQ(status, 1) << text;
}

} // namespace
