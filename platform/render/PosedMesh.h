#pragma once
// The parts of a built-in model in one static buffer, each vertex tagged with
// its part and the model's number of parts; a frame poses the parts by sending
// one transform and colour per part, so every fighter of one make is one draw
// call and nothing is re-uploaded.
#include "platform/Mesh.h"

#include "platform/render/MeshStore.h"

#include <vector>

class PosedMesh {
  public:
    // The most parts one draw can pose; the vertex shader holds as many.
    static constexpr int kMaxParts = 20;

    PosedMesh(const std::vector<const MeshData*>& parts, MeshStore& store);
    ~PosedMesh();
    PosedMesh(const PosedMesh&) = delete;
    PosedMesh& operator=(const PosedMesh&) = delete;

    const MeshStore::Place& place() const { return place_; }

  private:
    MeshStore& store_;
    MeshStore::Place place_;
};
