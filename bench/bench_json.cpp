// Reading outside JSON: a 1 MB array of small objects, the shape that made a
// nesting check rescan each array, and a settings file of that size.
#include "platform/InputFile.h"
#include "platform/Settings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kMegabyte = 1024 * 1024;

// [{"a":1},{"a":1},...] of about `bytes`.
std::string arrayOfObjects(std::size_t bytes) {
    std::string text = "[";
    while (text.size() + 9 < bytes)
        text += "{\"a\":1},";
    text.back() = ']';
    return text;
}

void BM_ParseArrayOfObjects(benchmark::State& state) {
    const std::string text = arrayOfObjects(kMegabyte);
    std::string problem;
    for (auto _ : state)
        benchmark::DoNotOptimize(parseInputJson(text, problem));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseArrayOfObjects)->Unit(benchmark::kMillisecond);

// The same array in the settings file, read as every start reads it.
void BM_LoadMegabyteSettings(benchmark::State& state) {
    const auto file =
        std::filesystem::temp_directory_path() / ("ringout-bench-" + std::to_string(getpid()) + ".json");
    std::string text = arrayOfObjects(kMegabyte - 16);
    text = "{\"x\":" + text + "}";
    std::ofstream(file) << text;
    for (auto _ : state) {
        Settings settings(file);
        benchmark::DoNotOptimize(settings);
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_LoadMegabyteSettings)->Unit(benchmark::kMillisecond);

} // namespace
