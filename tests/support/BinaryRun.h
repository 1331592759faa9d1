#pragma once
// A fixture for tests that run the ringout binary: a scratch folder per test,
// and the exit status, stdout and stderr of each run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct BinaryOutcome {
    int status = -1;
    std::string out, err;
};

struct BinaryTest : ::testing::Test {
    explicit BinaryTest(const std::string& prefix)
        : dir(std::filesystem::temp_directory_path() /
              (prefix + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
    std::filesystem::path dir;
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // `ringout COMMAND ARGS` through the shell.
    BinaryOutcome run(const std::string& command, const std::string& args) {
        const std::filesystem::path out = dir / "stdout", err = dir / "stderr";
        const std::string cmd = std::string(RINGOUT_BINARY) + " " + command + " " + args + " > " +
                                out.string() + " 2> " + err.string();
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }
};
