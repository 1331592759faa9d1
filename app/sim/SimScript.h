#pragma once
// Scripted play: one action a line, "TIME ACTION [ARGS]", '#' starts a comment.
#include <filesystem>
#include <functional>
#include <istream>
#include <set>
#include <string>
#include <vector>

class Engine;

struct ScriptAction {
    double time = 0;
    std::string name;
    std::string text; // the rest of the line after the action
    float h = 0, v = 0;
    int line = 0;
};

// Throws std::runtime_error "line N: problem". `extra` names actions that the
// caller runs itself (the window's tap, type and key).
std::vector<ScriptAction> parseScript(std::istream& in, const std::set<std::string>& extra = {});
// Reads a script file of at most 1 MB and parses it. Throws std::runtime_error
// "cannot read script FILE: problem" or "FILE: line N: problem".
std::vector<ScriptAction> readScriptFile(const std::filesystem::path& file,
                                         const std::set<std::string>& extra = {});

class ScriptRunner {
  public:
    explicit ScriptRunner(std::vector<ScriptAction> actions) : actions_(std::move(actions)) {}
    // The actions due at game time t, in file order; runs the game's own and
    // returns the others.
    std::vector<ScriptAction> runDue(Engine& engine, double t);
    bool finished() const { return next_ >= actions_.size(); }

    // Observer: a game action other than touch and release, about to run.
    std::function<void(const ScriptAction&)> onGameAction;

  private:
    std::vector<ScriptAction> actions_;
    std::size_t next_ = 0;
};

// Runs one game action (searchMatch, startGame, saveUserName, restartGame, touch, release).
void runGameAction(Engine& engine, const ScriptAction& action);
