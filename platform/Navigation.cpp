#include "platform/Navigation.h"

#include "platform/BakedTile.h"
#include "platform/FloatMath.h"
#include "platform/InputFile.h"

#include "platform/Mesh.h"
#include "platform/OutputFile.h"
#include "platform/Physics.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned short kWalkFlag = 1;
// A walking body farther than this (times its radius) from its agent, or
// this far below it, has left the mesh.
constexpr float kLeaveRadii = 1.25f;
constexpr float kLeaveDrop = 0.5f;
// Slower than this, an agent keeps its facing.
constexpr float kTurnSpeed = 0.2f;
// A body joins the mesh from at most this far below it (and at most its
// height above it).
constexpr float kJoinBelow = 0.5f;
// A body at rest (falling slower than this) joins from this many radii away:
// it may be perched on the rim of the floor, past the mesh's eroded edge.
constexpr float kRestingFall = 0.1f;
constexpr float kRestingReach = 2;
// The crowd plans and steers every this many physics steps, over their
// time together (at once for an agent at rest sent somewhere); in between,
// bodies walk on at its last velocities.
constexpr int kCrowdEvery = 2;
// A destination moved at most this far slides the path's end there, unless
// the slide ends farther than kSlideMiss from it or the destination stands
// more than kSlideHeight off the floor there.
constexpr float kSlideReach = 1;
constexpr float kSlideMiss = 0.01f;
constexpr float kSlideHeight = 2;
// The crowd moves an agent along the velocity its body walks at; it is set
// to the body only once the two are this far apart along x or z.
constexpr float kFollowSlack = 0.005f;

struct NavMeshDeleter {
    void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct QueryDeleter {
    void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};
struct CrowdDeleter {
    void operator()(dtCrowd* c) const { dtFreeCrowd(c); }
};

// Triangles of the bake in world space.
struct Geometry {
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> areas;

    void add(const MeshData& mesh, const SceneNode& node, Vec3 center, bool walkable, float maxSlope) {
        const int first = static_cast<int>(verts.size() / 3);
        const Vec3 s = node.worldScale();
        const Vec3 p = node.position();
        const Quat q = node.rotation();
        for (Vec3 v : mesh.positions) {
            const Vec3 local = center + v;
            const Vec3 w = p + q * Vec3{local.x * s.x, local.y * s.y, local.z * s.z};
            verts.insert(verts.end(), {w.x, w.y, w.z});
        }
        const std::size_t firstTri = tris.size() / 3;
        for (std::uint32_t i : mesh.indices)
            tris.push_back(first + static_cast<int>(i));
        const int count = static_cast<int>(mesh.indices.size() / 3);
        areas.resize(firstTri + count, RC_NULL_AREA);
        if (walkable) {
            rcContext ctx(false);
            rcMarkWalkableTriangles(&ctx, maxSlope, verts.data(), static_cast<int>(verts.size() / 3),
                                    tris.data() + firstTri * 3, count, areas.data() + firstTri);
        }
    }
};

MeshData colliderMesh(const Collider& c) {
    switch (c.shape) {
    case ColliderShape::Box:
        return makeBox(c.size);
    case ColliderShape::Sphere:
        return makeSphere(c.radius, 12, 24);
    case ColliderShape::Capsule:
        return makeCapsule(c.radius, c.height, 24);
    case ColliderShape::Cylinder:
        return makeCylinder(c.radius, c.height, 64);
    case ColliderShape::Prism:
        return makeCylinder(c.radius, c.height, c.sides);
    case ColliderShape::Ring:
        return makeRing(c.innerRadius, c.radius, c.height, c.sides);
    case ColliderShape::Mesh:
    case ColliderShape::ConvexHull:
        if (const auto* filter = c.node().get<Shape>()) return filter->mesh();
        break;
    }
    return {};
}

// The baked mesh file: a header, then Detour's tile data as dtCreateNavMeshData made it.
constexpr char kBakedMagic[4] = {'R', 'N', 'A', 'V'};
constexpr std::uint32_t kBakedFormat = 1;
constexpr std::size_t kBakedHeader = 4 + 4 + 8 + 8 + 4; // magic, format, input and data digests, size
constexpr std::size_t kMaxBakedBytes = 16u << 20;
// Bump when the bake's own parameters (in build()) change: old files go stale.
constexpr std::uint32_t kBakeRecipe = 1;

// FNV-1a, 64 bits: enough to tell inputs apart, not a defence against forgery.
std::uint64_t digestOf(const void* data, std::size_t bytes, std::uint64_t h = 14695981039346656037ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Reads a baked mesh made from the input with this digest into `data`.
BakedMesh readBakedMesh(const std::filesystem::path& file, std::uint64_t digest,
                        std::vector<unsigned char>& data) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return BakedMesh::Missing;
    std::string problem;
    const std::optional<std::string> text = readInputFile(file, kMaxBakedBytes, problem);
    if (!text) return BakedMesh::Stale;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text->data());
    if (text->size() < kBakedHeader || std::memcmp(bytes, kBakedMagic, 4) != 0) return BakedMesh::Stale;
    std::uint32_t format = 0, size = 0;
    std::uint64_t input = 0, check = 0;
    std::memcpy(&format, bytes + 4, 4);
    std::memcpy(&input, bytes + 8, 8);
    std::memcpy(&check, bytes + 16, 8);
    std::memcpy(&size, bytes + 24, 4);
    const unsigned char* body = bytes + kBakedHeader;
    if (format != kBakedFormat || input != digest || size != text->size() - kBakedHeader ||
        digestOf(body, size) != check)
        return BakedMesh::Stale;
    // Anyone can recompute the digests: the tile itself is checked before Detour reads it.
    if (!bakedTileProblem(body, size).empty()) return BakedMesh::Stale;
    data.assign(body, body + size);
    return BakedMesh::Matches;
}

} // namespace

