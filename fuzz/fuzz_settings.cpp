// A settings file from the fuzzer: read, a name saved over it, read again.
// The name saved is the input itself, so invalid UTF-8 reaches the writer.
#include "fuzz/FuzzFiles.h"
#include "platform/Settings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::write("settings.json", data, size);
    std::filesystem::remove(fuzz::scratch() / "settings.json.corrupt");
    const std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
    {
        Settings settings(file);
        (void)settings.getString("username", "Player");
        settings.setString("username", name);
    }
    Settings again(file);
    // A save the reader could not take back (numbers that write out longer,
    // say) is refused, leaving the file as it was.
    std::ifstream in(file, std::ios::binary);
    const std::string kept(std::istreambuf_iterator<char>(in), {});
    const bool refused = kept == std::string(reinterpret_cast<const char*>(data), size);
    if (std::filesystem::is_regular_file(file) &&
        std::filesystem::file_size(file) <= Settings::kMaxFileBytes && !again.hasKey("username") && !refused)
        std::abort(); // a saved name was lost
    return 0;
}
