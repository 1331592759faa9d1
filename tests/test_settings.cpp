// The persistent settings store: round trips, atomic writes, broken files.
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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
    fs::create_directories(file / "inside");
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
        Settings s(file);
        s.setString("username", "before");
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Settings s(file);
            for (int i = 0;; ++i)
                s.setString("username", std::string(10000 + i % 7, 'a' + i % 26));
        }
        ::usleep(2000 + attempt * 700);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        testing::internal::CaptureStderr();
        Settings s(file);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(s.hasKey("username"));
        const std::string v = s.getString("username");
        EXPECT_TRUE(v == "before" || v.size() >= 10000) << v.size();
    }
}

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