std::filesystem::path bakedMeshPath(const std::filesystem::path& sceneFile) {
    return std::filesystem::path(sceneFile).replace_extension(".navmesh");
}

struct NavAgent::Impl {
    NavWorld::Impl* world = nullptr;
    int index = -1; // crowd slot while walking
    std::optional<Vec3> destination;
    bool requested = false;    // the crowd has the destination
    bool stopped = false;      // within the stopping distance
    bool refused = false;      // the crowd was full: said once
    RigidBody* body = nullptr; // the node's body, once found: parts stay until the node goes
    // The most a step may turn it, kept for the step size it was worked out for.
    float turnDegrees = -1;
    float turnCos = 1, turnSin = 0;

    RigidBody* bodyOf(const SceneNode& n) {
        if (!body) body = n.get<RigidBody>();
        return body;
    }
};

struct NavWorld::Impl {
    explicit Impl(Scene& s) : scene(s) {}

    ~Impl() {
        for (NavAgent* a : agents) {
            a->impl().index = -1;
            a->impl().world = nullptr;
        }
    }

    Scene& scene;
    NavSettings settings;
    std::unique_ptr<dtNavMesh, NavMeshDeleter> mesh;
    std::unique_ptr<dtNavMeshQuery, QueryDeleter> query;
    std::unique_ptr<dtCrowd, CrowdDeleter> crowd;
    std::vector<NavAgent*> agents; // creation order
    std::filesystem::path bakedFile;
    BakedMesh bakedStatus = BakedMesh::None;
    std::uint64_t inputDigest = 0;
    const std::vector<unsigned char>* meshData = nullptr; // the tile data as baked

    void add(NavAgent& a) {
        if (a.impl().world) return;
        a.impl().world = this;
        agents.push_back(&a);
    }

    // Drops an agent going away; its node may be half torn down.
    void remove(NavAgent& a) {
        if (a.impl().index >= 0) crowd->removeAgent(a.impl().index);
        a.impl().index = -1;
        std::erase(agents, &a);
        a.impl().world = nullptr;
    }

    const dtQueryFilter& filter() const { return *crowd->getFilter(0); }

    std::optional<Vec3> nearest(Vec3 p, Vec3 extents, bool* over = nullptr) const {
        if (!query) return std::nullopt;
        const float centre[3] = {p.x, p.y, p.z};
        const float half[3] = {extents.x, extents.y, extents.z};
        dtPolyRef ref = 0;
        float point[3];
        bool isOver = false;
        if (dtStatusFailed(query->findNearestPoly(centre, half, &filter(), &ref, point, &isOver)) || !ref)
            return std::nullopt;
        if (over) *over = isOver;
        return Vec3{point[0], point[1], point[2]};
    }

