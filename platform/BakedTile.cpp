#include "platform/BakedTile.h"

#include <DetourNavMesh.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Far beyond any arena, near enough that no sum of coordinates overflows.
constexpr float kMaxCoordinate = 1e5f;
// Vertices may stand this far outside the tile's bounds.
constexpr float kBoundsSlack = 1;

std::uint64_t aligned(std::uint64_t bytes) {
    return (bytes + 3) & ~std::uint64_t{3};
}

bool finite(float v) {
    return std::isfinite(v) && std::abs(v) <= kMaxCoordinate;
}

struct Tile {
    dtMeshHeader header;
    const float* verts;
    const dtPoly* polys;
    const dtPolyDetail* detailMeshes;
    const float* detailVerts;
    const unsigned char* detailTris;
    const dtBVNode* bvTree;
};

bool within(const float* v, const dtMeshHeader& h) {
    for (int k = 0; k < 3; ++k)
        if (!finite(v[k]) || v[k] < h.bmin[k] - kBoundsSlack || v[k] > h.bmax[k] + kBoundsSlack) return false;
    return true;
}

std::string headerProblem(const dtMeshHeader& h) {
    if (h.magic != DT_NAVMESH_MAGIC) return "not a navigation tile";
    if (h.version != DT_NAVMESH_VERSION) return "a navigation tile of another version";
    if (h.x != 0 || h.y != 0 || h.layer != 0) return "a tile away from the origin";
    if (h.polyCount < 1 || h.vertCount < 3) return "no polygons";
    if (h.maxLinkCount < 1 || h.detailMeshCount < 0 || h.detailVertCount < 0 || h.detailTriCount < 1 ||
        h.bvNodeCount < 0 || h.offMeshConCount < 0)
        return "a negative or zero count";
    if (h.offMeshConCount != 0 || h.offMeshBase != h.polyCount) return "off-mesh connections";
    if (h.detailMeshCount != h.polyCount) return "detail meshes not one a polygon";
    if (h.bvNodeCount > 2 * h.polyCount) return "more bounding volume nodes than two a polygon";
    for (float v : {h.walkableHeight, h.walkableRadius, h.walkableClimb})
        if (!finite(v) || v < 0) return "agent sizes out of range";
    for (int k = 0; k < 3; ++k)
        if (!finite(h.bmin[k]) || !finite(h.bmax[k]) || h.bmin[k] > h.bmax[k]) return "bounds out of range";
    // Detour divides by the tile's width and depth.
    if (!(h.bmax[0] > h.bmin[0] && h.bmax[2] > h.bmin[2])) return "a tile with no area";
    // The bounding volumes are quantised to 16 bits.
    if (!std::isfinite(h.bvQuantFactor) || h.bvQuantFactor <= 0) return "bounding volume scale out of range";
    for (int k = 0; k < 3; ++k)
        if (!((h.bmax[k] - h.bmin[k]) * h.bvQuantFactor <= 65535))
            return "bounding volume scale out of range";
    return "";
}

// The polygon's own counts and indices.
std::string polyIndexProblem(const Tile& t, int i) {
    const dtMeshHeader& h = t.header;
    const dtPoly& p = t.polys[i];
    if (p.getType() != DT_POLYTYPE_GROUND) return "a polygon of unknown type";
    if (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON) return "a polygon with a bad vertex count";
    for (int j = 0; j < p.vertCount; ++j) {
        if (p.verts[j] >= h.vertCount) return "a polygon vertex out of range";
        // One tile: neighbours are polygons of this tile, never of others.
        if ((p.neis[j] & DT_EXT_LINK) || p.neis[j] > h.polyCount) return "a polygon neighbour out of range";
    }
    return "";
}

