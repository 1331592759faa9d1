// The persistent settings store: round trips, atomic writes, broken files.
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a scratch folder and a store path inside it. SetUp leaves "nested" uncreated, so
// tests that place files there first create it themselves, while the others count on a save
// creating it. Most checks open a second Settings on the same path, because only that shows what
// reached the disk rather than what the first instance holds in memory. Tests in one process share
// the folder name, so the removal in TearDown is what lets the next one start empty.
struct SettingsStore : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("ringout-settings-" + std::to_string(::getpid()));
    fs::path file = dir / "nested" / "settings.json";
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SettingsStore, KeepsAnyUtf8TextAcrossInstances) {
    const std::string long_name(5000, 'x');
    {
        Settings s(file);
        EXPECT_FALSE(s.hasKey("username"));
        // An empty string is a stored value, not a missing key: the reload below must return ""
        // and not the fallback "Player".
        s.setString("username", "");
        s.setString("emoji", "Peaches and Crème ’ú");
        s.setString("long", long_name);
    }
    Settings again(file);
    EXPECT_TRUE(again.hasKey("username"));
    EXPECT_EQ(again.getString("username", "Player"), "");
    EXPECT_EQ(again.getString("emoji"), "Peaches and Crème ’ú");
    EXPECT_EQ(again.getString("long"), long_name);
}

TEST_F(SettingsStore, CorruptFileIsMovedAsideAndTreatedAsEmpty) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // store opens it. The missing closing brace makes it invalid JSON.
    std::ofstream(file) << "{\"username\": \"Ada\""; // cut short
    testing::internal::CaptureStderr();
    Settings s(file);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s.hasKey("username"));
    EXPECT_NE(err.find("moved to"), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(file.string() + ".corrupt")));
    s.setString("username", "Bo");
    EXPECT_EQ(Settings(file).getString("username"), "Bo");
}

TEST_F(SettingsStore, AFolderInTheWayIsReportedAndLeftWhereItIs) {
    // The folder sits at the settings path itself. Its child shows later whether the store moved
    // or emptied it.
    fs::create_directories(file / "inside");
    // Capturing from before the constructor until after the save collects both the load's message
    // and the save's.
    testing::internal::CaptureStderr();
    Settings s(file);
    s.setString("username", "Ada");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a file"), std::string::npos) << err;
    EXPECT_NE(err.find("could not save"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(s.getString("username"), "Ada"); // kept for this run
}

TEST_F(SettingsStore, AWriteKilledHalfWayLeavesAReadableStore) {
    {
        // Seeds a complete file, so a child killed before its first save still leaves a readable
        // value.
        Settings s(file);
        s.setString("username", "before");
    }
    // The wait before the kill grows from 2 ms to 15.3 ms (2000 + 19 * 700 microseconds), so the
    // kills land at different points of the child's saving.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Settings s(file);
            // The loop has no exit, so the child ends only by SIGKILL and never reaches TearDown,
            // which would delete the folder under the parent. Values are 10000 to 10006 characters
            // long, so anything shorter than 10000, other than "before", is a damaged value.
            for (int i = 0;; ++i)
                s.setString("username", std::string(10000 + i % 7, 'a' + i % 26));
        }
        ::usleep(2000 + attempt * 700);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child has been reaped, so its id no longer names a process when this store opens and
        // clears what the kill left.
        testing::internal::CaptureStderr();
        Settings s(file);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(s.hasKey("username"));
        const std::string v = s.getString("username");
        EXPECT_TRUE(v == "before" || v.size() >= 10000) << v.size();
        // The settings file must be alone in its folder: a leftover temporary or a ".corrupt" copy
        // fails here.
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            EXPECT_EQ(entry.path(), file) << "left behind: " << entry.path();
    }
}

// A link planted where the store writes its temporary is replaced, never written through.
TEST_F(SettingsStore, APlantedTemporaryLinkIsNotFollowed) {
    const fs::path target = dir / "precious.txt";
    std::ofstream(target) << "keep me";
    fs::create_directories(file.parent_path());
    // Saves run in this process, so its own id gives the name the next save will use for its
    // temporary.
    fs::create_symlink(target, file.string() + ".tmp." + std::to_string(::getpid()));
    Settings s(file);
    s.setString("username", "Ada");
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_EQ(Settings(file).getString("username"), "Ada");
    // symlink_status looks at the link itself, so even a link whose target is gone would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".tmp." + std::to_string(::getpid()))));
}