    // How far from the mesh a body may stand and still walk on it: a body at
    // rest may be perched on the floor's rim, beyond the mesh's edge.
    static float reach(const NavAgent& a) {
        const RigidBody* body = a.impl().bodyOf(a.node());
        const bool resting = body && std::abs(body->velocity().y) < kRestingFall;
        return a.radius * (resting ? kRestingReach : 1);
    }

    // Puts the agent on the mesh if its node stands on it or just above it.
    void join(NavAgent& a) {
        add(a);
        auto& ai = a.impl();
        if (ai.index >= 0 || !crowd || !a.enabled() || !a.node().activeInScene() || a.node().destroyed())
            return;
        const Vec3 p = a.node().position();
        const float up = std::max(a.height, settings.agentHeight);
        const float r = reach(a);
        const auto onMesh = nearest(p + Vec3{0, (kJoinBelow - up) / 2, 0}, {r, (up + kJoinBelow) / 2, r});
        if (!onMesh || horizontalDistance(*onMesh, p) > r) return;
        dtCrowdAgentParams params{};
        params.radius = a.radius;
        params.height = a.height;
        params.maxAcceleration = a.acceleration;
        params.maxSpeed = a.speed;
        params.collisionQueryRange = a.radius * 6;
        params.pathOptimizationRange = a.radius * 30;
        params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                             DT_CROWD_OBSTACLE_AVOIDANCE;
        params.obstacleAvoidanceType = 0;
        params.queryFilterType = 0;
        const float at[3] = {onMesh->x, onMesh->y, onMesh->z};
        ai.index = crowd->addAgent(at, &params);
        if (ai.index < 0) {
            if (!ai.refused)
                std::fprintf(stderr, "navigation: more than %d agents; \"%s\" stays physical\n",
                             settings.maxAgents, a.node().name().c_str());
            ai.refused = true;
            return;
        }
        ai.requested = false;
        ai.stopped = false;
        request(a);
    }

    // Takes the agent off the mesh. Its body stops walking; with
    // keepMomentum it goes on at the speed it had.
    void leave(NavAgent& a, bool keepMomentum) {
        auto& ai = a.impl();
        if (ai.index < 0) return;
        crowd->removeAgent(ai.index);
        ai.index = -1;
        ai.requested = false;
        if (auto* body = ai.bodyOf(a.node())) {
            const Vec3 v = body->velocity();
            body->setWalkVelocity(std::nullopt);
            if (keepMomentum) body->setVelocity(v);
        }
    }

    // Where on the mesh a destination lies. Bots head for the same few points
    // (waypoints, the zone, each other), so recent answers are kept: the
    // search depends only on the point and the mesh.
    struct Destination {
        Vec3 at;
        dtPolyRef ref = 0;
        std::array<float, 3> point{};
    };
    std::array<Destination, 16> recentDestinations{};
    // The steps since the crowd last planned and steered, and their time.
    int stepsSinceCrowd = 0;
    float crowdTime = 0;
    // An agent at rest was sent somewhere: it sets off in the coming step.
    bool starting = false;
    std::size_t nextDestination = 0;

    Destination destinationOnMesh(Vec3 target) {
        for (const Destination& d : recentDestinations)
            if (d.ref && std::memcmp(&d.at, &target, sizeof target) == 0) return d;
        // Targets usually stand on the mesh: a tight search first, a wide one for the rest.
        Destination d{target};
        const float at[3] = {target.x, target.y, target.z};
        for (const auto& half : {std::array<float, 3>{0.5f, 2, 0.5f}, std::array<float, 3>{4, 8, 4}}) {
            if (dtStatusSucceed(query->findNearestPoly(at, half.data(), &filter(), &d.ref, d.point.data())) &&
                d.ref)
                break;
            d.ref = 0;
        }
        if (d.ref) {
            recentDestinations[nextDestination] = d;
            nextDestination = (nextDestination + 1) % recentDestinations.size();
        }
        return d;
    }

