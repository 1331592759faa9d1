#pragma once
// The game's one random generator; seedable so runs can be replayed.
#include <array>
#include <cstdint>

class Random {
  public:
    explicit Random(std::uint64_t seed = 1) { setSeed(seed); }
    void setSeed(std::uint64_t seed);
    // The whole generator, to pick up where it stood (a replay starts from it).
    std::array<std::uint64_t, 4> state() const { return {state_[0], state_[1], state_[2], state_[3]}; }
    void setState(const std::array<std::uint64_t, 4>& s) {
        for (int i = 0; i < 4; ++i)
            state_[i] = s[i];
    }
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