TEST_F(SettingsStore, TemporariesOfKilledSavesAreRemoved) {
    fs::create_directories(file.parent_path());
    // A child that exits at once and is reaped provides an id that belonged to a real process and
    // is now free.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    // _exit skips the exit handlers and stream flushing that the child copied from the test
    // process.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::vector<fs::path> stale{file.string() + ".tmp", file.string() + ".tmp." + std::to_string(gone)};
    const fs::path live = file.string() + ".tmp." + std::to_string(::getppid()); // a running process's
    for (const fs::path& p : stale)
        std::ofstream(p) << "{";
    std::ofstream(live) << "{";
    // Opening the store does the cleaning; no save is needed.
    Settings s(file);
    for (const fs::path& p : stale)
        EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(live));
}

TEST_F(SettingsStore, EntriesOfOtherTypesAreKeptAsTheyWere) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"username": "Ada", "volume": 0.5, "keys": {"up": "w"}, "muted": null})";
    testing::internal::CaptureStderr();
    Settings s(file);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.getString("username"), "Ada");
    // hasKey answers for text values only: the file holds volume as 0.5, yet the key counts as
    // absent.
    EXPECT_FALSE(s.hasKey("volume"));
    s.setString("username", "Bo");
    // Comparing parsed JSON leaves key order and spacing out of the check.
    const auto saved = nlohmann::json::parse(std::ifstream(file));
    EXPECT_EQ(saved, nlohmann::json::parse(
                         R"({"username": "Bo", "volume": 0.5, "keys": {"up": "w"}, "muted": null})"));
    s.setString("volume", "loud"); // a text value takes the key over
    EXPECT_EQ(Settings(file).getString("volume"), "loud");
}

TEST_F(SettingsStore, AnOversizedFileIsReportedAndLeftAlone) {
    fs::create_directories(file.parent_path());
    // Valid JSON, so size is the only reason to refuse it: the 16 bytes around the x's take it
    // past the limit.
    const std::string huge = "{\"username\": \"" + std::string(Settings::kMaxFileBytes, 'x') + "\"}";
    std::ofstream(file) << huge;
    testing::internal::CaptureStderr();
    Settings s(file);
    s.setString("username", "Ada");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is larger than 1 MB"), std::string::npos) << err;
    EXPECT_EQ(s.getString("username"), "Ada"); // kept for this run
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), huge);
}

// Returns the exact bytes, line ends included; a file that cannot be opened gives an empty string.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SettingsStore, WritesAreCompact) {
    Settings s(file);
    s.setString("username", "Ada");
    s.setString("sound", "off");
    // Keys come out sorted, not in the order they were set, with no spaces and one newline at the
    // end.
    EXPECT_EQ(contents(file), "{\"sound\":\"off\",\"username\":\"Ada\"}\n");
}

// The largest file a start reads is saved and read back; one byte more is
// refused, reported, and the file keeps what it had.
TEST_F(SettingsStore, SavesRoundTripUpToTheSizeALoadReadsAndNoFurther) {
    // The wrapping takes 16 bytes, final newline included, so a name of kMaxFileBytes - 16 plain
    // characters fills the file exactly to the limit.
    const std::size_t overhead = std::string("{\"username\":\"\"}\n").size();
    const std::string largest(Settings::kMaxFileBytes - overhead, 'x');
    {
        Settings s(file);
        s.setString("username", largest);
    }
    EXPECT_EQ(fs::file_size(file), Settings::kMaxFileBytes);
    testing::internal::CaptureStderr();
    Settings s(file);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.getString("username"), largest);
    testing::internal::CaptureStderr();
    s.setString("username", largest + "y");
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_NE(refused.find("more than the 1 MB a start reads"), std::string::npos) << refused;
    EXPECT_EQ(s.getString("username"), largest + "y"); // kept for this run
    // A fresh instance reads the disk, where the refused save must have left the earlier value.
    EXPECT_EQ(Settings(file).getString("username"), largest);
    // Escapes count: control characters take six bytes each once written.
    testing::internal::CaptureStderr();
    s.setString("username", std::string(Settings::kMaxFileBytes / 6 + 1, '\x01'));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more than"), std::string::npos);
    EXPECT_EQ(Settings(file).getString("username"), largest);
    // A later save that fits writes the key that could not be saved before.
    s.setString("username", "Ada");
    EXPECT_EQ(Settings(file).getString("username"), "Ada");
}