    // A destination that moved a little, as a runner being chased does
    // every frame, slides the end of the agent's path along the floor to
    // it; planning anew would also drop the walls the agent steers by.
    bool slideTarget(int index, Vec3 target) {
        dtCrowdAgent* ag = crowd->getEditableAgent(index);
        const float to[3] = {target.x, target.y, target.z};
        if (ag->targetState != DT_CROWDAGENT_TARGET_VALID || ag->partial ||
            ag->corridor.getPathCount() == 0 || dtVdist2DSqr(ag->targetPos, to) > kSlideReach * kSlideReach)
            return false;
        // Blocked on the way (a wall, a gap), the slide falls short: plan anew.
        if (!ag->corridor.moveTargetPosition(to, query.get(), &filter())) return false;
        const float* end = ag->corridor.getTarget();
        float floor = 0;
        if (dtVdist2DSqr(end, to) > kSlideMiss * kSlideMiss ||
            dtStatusFailed(query->getPolyHeight(ag->corridor.getLastPoly(), end, &floor)) ||
            std::abs(floor - target.y) > kSlideHeight)
            return false;
        ag->targetRef = ag->corridor.getLastPoly();
        dtVset(ag->targetPos, end[0], floor, end[2]);
        return true;
    }

    void request(NavAgent& a) {
        auto& ai = a.impl();
        if (ai.index < 0 || !ai.destination || !query) return;
        if (!slideTarget(ai.index, *ai.destination)) {
            const Destination d = destinationOnMesh(*ai.destination);
            if (!d.ref) return;
            crowd->requestMoveTarget(ai.index, d.ref, d.point.data());
            starting = starting || dtVlenSqr(crowd->getAgent(ai.index)->vel) == 0;
        }
        ai.requested = true;
        ai.stopped = false;
    }

    void bake(const NavSettings& s, const std::filesystem::path& file) {
        if (!(s.cellSize > 0 && s.cellHeight > 0 && s.agentHeight > 0 && s.agentRadius >= 0 &&
              s.agentMaxClimb >= 0 && s.agentMaxSlope >= 0 && s.agentMaxSlope < 90 && s.maxAgents > 0))
            throw std::runtime_error("navigation: settings out of range (sizes positive, slope below 90)");
        for (NavAgent* a : agents)
            leave(*a, true);
        crowd.reset();
        query.reset();
        mesh.reset();
        recentDestinations = {};
        settings = s;
        bakedFile = file;
        bakedStatus = BakedMesh::None;
        meshData = nullptr;

        Geometry geometry;
        bool anyWalkable = false;
        scene.forEachNode([&](SceneNode& n) {
            if (!n.activeInScene() || n.destroyed()) return;
            for (Collider* c : n.getAll<Collider>()) {
                if (!c->enabled() || c->isTrigger || c->attachedRigidBody()) continue;
                const MeshData m = colliderMesh(*c);
                geometry.add(m, n, c->center, c->walkable, s.agentMaxSlope);
                anyWalkable = anyWalkable || (c->walkable && !m.indices.empty());
            }
        });
        if (!anyWalkable) {
            std::fprintf(stderr, "navigation: the scene has no walkable collider; agents stay physical\n");
            return;
        }
        build(geometry);
        if (!query) return;
        float maxRadius = s.agentRadius;
        for (NavAgent* a : agents)
            maxRadius = std::max(maxRadius, a->radius);
        crowd.reset(dtAllocCrowd());
        // Also sizes the neighbour grid: bots still waiting inactive are not counted yet.
        if (!crowd || !crowd->init(s.maxAgents, std::max(maxRadius, 0.5f), mesh.get()))
            throw std::runtime_error("navigation: could not create the crowd");
        dtObstacleAvoidanceParams avoid = *crowd->getObstacleAvoidanceParams(0);
        avoid.velBias = 0.5f;
        avoid.adaptiveDivs = 5;
        avoid.adaptiveRings = 2;
        avoid.adaptiveDepth = 1;
        // Only near collisions count, and no separation force: bots that
        // chase each other still close in.
        avoid.horizTime = 1;
        crowd->setObstacleAvoidanceParams(0, &avoid);
        for (std::size_t i = 0; i < agents.size(); ++i)
            join(*agents[i]);
    }