// Its shape, its neighbours and its detail mesh, once every polygon's indices hold.
std::string polyProblem(const Tile& t, int i) {
    const dtMeshHeader& h = t.header;
    const dtPoly& p = t.polys[i];
    // Convex, wound as every polygon of a bake is: Detour walks from polygon
    // to polygon and would circle forever over folded ones.
    bool turns = false;
    for (int j = 0; j < p.vertCount; ++j) {
        const float* a = &t.verts[p.verts[j] * 3];
        const float* b = &t.verts[p.verts[(j + 1) % p.vertCount] * 3];
        const float* c = &t.verts[p.verts[(j + 2) % p.vertCount] * 3];
        const float turn = (b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2]);
        if (turn > 0) return "a polygon not convex";
        turns = turns || turn < 0;
    }
    if (!turns) return "a polygon with no area";
    // A neighbour shares the edge, from the other side.
    for (int j = 0; j < p.vertCount; ++j) {
        if (!p.neis[j]) continue;
        const dtPoly& n = t.polys[p.neis[j] - 1];
        const unsigned short from = p.verts[j], to = p.verts[(j + 1) % p.vertCount];
        bool shared = false;
        for (int k = 0; k < n.vertCount && !shared; ++k)
            shared = n.neis[k] == i + 1 && n.verts[k] == to && n.verts[(k + 1) % n.vertCount] == from;
        if (!shared) return "a neighbour that does not share the edge";
    }
    const dtPolyDetail& d = t.detailMeshes[i];
    if (std::uint64_t{d.vertBase} + d.vertCount > static_cast<std::uint64_t>(h.detailVertCount) ||
        std::uint64_t{d.triBase} + d.triCount > static_cast<std::uint64_t>(h.detailTriCount) ||
        d.triCount == 0)
        return "a detail mesh out of range";
    // Detour finds the nearest point of a polygon on its detail mesh's outline.
    bool outlined = false;
    for (unsigned k = 0; k < d.triCount; ++k) {
        const unsigned char* tri = &t.detailTris[(d.triBase + k) * 4];
        for (int c = 0; c < 3; ++c) {
            if (tri[c] >= p.vertCount + d.vertCount) return "a detail triangle vertex out of range";
            outlined = outlined || (dtGetDetailTriEdgeFlags(tri[3], c) & DT_DETAIL_EDGE_BOUNDARY);
        }
    }
    if (!outlined) return "a detail mesh without an outline";
    return "";
}

} // namespace

std::string bakedTileProblem(const unsigned char* data, std::size_t size) {
    Tile t{};
    const std::uint64_t headerBytes = aligned(sizeof(dtMeshHeader));
    if (size < headerBytes) return "cut short";
    std::memcpy(&t.header, data, sizeof t.header);
    const dtMeshHeader& h = t.header;
    if (std::string problem = headerProblem(h); !problem.empty()) return problem;

    // The arrays follow the header in Detour's order; together they fill the data exactly.
    const std::uint64_t counts[] = {
        std::uint64_t{sizeof(float)} * 3 * static_cast<std::uint64_t>(h.vertCount),
        std::uint64_t{sizeof(dtPoly)} * static_cast<std::uint64_t>(h.polyCount),
        std::uint64_t{sizeof(dtLink)} * static_cast<std::uint64_t>(h.maxLinkCount),
        std::uint64_t{sizeof(dtPolyDetail)} * static_cast<std::uint64_t>(h.detailMeshCount),
        std::uint64_t{sizeof(float)} * 3 * static_cast<std::uint64_t>(h.detailVertCount),
        std::uint64_t{4} * static_cast<std::uint64_t>(h.detailTriCount),
        std::uint64_t{sizeof(dtBVNode)} * static_cast<std::uint64_t>(h.bvNodeCount),
    };
    std::uint64_t offsets[std::size(counts)];
    std::uint64_t end = headerBytes;
    for (std::size_t i = 0; i < std::size(counts); ++i) {
        offsets[i] = end;
        end += aligned(counts[i]);
    }
    if (end != size) return end > size ? "cut short, or counts larger than the data" : "data past its end";
    // Detour's own tiles are 4-byte aligned; so is every array here.
    t.verts = reinterpret_cast<const float*>(data + offsets[0]);
    t.polys = reinterpret_cast<const dtPoly*>(data + offsets[1]);
    t.detailMeshes = reinterpret_cast<const dtPolyDetail*>(data + offsets[3]);
    t.detailVerts = reinterpret_cast<const float*>(data + offsets[4]);
    t.detailTris = data + offsets[5];
    t.bvTree = reinterpret_cast<const dtBVNode*>(data + offsets[6]);

    for (int i = 0; i < h.vertCount; ++i)
        if (!within(&t.verts[i * 3], h)) return "a vertex outside the tile";
    for (int i = 0; i < h.detailVertCount; ++i)
        if (!within(&t.detailVerts[i * 3], h)) return "a detail vertex outside the tile";
    // Detour links every edge of every polygon, so it makes one link an edge.
    std::int64_t edges = 0;
    for (int i = 0; i < h.polyCount; ++i)
        if (std::string problem = polyIndexProblem(t, i); !problem.empty()) return problem;
    for (int i = 0; i < h.polyCount; ++i) {
        if (std::string problem = polyProblem(t, i); !problem.empty()) return problem;
        edges += t.polys[i].vertCount;
    }
    if (h.maxLinkCount != edges) return "links not one an edge";
    // A leaf names a polygon; any other node skips ahead within the tree.
    for (int i = 0; i < h.bvNodeCount; ++i) {
        const int index = t.bvTree[i].i;
        if (index >= 0 ? index >= h.polyCount : index < i - h.bvNodeCount)
            return "a bounding volume node out of range";
    }
    return "";
}
