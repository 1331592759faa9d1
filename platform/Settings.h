#pragma once
// The persistent key-value store. Every write replaces the file atomically,
// so a crash at any moment leaves the old value or the new one.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>

class Settings {
  public:
    // Loads `path` (empty: nothing is read or written). A corrupt file is
    // moved aside, reported once on stderr and treated as empty; a folder or
    // an oversized file is reported and left alone, and nothing is saved over
    // it. Temporary files left by killed saves are removed.
    explicit Settings(std::filesystem::path path);

    // Text entries.
    bool hasKey(const std::string& key) const;
    std::string getString(const std::string& key, const std::string& fallback = "") const;
    // An entry of another type (a number, say) as it was read; null if none.
    const nlohmann::json* other(const std::string& key) const;
    // Persists at once, compact, with invalid UTF-8 stored replaced. The file
    // is read again first and only the keys set through this store change,
    // so two copies of the game on one file keep each other's changes. A
    // failed write, or one a start could not read back (over kMaxFileBytes),
    // is reported on stderr; the value stays in memory and the next save
    // tries it again.
    void setString(const std::string& key, const std::string& value);
    // The value changes in memory only and reaches the file with the next
    // save: a setString or saveChanges. For values that change often during
    // play, which one save at a quiet moment keeps as well.
    void setStringUnsaved(const std::string& key, const std::string& value);
    // Persists what setStringUnsaved changed, if anything, as setString does.
    void saveChanges();
    bool hasUnsavedChanges() const { return !changed_.empty(); }

    const std::filesystem::path& path() const { return path_; }

    // --settings FILE, else $RINGOUT_SETTINGS, else $XDG_CONFIG_HOME/ringout/settings.json
    // (~/.config when unset). In the browser, /settings/settings.json in the
    // browser's storage, synced after every write.
    static std::filesystem::path defaultPath(const char* flagValue = nullptr);

    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

  private:
    // An empty string, or why nothing was saved.
    std::string save();
    std::string saveLocked();
    void take(const nlohmann::json& doc);

    std::filesystem::path path_;
    bool writable_ = true;
    std::map<std::string, std::string> values_;
    // Entries of other types, written back as they were.
    nlohmann::json others_ = nlohmann::json::object();
    // Keys set here and not yet saved.
    std::set<std::string> changed_;
};