    [[noreturn]] static void fail(const char* what) {
        throw std::runtime_error(std::string("navigation: ") + what);
    }

    // Baked meshes by their input, so reloading an arena skips the bake.
    static std::map<std::string, std::vector<unsigned char>>& bakedMeshes() {
        static std::map<std::string, std::vector<unsigned char>> cache;
        return cache;
    }
    std::string bakeKey(const Geometry& g) const {
        std::string key;
        auto append = [&key](const void* data, std::size_t bytes) {
            key.append(static_cast<const char*>(data), bytes);
        };
        const float numbers[] = {settings.cellSize,    settings.cellHeight,    settings.agentHeight,
                                 settings.agentRadius, settings.agentMaxClimb, settings.agentMaxSlope};
        append(numbers, sizeof numbers);
        append(g.verts.data(), g.verts.size() * sizeof(float));
        append(g.tris.data(), g.tris.size() * sizeof(int));
        append(g.areas.data(), g.areas.size());
        return key;
    }
    void useMesh(unsigned char* data, int size) {
        mesh.reset(dtAllocNavMesh());
        if (!mesh || dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA))) {
            dtFree(data);
            fail("could not create the navigation mesh");
        }
        query.reset(dtAllocNavMeshQuery());
        if (!query || dtStatusFailed(query->init(mesh.get(), 2048))) fail("could not create the mesh query");
    }

    void build(Geometry& g) {
        const std::string key = bakeKey(g);
        const std::uint32_t recipe[] = {kBakeRecipe, DT_NAVMESH_VERSION, sizeof(dtPolyRef)};
        inputDigest = digestOf(key.data(), key.size(), digestOf(recipe, sizeof recipe));
        auto hit = bakedMeshes().find(key);
        if (!bakedFile.empty()) {
            std::vector<unsigned char> fromFile;
            bakedStatus = readBakedMesh(bakedFile, inputDigest, fromFile);
            if (bakedStatus == BakedMesh::Matches && hit == bakedMeshes().end())
                hit = bakedMeshes().emplace(key, std::move(fromFile)).first;
        }
        if (hit != bakedMeshes().end()) {
            auto* data =
                static_cast<unsigned char*>(dtAlloc(static_cast<int>(hit->second.size()), DT_ALLOC_PERM));
            std::memcpy(data, hit->second.data(), hit->second.size());
            meshData = &hit->second;
            useMesh(data, static_cast<int>(hit->second.size()));
            return;
        }
        const int nverts = static_cast<int>(g.verts.size() / 3);
        const int ntris = static_cast<int>(g.tris.size() / 3);
        rcContext ctx(false);
        rcConfig cfg{};
        cfg.cs = settings.cellSize;
        cfg.ch = settings.cellHeight;
        cfg.walkableSlopeAngle = settings.agentMaxSlope;
        cfg.walkableHeight = static_cast<int>(std::ceil(settings.agentHeight / cfg.ch));
        cfg.walkableClimb = static_cast<int>(std::floor(settings.agentMaxClimb / cfg.ch));
        cfg.walkableRadius = static_cast<int>(std::ceil(settings.agentRadius / cfg.cs));
        cfg.maxEdgeLen = static_cast<int>(12 / cfg.cs);
        cfg.maxSimplificationError = 1.3f;
        cfg.minRegionArea = 8 * 8;
        cfg.mergeRegionArea = 20 * 20;
        cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
        cfg.detailSampleDist = cfg.cs * 6;
        cfg.detailSampleMaxError = cfg.ch;
        rcCalcBounds(g.verts.data(), nverts, cfg.bmin, cfg.bmax);
        // The grid is measured before Recast sizes it, so no size overflows an int.
        const double cellsX = (static_cast<double>(cfg.bmax[0]) - cfg.bmin[0]) / cfg.cs + 0.5;
        const double cellsZ = (static_cast<double>(cfg.bmax[2]) - cfg.bmin[2]) / cfg.cs + 0.5;
        const double layers = (static_cast<double>(cfg.bmax[1]) - cfg.bmin[1]) / cfg.ch;
        if (!(cellsX * cellsZ <= 4096.0 * 4096.0 && layers <= 60000))
            throw std::runtime_error("navigation: the walkable area is too large for a cell size of " +
                                     std::to_string(cfg.cs));
        if (cellsX < 1 || cellsZ < 1) throw std::runtime_error("navigation: the walkable floor has no area");
        rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

        std::unique_ptr<rcHeightfield, void (*)(rcHeightfield*)> solid(rcAllocHeightfield(),
                                                                       rcFreeHeightField);
        if (!rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
            fail("could not create the height field");
        if (!rcRasterizeTriangles(&ctx, g.verts.data(), nverts, g.tris.data(), g.areas.data(), ntris, *solid,
                                  cfg.walkableClimb))
            fail("could not rasterise the walkable geometry");
        rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
        rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
        rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

        std::unique_ptr<rcCompactHeightfield, void (*)(rcCompactHeightfield*)> chf(
            rcAllocCompactHeightfield(), rcFreeCompactHeightfield);
        if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
            fail("could not build the compact height field");
        if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) fail("could not erode the walkable area");
        if (!rcBuildDistanceField(&ctx, *chf)) fail("could not build the distance field");
        if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
            fail("could not build the regions");

        std::unique_ptr<rcContourSet, void (*)(rcContourSet*)> contours(rcAllocContourSet(),
                                                                        rcFreeContourSet);
        if (!rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours))
            fail("could not trace the contours");
        std::unique_ptr<rcPolyMesh, void (*)(rcPolyMesh*)> poly(rcAllocPolyMesh(), rcFreePolyMesh);
        if (!rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *poly))
            fail("could not build the polygons");
        std::unique_ptr<rcPolyMeshDetail, void (*)(rcPolyMeshDetail*)> detail(rcAllocPolyMeshDetail(),
                                                                              rcFreePolyMeshDetail);
        if (!rcBuildPolyMeshDetail(&ctx, *poly, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError,
                                   *detail))
            fail("could not build the detail mesh");
        if (poly->npolys == 0) {
            std::fprintf(stderr, "navigation: the walkable geometry leaves no room for an agent\n");
            return;
        }
        for (int i = 0; i < poly->npolys; ++i)
            poly->flags[i] = poly->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

        dtNavMeshCreateParams params{};
        params.verts = poly->verts;
        params.vertCount = poly->nverts;
        params.polys = poly->polys;
        params.polyAreas = poly->areas;
        params.polyFlags = poly->flags;
        params.polyCount = poly->npolys;
        params.nvp = poly->nvp;
        params.detailMeshes = detail->meshes;
        params.detailVerts = detail->verts;
        params.detailVertsCount = detail->nverts;
        params.detailTris = detail->tris;
        params.detailTriCount = detail->ntris;
        params.walkableHeight = settings.agentHeight;
        params.walkableRadius = settings.agentRadius;
        params.walkableClimb = settings.agentMaxClimb;
        rcVcopy(params.bmin, poly->bmin);
        rcVcopy(params.bmax, poly->bmax);
        params.cs = cfg.cs;
        params.ch = cfg.ch;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size)) fail("could not create the navigation mesh data");
        auto& baked = bakedMeshes()[key];
        baked.assign(data, data + size);
        meshData = &baked;
        useMesh(data, size);
    }

    void update(float dt) {
        if (!crowd || dt <= 0) return;
        crowdTime += dt;
        if (++stepsSinceCrowd >= kCrowdEvery || starting) {
            for (std::size_t i = 0; i < agents.size(); ++i) {
                NavAgent& a = *agents[i];
                // An enabled agent off the mesh (its body was in the air or past
                // the edge) walks again once the body is back over walkable ground.
                if (a.impl().index < 0) join(a);
                if (a.impl().index >= 0) follow(a);
            }
            for (NavAgent* a : agents)
                if (a->impl().index >= 0) chooseSteering(a->impl().index);
            crowd->update(crowdTime, nullptr);
            crowdTime = 0;
            stepsSinceCrowd = 0;
            starting = false;
        }
        for (NavAgent* a : agents)
            if (a->impl().index >= 0) walk(*a, dt);
    }

    // What the crowd works out for an agent this time. Shortcuts along the
    // path need three polygons or more. Avoidance is left out with no other
    // agent and no wall in its range: the crowd steers it as it wishes.
    void chooseSteering(int index) {
        dtCrowdAgent* ag = crowd->getEditableAgent(index);
        const float range = ag->params.collisionQueryRange;
        const float boundaryMoves = range * 0.25f; // the crowd's own threshold
        bool crowded = ag->boundary.getSegmentCount() > 0 ||
                       dtVdist2DSqr(ag->npos, ag->boundary.getCenter()) > boundaryMoves * boundaryMoves;
        for (const NavAgent* other : agents) {
            if (crowded) break;
            const int j = other->impl().index;
            crowded =
                j >= 0 && j != index && dtVdist2DSqr(ag->npos, crowd->getAgent(j)->npos) <= range * range;
        }
        unsigned char flags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_TOPO;
        if (ag->corridor.getPathCount() >= 3 || ag->targetState != DT_CROWDAGENT_TARGET_VALID)
            flags |= DT_CROWD_OPTIMIZE_VIS;
        if (crowded) flags |= DT_CROWD_OBSTACLE_AVOIDANCE;
        ag->params.updateFlags = flags;
    }

    // The agent goes where physics put the body; a body carried off the mesh
    // is handed over to physics.
    void follow(NavAgent& a) {
        auto& ai = a.impl();
        dtCrowdAgent* ag = crowd->getEditableAgent(ai.index);
        const Vec3 p = a.node().position();
        const Vec3 was{ag->npos[0], ag->npos[1], ag->npos[2]};
        if (std::abs(p.x - was.x) > kFollowSlack || std::abs(p.z - was.z) > kFollowSlack) {
            const float to[3] = {p.x, p.y, p.z};
            ag->corridor.movePosition(to, query.get(), &filter());
            dtVcopy(ag->npos, ag->corridor.getPos());
        }
        const Vec3 now{ag->npos[0], ag->npos[1], ag->npos[2]};
        if (horizontalDistance(p, now) > std::max(a.radius * kLeaveRadii, reach(a)) ||
            p.y < now.y - kLeaveDrop) {
            leave(a, true);
            return;
        }
        if (!ai.destination) return;
        const bool within =
            a.stoppingDistance > 0 && horizontalDistance(now, *ai.destination) <= a.stoppingDistance;
        if (within && !ai.stopped) {
            crowd->resetMoveTarget(ai.index);
            ai.stopped = true;
            ai.requested = false;
        } else if (!within && !ai.requested) {
            request(a);
        }
    }

    // The body takes the crowd's velocity; the node turns toward it.
    void walk(NavAgent& a, float dt) {
        const dtCrowdAgent* ag = crowd->getAgent(a.impl().index);
        const Vec3 v{ag->vel[0], 0, ag->vel[2]};
        SceneNode& n = a.node();
        if (auto* body = a.impl().bodyOf(n))
            body->setWalkVelocity(v);
        else
            n.setPosition({ag->npos[0], ag->npos[1], ag->npos[2]});
        if (v.sqrLength() < kTurnSpeed * kTurnSpeed) return;
        // Turns toward the velocity by at most angularSpeed * dt, in
        // directions: the sine and cosine of the turn left to make.
        const Vec3 f = n.forward();
        const float along = std::sqrt(f.x * f.x + f.z * f.z);
        if (!(along > 0)) {
            n.setRotation(Quat::facing(v));
            return;
        }
        const Vec3 from{f.x / along, 0, f.z / along};
        const Vec3 to = v.normalized();
        const float sinLeft = from.z * to.x - from.x * to.z;
        const float cosLeft = from.x * to.x + from.z * to.z;
        auto& ai = a.impl();
        const float most = a.angularSpeed * dt;
        if (most != ai.turnDegrees) {
            ai.turnDegrees = most;
            const float radians = std::min(most, 180.0f) * kDegToRad;
            ai.turnCos = cosine(radians);
            ai.turnSin = sine(radians);
        }
        if (most >= 180 || cosLeft >= ai.turnCos) {
            n.setRotation(Quat::facing(to));
            return;
        }
        const float s = sinLeft >= 0 ? ai.turnSin : -ai.turnSin;
        const float c = ai.turnCos;
        n.setRotation(Quat::facing({from.x * c + from.z * s, 0, from.z * c - from.x * s}));
    }
};

