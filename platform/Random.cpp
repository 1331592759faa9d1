/*
 * Produces a repeatable random sequence: splitmix spreads one seed over the four state words, next
 * advances them, and the range and value calls shape its output.
 */
#include "platform/Random.h"

static std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// k must be 1 to 63, since shifting a 64-bit value by 64 is undefined.
static std::uint64_t rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

void Random::setSeed(std::uint64_t seed) {
    for (auto& s : state_)
        s = splitmix(seed);
}

// xoshiro256**: same sequence on every platform, unlike the standard distributions.
std::uint64_t Random::next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
}

int Random::range(int min, int max) {
    // An empty range draws nothing, so the sequence does not advance.
    if (max <= min) return min;
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
    // A multiple of span, so each remainder is equally likely. For a span of 10 the top 6 values
    // are drawn again.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    std::uint64_t r;
    do
        r = next();
    while (r >= limit);
    return static_cast<int>(min + static_cast<std::int64_t>(r % span));
}

float Random::value() {
    // A float holds every whole number up to 2^24 exactly, so both 0 and 1 can come out.
    constexpr std::uint64_t kSteps = (1ULL << 24) - 1;
    return static_cast<float>(next() % (kSteps + 1)) / static_cast<float>(kSteps);
}

float Random::range(float min, float max) {
    return min + (max - min) * value();
}
