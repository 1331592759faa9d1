// A scene file from the fuzzer, next to the shipped templates: checked as
// `ringout check` does (which builds it and bakes its navigation mesh).
#include "fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::checkBeside("templates.json", "scene.json", data, size);
    return 0;
}
