// The settings store with a file near the 1 MB a start reads: a load, and a
// save (which reads the file again before writing it).
//   build/ringout_bench --benchmark_filter=Settings
#include "platform/Settings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path fullFile() {
    const fs::path dir = fs::temp_directory_path() / ("ringout-bench-settings-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "settings.json";
    std::ofstream(file) << "{\"pad\":\"" << std::string(Settings::kMaxFileBytes - 64, 'x')
                        << "\",\"username\":\"Ada\"}\n";
    return file;
}

void BM_SettingsLoad(benchmark::State& state) {
    const fs::path file = fullFile();
    for (auto _ : state) {
        Settings s(file);
        benchmark::DoNotOptimize(s.getString("username"));
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    fs::remove_all(file.parent_path());
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond);

void BM_SettingsSave(benchmark::State& state) {
    const fs::path file = fullFile();
    Settings s(file);
    int n = 0;
    for (auto _ : state)
        s.setString("username", n++ % 2 ? "Ada" : "Bo");
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    fs::remove_all(file.parent_path());
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);

} // namespace
