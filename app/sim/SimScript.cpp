/*
 * Turns script text into a time-ordered list of actions and plays it against a running engine.
 * parseScript() checks each line and stops at the first problem, naming its line; readScriptFile()
 * puts the file name in front of that message. ScriptRunner then walks the list once through
 * runDue(), which passes the game's own actions to runGameAction() and hands the rest back to the
 * caller. Its cursor only moves forward, so the list has to be sorted by time.
 */
#include "app/sim/SimScript.h"

#include "app/sim/MatchView.h"
#include "match/gameManager.h"
#include "platform/Engine.h"
#include "platform/InputFile.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {
const std::set<std::string> kGameActions{"searchMatch", "startGame", "saveUserName",
                                         "restartGame", "touch",     "release"};

[[noreturn]] void bad(int line, const std::string& problem) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + problem);
}

float axisValue(const std::string& s, int line) {
    std::size_t used = 0;
    float v = 0;
    try {
        v = std::stof(s, &used);
    } catch (const std::exception&) {
        bad(line, "expected a number, got \"" + s + "\"");
    }
    // stof() stops at the first character it can't use and accepts "nan" and "inf". So "0.5x"
    // fails on the length, and "nan", which the range test below would let through, fails on
    // isfinite().
    if (used != s.size() || !std::isfinite(v)) bad(line, "expected a number, got \"" + s + "\"");
    if (v < -1 || v > 1) bad(line, "joystick axes run from -1 to 1");
    return v;
}
} // namespace

std::vector<ScriptAction> parseScript(std::istream& in, const std::set<std::string>& extra) {
    std::vector<ScriptAction> out;
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        // '#' starts a comment, except inside the free text of saveUserName and type.
        std::istringstream words(raw);
        std::string timeWord, name;
        if (!(words >> timeWord) || timeWord[0] == '#') continue;
        ScriptAction a;
        a.line = line;
        std::size_t used = 0;
        try {
            a.time = std::stod(timeWord, &used);
        } catch (const std::exception&) {
            bad(line, "expected a time in seconds, got \"" + timeWord + "\"");
        }
        if (used != timeWord.size() || !std::isfinite(a.time) || a.time < 0)
            bad(line, "expected a time in seconds, got \"" + timeWord + "\"");
        if (!(words >> name)) bad(line, "missing action");
        if (!kGameActions.count(name) && !extra.count(name)) bad(line, "unknown action \"" + name + "\"");
        a.name = name;
        std::string rest;
        std::getline(words, rest);
        // One separating space goes; further ones belong to the text, so a user name may begin
        // with a space.
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        const bool freeText = name == "saveUserName" || name == "type";
        // With no '#', find() gives npos and the whole rest stays; "1 0 # right" becomes "1 0 ",
        // two words for touch.
        if (!freeText) rest = rest.substr(0, rest.find('#'));
        a.text = rest;
        std::istringstream args(rest);
        std::vector<std::string> list;
        for (std::string w; args >> w;)
            list.push_back(w);
        if (name == "touch") {
            if (list.size() != 2) bad(line, "touch takes H V");
            a.h = axisValue(list[0], line);
            a.v = axisValue(list[1], line);
        } else if (!freeText && kGameActions.count(name) && !list.empty()) {
            bad(line, name + " takes no arguments");
        }
        // Equal times are allowed and keep file order. runDue() stops at the first action not yet
        // due, so an earlier time further down would run late.
        if (!out.empty() && a.time < out.back().time) bad(line, "actions must come in time order");
        out.push_back(a);
    }
    return out;
}

std::vector<ScriptAction> readScriptFile(const std::filesystem::path& file,
                                         const std::set<std::string>& extra) {
    std::string problem;
    const auto text = readInputFile(file, 1024 * 1024, problem);
    if (!text) throw std::runtime_error("cannot read script " + file.string() + ": it " + problem);
    std::istringstream in(*text);
    try {
        return parseScript(in, extra);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

std::vector<ScriptAction> ScriptRunner::runDue(Engine& engine, double t) {
    std::vector<ScriptAction> others;
    // The margin lets an action run on its frame when rounding leaves t a hair short of the
    // written time.
    while (next_ < actions_.size() && actions_[next_].time <= t + 1e-9) {
        const ScriptAction& a = actions_[next_++];
        if (kGameActions.count(a.name)) {
            if (onGameAction && a.name != "touch" && a.name != "release") onGameAction(a);
            runGameAction(engine, a);
        } else
            others.push_back(a);
    }
    return others;
}

void runGameAction(Engine& engine, const ScriptAction& a) {
    Scene& scene = engine.scene();
    Input& input = engine.runtime().input();
    if (a.name == "touch") {
        input.setPointerHeld(true);
        input.setAxes(a.h, a.v);
        return;
    }
    if (a.name == "release") {
        input.setPointerHeld(false);
        input.setAxes(0, 0);
        return;
    }
    gameManager* gm = findManager(scene);
    if (!gm) return;
    // The text goes in first, so that the field already holds it whether the save comes from the
    // bound control or from the direct call below.
    if (a.name == "saveUserName" && gm->nameField) gm->nameField->text = a.text;
    // A bound control takes precedence; the manager's method is called directly only when none was
    // pressed, so the action does not run twice.
    if (pressBoundControl(scene, a.name)) return;
    if (a.name == "searchMatch") gm->searchMatch();
    if (a.name == "startGame") gm->startGame();
    if (a.name == "saveUserName") gm->saveUserName();
    if (a.name == "restartGame") gm->restartGame();
}
