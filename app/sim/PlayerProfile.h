#pragma once
// The player's profile in the window and the simulator: the record kept
// through the settings store, the chosen difficulty (Auto by default) and
// fighter colour. It follows the match in the current scene from outside,
// frame by frame, and adds it to the record at game over.
#include "match/PlayerRecord.h"

#include <optional>
#include <string>

class Scene;
class Settings;

class PlayerProfile {
  public:
    explicit PlayerProfile(Settings& settings);

    // Before the scene's first frame: you wear your chosen colour, and the bot
    // that had it takes the arena's colour for you.
    void sceneLoaded(Scene& scene, int arena);
    // After every frame.
    void afterFrame(const Scene& scene);

    const PlayerRecord& record() const { return record_; }
    // What the match that ended in this scene brought, once it has.
    const std::optional<RecordNews>& news() const { return news_; }

    // "auto", "easy", "normal" or "hard".
    const std::string& difficultyChoice() const { return choice_; }
    void setDifficultyChoice(const std::string& choice);
    // The level the next match plays: the choice, or Auto's level.
    std::string level() const;

    int colours() const { return unlockedColours(record_.level()); }
    void setColour(int colour);

    static constexpr const char* kDifficultyKey = "difficulty";

  private:
    Settings& settings_;
    PlayerRecord record_;
    std::string choice_ = "auto";
    int arena_ = 0;
    bool started_ = false, ended_ = false;
    bool humanActive_ = false;
    int lastScore_ = 0;
    MatchResult match_;
    std::optional<RecordNews> news_;
};
