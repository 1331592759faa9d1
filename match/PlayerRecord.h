#pragma once
// The player's record across matches and launches: what it has played and
// won, its bests, its level and what that unlocks, and where Auto difficulty
// stands. Kept under one settings key as a JSON object, so a save is one
// atomic write.
#include "platform/Math.h"

#include <string>
#include <vector>

class Settings;

// How one match went for the human.
struct MatchResult {
    int arena = 0;
    int place = 1; // 1 is the winner
    int fighters = 7;
    int score = 0;
    int knockOuts = 0; // knock-outs credited to the human
    int falls = 0;     // the human's deaths
};

// What the results panel tells about the record.
struct RecordNews {
    bool newBest = false; // a best score of all arenas
    bool arenaBest = false;
    bool levelUp = false;
    int level = 1;
};

struct PlayerRecord {
    int matches = 0, wins = 0, podiums = 0;
    int bestScore = 0;
    int knockOuts = 0, falls = 0;
    int streak = 0, bestStreak = 0; // wins in a row
    std::vector<int> arenaBest;     // by build index
    int points = 0;                 // earned: the match score plus a bonus by place
    int colour = 0;                 // the chosen fighter colour, an index of kFighterColours
    // Auto difficulty: the level it plays (an index of kDifficultyNames) and the runs that move it.
    int autoLevel = 0;
    int autoWins = 0, autoLows = 0;

    // The key in the settings store.
    static constexpr const char* kKey = "record";

    // Points a match earns: its score, plus 20 for a win, 10 for second, 5 for third.
    static int pointsFor(const MatchResult& m);
    // Level n needs 50 * n * (n - 1) points: 0, 100, 300, 600, ...
    static int levelFor(int points);
    int level() const { return levelFor(points); }

    // Adds a finished match; says what is new. `autoDifficulty`: the match was played at Auto.
    RecordNews add(const MatchResult& m, bool autoDifficulty);

    // A missing key gives a fresh record; a value that cannot be read is
    // reported once on stderr (`report`) and taken as its default.
    static PlayerRecord read(const Settings& settings, std::string* report = nullptr);
    void write(Settings& settings) const;
    std::string summary() const; // one line, for the simulator
};

// The colours a fighter can wear, in the order levels unlock them: the first
// at level 1, then one more a level.
struct FighterColour {
    const char* name;
    Rgba color;
};
extern const std::vector<FighterColour> kFighterColours;
// How many colours `level` has unlocked.
int unlockedColours(int level);

// Auto difficulty steps: down after two matches in a row in the bottom two
// places, up after two wins in a row; a newcomer starts at Easy.
void autoStep(int& level, int& wins, int& lows, int place, int fighters);
