#pragma once
// The game's one random generator; seedable so runs can be replayed.
#include <cstdint>

class Random {
  public:
    explicit Random(std::uint64_t seed = 1) { setSeed(seed); }
    void setSeed(std::uint64_t seed);
    // min..max-1 (max excluded); min when the range is empty.
    int range(int min, int max);
    // min..max, both ends included.
    float range(float min, float max);
    // 0..1, both ends included.
    float value();

  private:
    std::uint64_t next();
    std::uint64_t state_[4];
};
