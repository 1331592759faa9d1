#include "platform/Settings.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace fs = std::filesystem;

namespace {
#ifdef __EMSCRIPTEN__
// The browser's settings folder is an IndexedDB mount: a write reaches the
// browser's storage when the folder is synced. One sync runs at a time; a
// write during it is synced again after.
EM_JS(void, persistSettingsFolder, (), {
    if (Module.settingsSyncing) {
        Module.settingsSyncAgain = true;
        return;
    }
    Module.settingsSyncing = true;
    FS.syncfs(
        false, function done(err) {
            if (err) console.error("ringout: could not save settings: " + err);
            if (Module.settingsSyncAgain) {
                Module.settingsSyncAgain = false;
                FS.syncfs(false, done);
            } else {
                Module.settingsSyncing = false;
            }
        });
});
#else
void persistSettingsFolder() {}
#endif

// Keeps an unusable file for the user to inspect; reported once.
void moveAside(const fs::path& path, const std::string& why) {
    fs::path aside = path;
    aside += ".corrupt";
    std::error_code ec;
    fs::rename(path, aside, ec);
    persistSettingsFolder();
    std::cerr << "ringout: settings file " << path.string() << " " << why << "; "
              << (ec ? "starting with empty settings" : "moved to " + aside.string() + ", starting empty")
              << "\n";
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

Settings::Settings(fs::path path) : path_(std::move(path)) {
    std::error_code ec;
    if (!fs::exists(path_, ec)) return;
    if (!fs::is_regular_file(path_, ec)) {
        // Never move a folder or a device aside: only report it.
        std::cerr << "ringout: settings path " << path_.string()
                  << " is not a file; starting with empty settings that cannot be saved\n";
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        moveAside(path_, "cannot be read");
        return;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto parsed = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        moveAside(path_, "is not a settings file");
        return;
    }
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string()) {
            moveAside(path_, "holds a value that is not text (\"" + key + "\")");
            values_.clear();
            return;
        }
        values_[key] = value.get<std::string>();
    }
}

bool Settings::hasKey(const std::string& key) const {
    return values_.count(key) > 0;
}

std::string Settings::getString(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void Settings::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [k, v] : values_)
        doc[k] = v;
    // Invalid UTF-8 is replaced rather than refused, so a write never fails on content.
    const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    std::error_code ec;
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
    fs::path tmp = path_;
    tmp += ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path_.c_str()) == 0;
    if (!ok) {
        std::cerr << "ringout: could not save settings to " << path_.string() << ": " << std::strerror(errno)
                  << "\n";
        ::unlink(tmp.c_str());
        return;
    }
    // Make the rename itself durable.
    if (path_.has_parent_path()) {
        const int dir = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    persistSettingsFolder();
}

fs::path Settings::defaultPath(const char* flagValue) {
    if (flagValue && *flagValue) return flagValue;
#ifdef __EMSCRIPTEN__
    // The web host mounts the browser's storage here.
    return "/settings/settings.json";
#else
    if (const char* env = std::getenv("RINGOUT_SETTINGS"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return fs::path(xdg) / "ringout" / "settings.json";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "ringout" / "settings.json";
    return "ringout-settings.json";
#endif
}
