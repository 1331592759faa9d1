// A baked navigation tile from the fuzzer, used as the game uses one read
// from a baked mesh file: checked, then handed to Detour, queried as agents
// join it, and walked by a small crowd.
#include "platform/BakedTile.h"

#include <DetourAlloc.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// dtFreeNavMesh pairs with dtAllocNavMesh: Detour objects come from its own allocator, so a plain
// delete would not match.
struct MeshDeleter {
    void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct QueryDeleter {
    void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};
struct CrowdDeleter {
    void operator()(dtCrowd* c) const { dtFreeCrowd(c); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!bakedTileProblem(data, size).empty()) return 0;
    // The mesh keeps this buffer instead of copying it, and DT_TILE_FREE_DATA has it released with
    // dtFree, so it must come from dtAlloc and can't be the fuzzer's own data.
    auto* tile = static_cast<unsigned char*>(dtAlloc(static_cast<int>(size), DT_ALLOC_PERM));
    std::memcpy(tile, data, size);
    std::unique_ptr<dtNavMesh, MeshDeleter> mesh(dtAllocNavMesh());
    // A failed init has not taken the buffer over, so it is freed here; after a success the mesh
    // owns it.
    if (dtStatusFailed(mesh->init(tile, static_cast<int>(size), DT_TILE_FREE_DATA))) {
        dtFree(tile);
        return 0;
    }
    // Query and crowd both point into the mesh. Declared after it, they are destroyed before it.
    std::unique_ptr<dtNavMeshQuery, QueryDeleter> query(dtAllocNavMeshQuery());
    if (dtStatusFailed(query->init(mesh.get(), 2048))) return 0;
    std::unique_ptr<dtCrowd, CrowdDeleter> crowd(dtAllocCrowd());
    if (!crowd->init(8, 0.5f, mesh.get())) return 0;

    // Points across the tile's bounds and past them, as bodies stand.
    float bmin[3], bmax[3];
    // Copied out byte by byte, since the input need not be aligned for a dtMeshHeader.
    std::memcpy(bmin, data + offsetof(dtMeshHeader, bmin), sizeof bmin);
    std::memcpy(bmax, data + offsetof(dtMeshHeader, bmax), sizeof bmax);
    const dtQueryFilter& filter = *crowd->getFilter(0);
    const float tight[3] = {0.5f, 2, 0.5f}, wide[3] = {4, 8, 4};
    dtCrowdAgentParams params{};
    params.radius = 0.4f;
    params.height = 2;
    params.maxAcceleration = 12;
    params.maxSpeed = 4;
    params.collisionQueryRange = 2.4f;
    params.pathOptimizationRange = 12;
    params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                         DT_CROWD_OBSTACLE_AVOIDANCE;
    for (int i = 0; i < 5; ++i) {
        // f runs -1/6, 1/6, 1/2, 5/6, 7/6, so the first and last points lie outside the bounds. x
        // rises with f while z falls, which gives a diagonal.
        const float f = (i - 0.5f) / 3.0f;
        const float at[3] = {bmin[0] + (bmax[0] - bmin[0]) * f, (bmin[1] + bmax[1]) / 2,
                             bmin[2] + (bmax[2] - bmin[2]) * (1 - f)};
        dtPolyRef ref = 0;
        float point[3];
        bool over = false;
        // The small box is tried first, the wide one only when it finds nothing. A search can
        // succeed and still leave ref at 0, hence both tests.
        for (const float* half : {tight, wide})
            if (dtStatusSucceed(query->findNearestPoly(at, half, &filter, &ref, point, &over)) && ref) break;
        if (!ref) continue;
        const int agent = crowd->addAgent(point, &params);
        if (agent < 0) continue;
        // The start mirrored through the middle of the bounds: with bounds 0 to 10, an agent at 2
        // heads for 8.
        const float to[3] = {bmax[0] - (point[0] - bmin[0]), point[1], bmax[2] - (point[2] - bmin[2])};
        dtPolyRef target = 0;
        float targetPoint[3];
        if (dtStatusSucceed(query->findNearestPoly(to, wide, &filter, &target, targetPoint)) && target)
            crowd->requestMoveTarget(agent, target, targetPoint);
    }
    for (int frame = 0; frame < 30; ++frame)
        crowd->update(1.0f / 60, nullptr);
    return 0;
}
