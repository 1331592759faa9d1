#pragma once
// Records every match the window plays, at its input boundary: what each
// frame steps by, the hands the fighters read and the buttons pressed, from
// the scene's load until the results show (or the match is left). Each match
// goes to its own file in the replay folder, the newest 20 kept.
#include "app/sim/Replay.h"

#include <filesystem>
#include <string>

class Engine;

class ReplayRecorder {
  public:
    ReplayRecorder(std::uint64_t build, std::filesystem::path folder)
        : build_(build), folder_(std::move(folder)) {}

    // A scene starts loading: the last recording is kept if its match
    // started, and a new one starts from the generator as it stands.
    void sceneLoading(Engine& engine, int arena, std::uint64_t seed);
    // A control pressed through its binding, or a script's or autoplay's game action.
    void press(const std::string& action, const std::string& text, bool afterSetups);
    // Just before the engine steps: the step and the hands it will read.
    void step(const Engine& engine, float dt);
    // After the step: checkpoints, and the file once the results show.
    void stepped(const Engine& engine);
    // The window closes: a match under way is kept as far as it went.
    void close(const Engine& engine);

    // The file saved last; empty before any.
    const std::filesystem::path& lastSaved() const { return lastSaved_; }

  private:
    void save(const Engine& engine);

    std::uint64_t build_;
    std::filesystem::path folder_;
    Replay replay_;
    bool recording_ = false;
    bool started_ = false; // the match's clock ran
    std::vector<ReplayPress> pending_;
    bool nameSeen_ = false;
    std::string name_; // the name field's text as the last frame stepped
    std::filesystem::path lastSaved_;
};