// NavAgent

NavAgent::NavAgent() : impl_(std::make_unique<Impl>()) {}

NavAgent::~NavAgent() {
    if (impl_->world) impl_->world->remove(*this);
}

void NavAgent::setDestination(Vec3 target) {
    auto& ai = *impl_;
    if (ai.destination && (*ai.destination - target).sqrLength() < 1e-6f && (ai.requested || ai.stopped))
        return;
    ai.destination = target;
    ai.requested = false;
    ai.stopped = false;
    auto& world = scene().navigation().impl();
    world.add(*this);
    // The crowd takes the latest destination as it next plans (follow): a
    // bot re-aimed every frame is planned for once. One at rest starts now.
    if (ai.index >= 0 && dtVlenSqr(world.crowd->getAgent(ai.index)->vel) == 0) world.starting = true;
}

bool NavAgent::isOnNavMesh() const {
    return enabled() && impl_->index >= 0;
}

Vec3 NavAgent::velocity() const {
    if (impl_->index < 0) return {};
    const float* v = impl_->world->crowd->getAgent(impl_->index)->vel;
    return {v[0], v[1], v[2]};
}

void NavAgent::onActivate() {
    scene().navigation().impl().join(*this);
}

void NavAgent::onDeactivate() {
    scene().navigation().impl().leave(*this, false);
}

