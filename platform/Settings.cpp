#include "platform/Settings.h"

#include "platform/InputFile.h"
#include "platform/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/file.h>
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

// Each process writes its own temporary, "<file>.tmp.<pid>".
fs::path temporaryFor(const fs::path& path, pid_t pid) {
    fs::path tmp = path;
    tmp += ".tmp." + std::to_string(pid);
    return tmp;
}

// Temporaries of saves whose process is gone (killed half-way).
void removeStaleTemporaries(const fs::path& path) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string prefix = path.filename().string() + ".tmp.";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name + "." == prefix) ::unlink(it->path().c_str()); // the single temporary of earlier versions
        if (!name.starts_with(prefix)) continue;
        const std::string pid = name.substr(prefix.size());
        if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t owner = static_cast<pid_t>(std::stol(pid));
        if (owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
    }
}
} // namespace

Settings::Settings(fs::path path) : path_(std::move(path)) {
    if (path_.empty()) {
        writable_ = false;
        return;
    }
    removeStaleTemporaries(path_);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path_, ec))) return;
    if (!fs::is_regular_file(path_, ec)) {
        // Never move a folder or a device aside, nor save over a device: only report it.
        std::cerr << "ringout: settings path " << path_.string()
                  << " is not a file; starting with empty settings that cannot be saved\n";
        writable_ = fs::is_directory(path_, ec); // a save then fails with a message
        return;
    }
    std::string problem;
    const auto text = readInputFile(path_, kMaxFileBytes, problem);
    if (!text && problem.starts_with("is larger")) {
        std::cerr << "ringout: settings file " << path_.string() << " " << problem
                  << "; left as it is, starting with empty settings that are not saved\n";
        writable_ = false;
        return;
    }
    if (!text) {
        moveAside(path_, problem);
        return;
    }
    const auto parsed = parseInputJson(*text, problem);
    if (!parsed || !parsed->is_object()) {
        moveAside(path_, "is not a settings file");
        return;
    }
    take(*parsed);
}

void Settings::take(const nlohmann::json& doc) {
    values_.clear();
    others_ = nlohmann::json::object();
    for (const auto& [key, value] : doc.items()) {
        if (value.is_string())
            values_[key] = value.get<std::string>();
        else
            others_[key] = value;
    }
}

bool Settings::hasKey(const std::string& key) const {
    return values_.count(key) > 0;
}

std::string Settings::getString(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

const nlohmann::json* Settings::other(const std::string& key) const {
    const auto it = others_.find(key);
    return it == others_.end() ? nullptr : &*it;
}

void Settings::setString(const std::string& key, const std::string& value) {
    setStringUnsaved(key, value);
    saveChanges();
}

void Settings::setStringUnsaved(const std::string& key, const std::string& value) {
    values_[key] = value;
    others_.erase(key);
    changed_.insert(key);
}

void Settings::saveChanges() {
    if (!writable_ || changed_.empty()) return;
    if (const std::string problem = save(); !problem.empty())
        std::cerr << "ringout: could not save settings to " << path_.string() << ": " << problem << "\n";
}

std::string Settings::save() {
    std::error_code ec;
    if (path_.has_parent_path() && !fs::is_directory(path_.parent_path(), ec)) {
        fs::create_directories(path_.parent_path(), ec);
        if (ec) return "cannot make the folder " + path_.parent_path().string() + ": " + ec.message();
    }
    const fs::path dir = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
    // One copy of the game saves at a time; a lock that cannot be had only
    // widens the moment in which two saves can cross.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) ::flock(dirFd, LOCK_EX);
    const std::string problem = saveLocked();
    if (dirFd >= 0) {
        // Makes the rename itself durable; the close lets the lock go.
        if (problem.empty()) ::fsync(dirFd);
        ::close(dirFd);
    }
    if (problem.empty()) persistSettingsFolder();
    return problem;
}

std::string Settings::saveLocked() {
    // Another copy of the game may have saved since this one read the file:
    // start from the file as it is now and change only the keys set here.
    nlohmann::json doc = others_;
    for (const auto& [k, v] : values_)
        doc[k] = v;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path_, ec))) {
        if (!fs::is_regular_file(path_, ec)) return "it is not a file";
        std::string problem;
        const auto text = readInputFile(path_, kMaxFileBytes, problem);
        if (!text && problem.starts_with("is larger")) return "it " + problem + "; left as it is";
        std::optional<nlohmann::json> parsed;
        if (text) parsed = parseInputJson(*text, problem);
        if (parsed && parsed->is_object()) {
            doc = std::move(*parsed);
            for (const std::string& key : changed_)
                doc[key] = values_[key];
        } else {
            moveAside(path_, text ? "is not a settings file" : problem);
        }
    }
    // Compact, and invalid UTF-8 replaced rather than refused, so a write
    // never fails on content; what a start cannot read back is not written.
    const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (text.size() > kMaxFileBytes)
        return "the settings would take " + std::to_string(text.size()) +
               " bytes, more than the 1 MB a start reads; kept for this run only";

    if (const auto failure = replaceFile(path_, temporaryFor(path_, ::getpid()), text, 0600))
        return std::strerror(failure->error);
    take(doc);
    changed_.clear();
    return {};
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
