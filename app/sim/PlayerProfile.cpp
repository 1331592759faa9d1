/*
 * Keeps the player's record, colour and difficulty choice in step with the settings, and follows
 * one match per loaded scene. Loading a scene clears the match's figures and puts the chosen
 * colour on the first fighter; the frames then count falls and knock-outs, and the first frame
 * after play stops adds the result to the record and saves it.
 */
#include "app/sim/PlayerProfile.h"

#include "app/sim/MatchView.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Difficulty.h"
#include "platform/Scene.h"
#include "platform/Settings.h"

#include <iostream>

PlayerProfile::PlayerProfile(Settings& settings)
    : settings_(settings), record_(PlayerRecord::read(settings)) {
    if (settings.hasKey(kDifficultyKey)) {
        const std::string stored = settings.getString(kDifficultyKey);
        if (stored == "auto" || difficultyIndex(stored) >= 0)
            choice_ = stored;
        else
            std::cerr << "settings: \"" << kDifficultyKey << "\" is \"" << stored
                      << "\", not auto, easy, normal or hard; taken as auto\n";
    }
    // A colour the level no longer unlocks (a record reset by hand) is not worn.
    if (record_.colour >= colours()) record_.colour = 0;
}

void PlayerProfile::setDifficultyChoice(const std::string& choice) {
    choice_ = choice;
    settings_.setString(kDifficultyKey, choice);
}

// On auto the record's own level picks the name; otherwise the stored choice is the name.
std::string PlayerProfile::level() const {
    return choice_ == "auto" ? kDifficultyNames[static_cast<std::size_t>(record_.autoLevel)] : choice_;
}

void PlayerProfile::setColour(int colour) {
    // Anything outside the unlocked range becomes 0, which leaves the scene's palette as it is.
    record_.colour = colour >= 0 && colour < colours() ? colour : 0;
    record_.write(settings_);
}

void PlayerProfile::sceneLoaded(Scene& scene, int arena) {
    arena_ = arena;
    started_ = ended_ = false;
    humanActive_ = false;
    lastScore_ = 0;
    match_ = {};
    news_.reset();
    gameManager* gm = findManager(scene);
    if (!gm || gm->playerColors.empty() || record_.colour == 0) return;
    const Rgba wanted = kFighterColours[static_cast<std::size_t>(record_.colour)].color;
    // A swap, so no two fighters end up alike: red, blue, green with green wanted becomes green,
    // blue, red.
    for (Rgba& c : gm->playerColors)
        if (c == wanted) c = gm->playerColors[0];
    gm->playerColors[0] = wanted;
}

void PlayerProfile::afterFrame(const Scene& scene) {
    const gameManager* gm = findManager(scene);
    if (!gm || gm->players.empty() || ended_) return;
    const player& you = *gm->players[0];
    if (gm->gameStarted) {
        started_ = true;
        // Your deaths while the clock runs, and the knock-outs credited to you:
        // each adds 4 at once, where the zone adds 1 a second.
        const bool active = you.node().active();
        // Only the change from active to inactive counts, so lying dead for many frames is one
        // fall.
        if (humanActive_ && !active) ++match_.falls;
        humanActive_ = active;
        // Whole division drops the zone's point: a gain of 5 in one frame is one knock-out, a gain
        // of 1 none.
        match_.knockOuts += (you.score - lastScore_) / 4;
        lastScore_ = you.score;
        return;
    }
    // The clock is also stopped before the match begins, and that must not be recorded as an end.
    if (!started_) return;
    ended_ = true;
    match_.arena = arena_;
    match_.fighters = static_cast<int>(gm->players.size());
    match_.place = gm->rankOf(you);
    match_.score = you.score;
    news_ = record_.add(match_, choice_ == "auto");
    record_.write(settings_);
}