void NavAgent::onEnabledChanged() {
    auto& world = scene().navigation().impl();
    if (enabled())
        world.join(*this);
    else
        world.leave(*this, false);
}

void NavAgent::setup() {
    scene().navigation().impl().join(*this);
}

void NavAgent::onDestroy() {
    if (impl_->world) impl_->world->remove(*this);
}

void NavAgent::declare(Fields<NavAgent>& f) {
    f.field("speed", &NavAgent::speed, {0, 100})
        .field("acceleration", &NavAgent::acceleration, {0.01, 1000})
        .field("angularSpeed", &NavAgent::angularSpeed, {0, 100000})
        .field("radius", &NavAgent::radius, {0.01, 10})
        .field("height", &NavAgent::height, {0.01, 100})
        .field("stoppingDistance", &NavAgent::stoppingDistance, {0, 100});
}

// NavWorld

NavWorld::NavWorld(Scene& scene) : impl_(std::make_unique<Impl>(scene)) {}

NavWorld::~NavWorld() = default;

void NavWorld::bake(const NavSettings& settings, const std::filesystem::path& bakedFile) {
    impl_->bake(settings, bakedFile);
}

BakedMesh NavWorld::bakedMesh() const {
    return impl_->meshData ? impl_->bakedStatus : BakedMesh::None;
}

