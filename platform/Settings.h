#pragma once
// The persistent key-value store. Every write replaces the file atomically,
// so a crash at any moment leaves the old value or the new one.
#include <filesystem>
#include <map>
#include <string>

class Settings {
  public:
    // Loads `path`; an unreadable or corrupt file is moved aside, reported
    // once on stderr and treated as empty.
    explicit Settings(std::filesystem::path path);

    bool hasKey(const std::string& key) const;
    std::string getString(const std::string& key, const std::string& fallback = "") const;
    // Persists at once. A failed write is reported on stderr; the value stays in memory.
    void setString(const std::string& key, const std::string& value);

    const std::filesystem::path& path() const { return path_; }

    // --settings FILE, else $RINGOUT_SETTINGS, else $XDG_CONFIG_HOME/ringout/settings.json
    // (~/.config when unset). In the browser, /settings/settings.json in the
    // browser's storage, synced after every write.
    static std::filesystem::path defaultPath(const char* flagValue = nullptr);

  private:
    std::filesystem::path path_;
    std::map<std::string, std::string> values_;
};
