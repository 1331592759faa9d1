// A simulator script from the fuzzer, parsed as the window parses it (with
// its own tap, press, drag, lift, type and key actions).
#include "app/sim/SimScript.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        (void)parseScript(in, {"tap", "press", "drag", "lift", "type", "key"});
    } catch (const std::runtime_error&) {
    }
    return 0;
}
