#pragma once
// Checks a baked navigation tile (Detour's tile data, as read from a baked
// mesh file) before Detour is handed it: Detour trusts every count and index.
#include <cstddef>
#include <string>

// Empty when the tile is sound and of the shape this game bakes (one tile,
// no off-mesh connections); otherwise what is wrong with it.
std::string bakedTileProblem(const unsigned char* data, std::size_t size);