void NavWorld::saveBakedMesh() const {
    const Impl& w = *impl_;
    if (!w.meshData || w.bakedFile.empty()) throw std::runtime_error("navigation: no baked mesh to save");
    const std::vector<unsigned char>& data = *w.meshData;
    const auto size = static_cast<std::uint32_t>(data.size());
    const std::uint64_t check = digestOf(data.data(), data.size());
    std::string bytes(kBakedMagic, 4);
    auto append = [&bytes](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
    append(&kBakedFormat, 4);
    append(&w.inputDigest, 8);
    append(&check, 8);
    append(&size, 4);
    append(data.data(), data.size());

    // Through a temporary of this process's own.
    const std::string temporary = w.bakedFile.string() + ".tmp." + std::to_string(::getpid());
    if (const auto failure = replaceFile(w.bakedFile, temporary, bytes, 0644))
        throw std::runtime_error("navigation: cannot " + std::string(failure->step) + " " +
                                 failure->file.string() + ": " + std::strerror(failure->error));
}

bool NavWorld::hasMesh() const {
    return impl_->crowd != nullptr;
}

std::optional<Vec3> NavWorld::closestPoint(Vec3 p, float maxDistance) const {
    if (!impl_->crowd) return std::nullopt;
    return impl_->nearest(p, {maxDistance, maxDistance, maxDistance});
}

void NavWorld::update(float dt) {
    impl_->update(dt);
}

void registerNavigationParts() {
    ComponentRegistry::add<NavAgent>("NavAgent");
}