// Two copies of the game on one file: each save changes only its own keys.
TEST_F(SettingsStore, TwoCopiesSavingDifferentKeysKeepEachOthersChanges) {
    {
        Settings first(file);
        first.setString("username", "Ada");
        first.setString("sound", "on");
    }
    Settings a(file), b(file);
    // Both instances loaded "Ada" and "on". When b saves sound it must not put its old "Ada" back
    // over "Bo", and when a then saves soundVolume it must not put "on" back over "off".
    a.setString("username", "Bo");
    b.setString("sound", "off");
    b.setString("musicVolume", "10");
    a.setString("soundVolume", "30");
    Settings after(file);
    EXPECT_EQ(after.getString("username"), "Bo");
    EXPECT_EQ(after.getString("sound"), "off");
    EXPECT_EQ(after.getString("musicVolume"), "10");
    EXPECT_EQ(after.getString("soundVolume"), "30");
    EXPECT_EQ(a.getString("sound"), "off") << "a save brings the other copy's changes in";
}

// Unsaved values read back at once and reach the file with the next save of
// either kind, which keeps another copy's changes too.
TEST_F(SettingsStore, UnsavedValuesWaitForTheNextSave) {
    Settings s(file);
    s.setStringUnsaved("coachLearned", "1");
    EXPECT_EQ(s.getString("coachLearned"), "1");
    EXPECT_TRUE(s.hasUnsavedChanges());
    EXPECT_FALSE(fs::exists(file)) << "nothing written yet";
    s.setString("username", "Ada");
    EXPECT_FALSE(s.hasUnsavedChanges());
    EXPECT_EQ(Settings(file).getString("coachLearned"), "1") << "saved along with the name";

    // The value waits in s while another instance changes the file, so saveChanges has to merge
    // with newer contents instead of writing back what s loaded.
    s.setStringUnsaved("coachLearned", "2");
    Settings(file).setString("sound", "off");
    EXPECT_EQ(Settings(file).getString("coachLearned"), "1");
    s.saveChanges();
    const Settings after(file);
    EXPECT_EQ(after.getString("coachLearned"), "2");
    EXPECT_EQ(after.getString("sound"), "off");
    EXPECT_EQ(after.getString("username"), "Ada");
    // With the file gone, a write would bring it back, which makes an unneeded save visible.
    fs::remove(file);
    s.saveChanges();
    EXPECT_FALSE(fs::exists(file)) << "nothing unsaved: nothing written";
}

// A folder the store cannot write to is reported with the real reason.
TEST_F(SettingsStore, AFolderThatCannotBeWrittenIsReportedAsSuch) {
    fs::create_directories(dir / "a-file");
    // A regular file used as a parent folder makes creating the folders fail with "Not a
    // directory".
    std::ofstream(dir / "blocker") << "x";
    const std::array<std::pair<fs::path, std::string>, 2> cases{{
        {dir / "blocker" / "ringout" / "settings.json", "Not a directory"},
        {dir / "locked" / "ringout" / "settings.json", "Permission denied"},
    }};
    fs::create_directories(dir / "locked");
    // The owner may list and enter the folder but not create anything in it.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    for (const auto& [path, reason] : cases) {
        if (reason == "Permission denied" && ::geteuid() == 0) continue; // root writes anywhere
        Settings s(path);
        testing::internal::CaptureStderr();
        s.setString("username", "Ada");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(reason), std::string::npos) << err;
        // "No such file" would be the follow-on error of opening a file in a folder that was never
        // made, hiding the real cause.
        EXPECT_EQ(err.find("No such file"), std::string::npos) << err;
    }
    // Gives write access back before TearDown removes the tree.
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

// Each step takes away the stronger source to reveal the next one. The variables belong to the
// whole process, so they are unset again for later tests.
TEST(SettingsPath, FlagThenEnvironmentThenXdg) {
    ::setenv("RINGOUT_SETTINGS", "/tmp/env.json", 1);
    EXPECT_EQ(Settings::defaultPath("/tmp/flag.json"), fs::path("/tmp/flag.json"));
    EXPECT_EQ(Settings::defaultPath(nullptr), fs::path("/tmp/env.json"));
    ::unsetenv("RINGOUT_SETTINGS");
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(Settings::defaultPath(nullptr), fs::path("/tmp/xdg/ringout/settings.json"));
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
