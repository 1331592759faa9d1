// A replay file from the fuzzer, its checksum made right so that the reader
// gets past it, and the build it names taken as this one: read, written and
// read again, the values kept.
#include "app/sim/Replay.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::uint64_t build = 0;
    if (bytes.size() >= 20) std::memcpy(&build, bytes.data() + 12, sizeof build);
    const std::uint64_t sum = replayChecksum(bytes);
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>(sum >> (8 * i)));
    Replay replay;
    try {
        replay = decodeReplay(bytes, build);
    } catch (const ReplayError&) {
        return 0;
    }
    const Replay again = decodeReplay(encodeReplay(replay), build);
    if (again.frames.size() != replay.frames.size() || again.name != replay.name ||
        again.checkpoints.size() != replay.checkpoints.size())
        std::abort();
    for (std::size_t i = 0; i < replay.frames.size(); ++i)
        if (std::memcmp(&again.frames[i].step, &replay.frames[i].step, sizeof(float)) != 0 ||
            std::memcmp(&again.frames[i].horizontal, &replay.frames[i].horizontal, sizeof(float)) != 0 ||
            std::memcmp(&again.frames[i].vertical, &replay.frames[i].vertical, sizeof(float)) != 0 ||
            again.frames[i].presses.size() != replay.frames[i].presses.size())
            std::abort(); // a value changed on the way through the file
    return 0;
}
