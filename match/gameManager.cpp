/*
 * Runs a match from the menu to the results. setup names and colours the fighters, searchMatch
 * starts the routine that brings in the bots and moves the camera, and startGame sets gameStarted,
 * which lets update run the clock and the scoreboard. When the clock runs out, gameOver clears
 * that flag, stops the fighters and fills the result cards from the final order. respawn and spawn
 * put a fallen fighter back while the match lasts. The code follows its references without testing
 * them, because checkManager has refused scenes that lack them.
 */
#include "match/gameManager.h"

#include "arena/nameManager.h"
#include "fighters/player.h"
#include "platform/Appearance.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "presentation/cameraFollow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace {

bool contains(const std::vector<SceneNode*>& list, const SceneNode* node) {
    return std::find(list.begin(), list.end(), node) != list.end();
}

// Children 0, 1 and 2 of a card are place, name and score. Both pointers are followed untested;
// hasLabelledRow vouches for them at load.
TextLabel& labelOf(SceneNode& card, std::size_t child) {
    return *card.child(child)->get<TextLabel>();
}

// Zero-padded to at least two digits, the sign kept in front: 5 -> "05", -5 -> "-05".
std::string twoDigits(int n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    return (n < 0 ? "-" : "") + (digits.size() < 2 ? "0" + digits : digits);
}

// Sets `text` to prefix, n, suffix; the scoreboard rewrites every card each
// frame, and most of them read the same as before.
void showNumber(std::string& text, std::string_view prefix, long long n, std::string_view suffix) {
    // A long long takes at most 20 characters, so the number fits before the halfway mark after
    // the short prefixes used here, and the rest is left for the suffix.
    char buffer[64];
    char* end = std::copy(prefix.begin(), prefix.end(), buffer);
    end = std::to_chars(end, buffer + 32, n).ptr;
    end = std::copy(suffix.begin(), suffix.end(), end);
    const std::string_view wanted(buffer, static_cast<std::size_t>(end - buffer));
    if (text != wanted) text.assign(wanted);
}

// Fractions are cut off, not rounded: 65.9 gives "1:05". A last frame that takes the clock
// slightly below zero, say to -0.01, still shows "0:00".
std::string clockText(float seconds) {
    const int w = static_cast<int>(seconds);
    return std::to_string(w / 60) + ":" + twoDigits(w % 60);
}

} // namespace

// The username has to be settled before setupPlayer, which writes it on the human's card and name
// label.
void gameManager::setup() {
    runtime().ads().initialize();
    runtime().trace().event(TraceEvent::AdInit);

    cam = scene().mainCamera();
    camFollowScript = cam->node().get<cameraFollow>();

    Settings& settings = runtime().settings();
    // A name stored by hand or by an older version is cut to what the field takes.
    username = settings.hasKey("username") ? nameField->limited(settings.getString("username")) : "Player";
    nameField->text = username;

    if (runtime().seen())
        scene()
            .tweens()
            .rotate(*loadingImg, {0, 0, 1}, 0.005f)
            .setEase(Ease::Linear)
            .setLoops(-1, LoopType::Incremental);

    setupPlayer();

    // The upper bound of range is taken as excluded here, so the index stays inside the list;
    // checkManager has made sure there is at least one hint.
    hintLabel->text = hints[runtime().random().range(0, static_cast<int>(hints.size()))];
    runtime().sound().playMusic(Music::Menu);
}

// Zone membership is refreshed even before the match starts; the clock and scores wait for
// gameStarted.
void gameManager::update() {
    for (player* p : players)
        p->isInZone = contains(playersInZone, &p->node());

    if (!gameStarted) return;
    // Tested before the clock moves, so a match set to zero seconds or less ends on its first
    // frame. gameOver clears gameStarted, which keeps this branch from starting it again.
    if (!(timer > 0)) {
        startRoutine(gameOver());
        return;
    }
    if (timer < 10 && timerLabel->color != Rgba::red()) timerLabel->color = Rgba::red();
    // The whole second before the step, compared below with the one after. Going from 9.01 to 8.99
    // turns 9 into 8 and ticks; 8.99 to 8.97 is silent.
    const int shown = static_cast<int>(timer);
    timer -= scene().deltaTime();
    timerLabel->text = clockText(timer);
    // The last ten seconds tick as the clock shows each of them.
    if (timer < 10 && timer > 0 && static_cast<int>(timer) != shown) runtime().sound().play(Cue::ClockTick);
    updateScores();
}

// Besides starting the clock, the flag lets respawn bring fighters back.
void gameManager::startGame() {
    gameStarted = true;
    runtime().sound().playMusic(Music::Match);
}

// players, playerColors and the cards are matched by index, with the human at 0. Bot names are
// drawn independently, so two bots can share one. Clearing rankedScores makes the next
// updateScores rebuild the board.
void gameManager::setupPlayer() {
    rankedScores.clear();
    const std::vector<std::string>& names = nameManagerScript->names;
    for (std::size_t i = 0; i < players.size(); ++i) {
        player& p = *players[i];
        const std::string name =
            i == 0 ? username : names[runtime().random().range(0, static_cast<int>(names.size()))];
        const Rgba c = playerColors[i];

        p.scoreCard->get<Image>()->color = c;
        labelOf(*p.scoreCard, 0).text = std::to_string(i + 1) + ".";
        labelOf(*p.scoreCard, 1).text = name;
        labelOf(*p.scoreCard, 2).text = "- 0";

        p.node().child(0)->get<MeshRenderer>()->material().color = c;

        p.playerName->text = name;
        p.playerName->color = c;
    }
}

// rankedScores holds the scores in roster order as they stood at the last sort, not ranked. While
// it is empty its size differs from the roster's, so the first call sorts even when every score is
// 0.
void gameManager::updateScores() {
    // The board changes only with a score.
    bool same = rankedScores.size() == players.size();
    for (std::size_t i = 0; same && i < players.size(); ++i)
        same = rankedScores[i] == players[i]->score;
    if (same) return;
    rankedScores.clear();
    for (const player* p : players)
        rankedScores.push_back(p->score);
    sortedList.clear();
    // Highest score first, ties in roster order: an insertion sort, stable
    // and without a buffer to allocate every frame.
    ranked = players;
    // Scores 2, 5, 5 become 5, 2, 5 and then 5, 5, 2. The strict comparison stops equal scores
    // from passing each other, which keeps ties in roster order.
    for (std::size_t i = 1; i < ranked.size(); ++i)
        for (std::size_t j = i; j > 0 && ranked[j]->score > ranked[j - 1]->score; --j)
            std::swap(ranked[j], ranked[j - 1]);
    for (player* p : ranked)
        sortedList.push_back(&p->node());

    for (std::size_t k = 0; k < ranked.size(); ++k) {
        player& f = *ranked[k];
        f.crown->setActive(k == 0);
        // The card's position among its siblings is its row on the board, and gameOver reads the
        // place back from it.
        f.scoreCard->setSiblingIndex(static_cast<int>(k));
        // The name in child 1 is left alone here; setupPlayer and saveUserName write it.
        showNumber(labelOf(*f.scoreCard, 0).text, "", static_cast<long long>(k + 1), ".");
        showNumber(labelOf(*f.scoreCard, 2).text, "- ", f.score, "");
    }
}

// Counts from 1 for the leader; 0 means the fighter is not on the board, as before the first sort.
int gameManager::rankOf(const player& p) const {
    const std::vector<player*>& board = scoreboard();
    const auto at = std::find(board.begin(), board.end(), &p);
    return at == board.end() ? 0 : static_cast<int>(at - board.begin()) + 1;
}

// Bots wait the full delay, the human only part of it. For a delay of 7 a bot waits 7 seconds and
// the human 1 + 1.75 + 1 = 3.75, with the respawn panel shown in place of the game panel.
Routine gameManager::respawn(SceneNode* t, float delay) {
    const player& p = *t->get<player>();
    runtime().trace().event(TraceEvent::Respawn, {{"i", runtime().trace().fighter(t)}, {"delay", delay}});

    if (p.isAi) {
        co_await wait(delay);
    } else {
        respawnPanel->setActive(true);
        gamePanel->setActive(false);
        co_await wait(delay / 7.0f);
        co_await wait(delay * 0.25f);
        respawnTimerLabel->text = "1";
        co_await wait(delay / 7.0f);
        respawnTimerLabel->text = "2";
    }

    if (!p.isAi) {
        respawnPanel->setActive(false);
        gamePanel->setActive(true);
    }
    // Checked after the waits, because the match may have ended meanwhile; the fighter then stays
    // out.
    if (gameStarted) spawn(t);
}

// Turns the ring to a random angle and reads where its child 0 ends up, so the spawn points lie
// around a circle. Repeats until the place is free of fighters or the tries run out.
void gameManager::spawn(SceneNode* t) {
    for (;;) {
        const int yaw = runtime().random().range(0, 359);
        respawnT->setEulerAngles({0, static_cast<float>(yaw), 0});
        // Read after the turn, since the child's world position follows its parent's angle.
        const Vec3 p = respawnT->child(0)->position();

        const std::vector<Collider*> near = scene().physics().overlapSphere(p, kSpawnRoom);
        const bool occupied = std::any_of(near.begin(), near.end(),
                                          [](const Collider* c) { return c->node().hasTag("Player"); });
        // The last permitted try is taken even if occupied; otherwise a crowded ring could hold
        // the loop for ever.
        if (occupied && respawnTries < kSpawnTries - 1) {
            ++respawnTries;
            continue;
        }

        runtime().trace().event(
            TraceEvent::Spawn,
            {{"i", runtime().trace().fighter(t)}, {"pos", {p.x, p.y, p.z}}, {"tries", respawnTries + 1}});
        runtime().sound().play(Cue::Spawn, p);
        // Moved before being activated, so the fighter's activation reset runs at the new place.
        t->setPosition(p);
        t->setActive(true);
        // The count is a member and outlives the call, so it is cleared for the next fighter.
        respawnTries = 0;
        return;
    }
}

void gameManager::searchMatch() {
    menuPanel->setActive(false);
    matchMakingPanel->setActive(true);
    startRoutine(doMatchMaking());
    gameTitle->setActive(false);
}

// Stages the wait for opponents: each step updates the label, activates a bot and pauses for a
// random time. The pauses add up to between 2.9 and 5.7 seconds. The human is the first of the
// five counted, and bots[4] and bots[5] join after the count has reached 5/5.
Routine gameManager::doMatchMaking() {
    Random& random = runtime().random();

    scene().tweens().move(cam->node(), matchMakingcamPos, 0.5f);
    playerCountLabel->text = "1/5";
    co_await wait(random.range(0.4f, 0.8f));

    playerCountLabel->text = "2/5";
    join(*bots[0]);
    co_await wait(random.range(0.4f, 0.8f));

    playerCountLabel->text = "3/5";
    join(*bots[1]);
    co_await wait(random.range(0.4f, 0.8f));

    playerCountLabel->text = "4/5";
    join(*bots[2]);
    co_await wait(random.range(0.4f, 0.8f));

    playerCountLabel->text = "5/5";
    join(*bots[3]);
    co_await wait(random.range(0.4f, 0.8f));

    playerCountLabel->text = "Starting game..";
    join(*bots[4]);
    co_await wait(random.range(0.5f, 0.9f));

    co_await wait(random.range(0.4f, 0.8f));

    zone->setActive(true);
    join(*bots[5]);
    matchMakingPanel->setActive(false);
    gamePanel->setActive(true);
    // The follow script is switched on only when this move completes, so that the two don't both
    // steer the camera.
    scene().tweens().move(cam->node(), inGameCamPos, 0.5f).onComplete([this] { onMatchMakingComplete(); });
}

void gameManager::join(SceneNode& bot) {
    bot.setActive(true);
    runtime().sound().play(Cue::PlayerJoined, bot.position());
}

void gameManager::onMatchMakingComplete() {
    camFollowScript->setEnabled(true);
}

// Clearing gameStarted comes first: it stops update's clock and keeps a respawn still waiting from
// putting its fighter back.
Routine gameManager::gameOver() {
    gameStarted = false;
    runtime().trace().event(TraceEvent::GameOver);
    runtime().sound().playMusic(Music::None);

    // The scoreboard last sorted the frame before, but the results show this
    // moment's scores: sort once more, so the two never disagree. A clock that
    // starts at zero or below sorts here for the first time.
    updateScores();

    // Every fighter is stopped, and only the leader is told it won. sortedList is in score order,
    // so entry 0 is the winner the camera turns to.
    for (std::size_t k = 0; k < sortedList.size(); ++k) {
        player& f = *sortedList[k]->get<player>();
        if (k == 0) {
            camFollowScript->focusOnWinner(sortedList[0]);
            f.stop(true);
        } else {
            f.stop(false);
        }
    }

    // One row per result card; the human hears its place even without a card for it.
    resultRows.clear();
    for (std::size_t k = 0; k < sortedList.size(); ++k) {
        const player& f = *sortedList[k]->get<player>();
        // The score is copied into the row, so a later change to the fighter's score would not
        // alter the result.
        resultRows.push_back({&f, f.score});
        if (k < gameOverScoreCard.size()) {
            SceneNode& c = *gameOverScoreCard[k];
            // updateScores has just given the card at rank k sibling index k, so this prints k +
            // 1.
            labelOf(c, 0).text = std::to_string(f.scoreCard->siblingIndex() + 1) + ".";
            labelOf(c, 1).text = f.playerName->text;
            labelOf(c, 2).text = "- " + std::to_string(f.score);
            c.get<Image>()->color = f.scoreCard->get<Image>()->color;
        }
        if (!f.isAi) {
            place = static_cast<int>(k) + 1;
            gameOverPositionLabel->text = finishedText(place);
        }
    }

    // Leaves two seconds with the camera on the winner before the results cover the view.
    co_await wait(2);

    gameOverPanel->setActive(true);
    gamePanel->setActive(false);
    runtime().trace().event(TraceEvent::ResultsShown);
    runtime().sound().playMusic(Music::Menu);
}

// 11, 12 and 13 take "th" in every hundred, so they are tested before the last digit: 112 gives
// "th", while 21 gives "st" and 102 "nd". Zero and below get no suffix.
std::string ordinalSuffix(int place) {
    if (place <= 0) return "";
    const int lastTwo = place % 100;
    if (lastTwo >= 11 && lastTwo <= 13) return "th";
    switch (place % 10) {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}

std::string finishedText(int place) {
    return "Congratulations !!! You Finished " + std::to_string(place) + ordinalSuffix(place);
}

// The shortened name goes back into the field as well, so the field, the settings, the name label
// and the card all agree. The card must be written here because updateScores leaves names alone.
void gameManager::saveUserName() {
    username = nameField->limited(nameField->text);
    nameField->text = username;
    runtime().settings().setString("username", username);
    runtime().trace().event(TraceEvent::SettingsWrite, {{"key", "username"}, {"value", username}});
    players[0]->playerName->text = username;
    labelOf(*players[0]->scoreCard, 1).text = username;
}

void gameManager::restartGame() {
    runtime().ads().showInterstitial();
    runtime().trace().event(TraceEvent::AdInterstitial);
    // Drawn from all arenas, the current one included, so the same arena can come up twice
    // running.
    const int index = runtime().random().range(0, runtime().sceneCount());
    runtime().trace().event(TraceEvent::SceneLoad, {{"index", index}});
    runtime().loadScene(index);
}

// Scene limits: everything the match relies on is present and long enough.
namespace {

constexpr std::size_t kMatchMakingBots = 6; // joined one by one by doMatchMaking

// Used for both scoreboard and result cards. It checks exactly what labelOf and the colour
// assignments rely on.
bool hasLabelledRow(const SceneNode& card) {
    if (!card.get<Image>() || card.childCount() < 3) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (!card.child(i)->get<TextLabel>()) return false;
    return true;
}

// The order matters, and so does ctx.fail not returning: later checks follow pointers that earlier
// ones have proved, such as respawnT and each player.
void checkManager(const gameManager& g, LoadContext& ctx, const std::string& path) {
    const auto require = [&](const void* ref, const char* field) {
        if (!ref) ctx.fail(path + "/" + field, "is required");
    };
    require(g.respawnT, "respawnT");
    require(g.timerLabel, "timerLabel");
    require(g.nameManagerScript, "nameManagerScript");
    require(g.nameField, "nameField");
    require(g.loadingImg, "loadingImg");
    require(g.playerCountLabel, "playerCountLabel");
    require(g.hintLabel, "hintLabel");
    require(g.menuPanel, "menuPanel");
    require(g.matchMakingPanel, "matchMakingPanel");
    require(g.gamePanel, "gamePanel");
    require(g.gameOverPanel, "gameOverPanel");
    require(g.respawnPanel, "respawnPanel");
    require(g.zone, "zone");
    require(g.gameOverPositionLabel, "gameOverPositionLabel");
    require(g.respawnTimerLabel, "respawnTimerLabel");
    require(g.gameTitle, "gameTitle");

    // NaN compares false with any limit, so it needs the isfinite test. The limit also keeps the
    // conversion to whole seconds within an int.
    if (!std::isfinite(g.timer) || std::fabs(g.timer) > 1e7f)
        ctx.fail(path + "/timer", "must be a finite number of seconds, at most 10000000");
    if (g.respawnT->childCount() == 0)
        ctx.fail(path + "/respawnT", "the spawn ring needs its spawn point as child 0");
    // An empty list would leave setup no valid index to draw; the same goes for the names below.
    if (g.hints.empty()) ctx.fail(path + "/hints", "needs at least one hint");
    if (g.nameManagerScript->names.empty())
        ctx.fail(path + "/nameManagerScript", "the nameManager's names table needs at least one name");

    const std::size_t n = g.players.size();
    if (n == 0) ctx.fail(path + "/players", "needs at least one fighter (players[0] is the human)");
    for (std::size_t i = 0; i < n; ++i) {
        const std::string at = path + "/players/" + std::to_string(i);
        const player* p = g.players[i];
        if (!p) ctx.fail(at, "is required");
        // A fighter listed twice would take two rows of the board while having only one card.
        for (std::size_t j = 0; j < i; ++j)
            if (g.players[j] == p) ctx.fail(at, "lists the same fighter as players/" + std::to_string(j));
        // setupPlayer and saveUserName treat index 0 as the human, while respawn and gameOver go
        // by isAi. These two checks keep both views in step.
        if (i == 0 && p->isAi) ctx.fail(at, "players[0] must be the human fighter (isAi false)");
        if (i > 0 && !p->isAi) ctx.fail(at, "every fighter after players[0] must be a bot (isAi true)");
        if (!p->scoreCard || !hasLabelledRow(*p->scoreCard))
            ctx.fail(at, "the fighter's scoreCard needs an Image and three children each with a TextLabel");
        if (!p->playerName) ctx.fail(at, "the fighter needs its playerName label");
        if (!p->crown) ctx.fail(at, "the fighter needs its crown");
        if (p->node().childCount() == 0 || !p->node().child(0)->get<MeshRenderer>())
            ctx.fail(at, "the fighter's child 0 (the model root) needs a MeshRenderer");
    }
    // setupPlayer indexes the colours by fighter without a bounds test. Spare colours do no harm.
    if (g.playerColors.size() < n)
        ctx.fail(path + "/playerColors", "needs a colour per fighter: " + std::to_string(n) + ", has " +
                                             std::to_string(g.playerColors.size()));

    // Together with the upper limit below, this makes the list exactly six long, matching the
    // fixed indexes in doMatchMaking.
    if (g.bots.size() < kMatchMakingBots)
        ctx.fail(path + "/bots", "needs at least 6 entries, has " + std::to_string(g.bots.size()));
    for (std::size_t i = 0; i < g.bots.size(); ++i)
        if (!g.bots[i]) ctx.fail(path + "/bots/" + std::to_string(i), "is required");
    // Matchmaking brings in bots[0] to bots[5]; any other bot would stand frozen all match.
    if (g.bots.size() > kMatchMakingBots)
        ctx.fail(path + "/bots/" + std::to_string(kMatchMakingBots),
                 "matchmaking brings in 6 bots (bots/0 to bots/5); this one would never join");
    for (std::size_t i = 1; i < n; ++i)
        if (!contains(g.bots, &g.players[i]->node()))
            ctx.fail(path + "/players/" + std::to_string(i),
                     "a bot the match counts must be one of the 6 in bots, which matchmaking brings in");

    if (g.gameOverScoreCard.size() < n)
        ctx.fail(path + "/gameOverScoreCard", "needs a result card per fighter: " + std::to_string(n) +
                                                  ", has " + std::to_string(g.gameOverScoreCard.size()));
    for (std::size_t i = 0; i < g.gameOverScoreCard.size(); ++i) {
        const SceneNode* card = g.gameOverScoreCard[i];
        if (!card || !hasLabelledRow(*card))
            ctx.fail(path + "/gameOverScoreCard/" + std::to_string(i),
                     "a result card needs an Image and three children each with a TextLabel");
    }

    bool camera = false;
    std::string stray;
    // One walk over the scene answers both questions. Only the first stray is kept, and failures
    // are raised after the walk.
    g.scene().forEachNode([&](SceneNode& node) {
        if (node.hasTag("MainCamera") && node.get<Camera>() && node.get<cameraFollow>()) camera = true;
        if (node.hasTag("Player") && (!node.get<player>() || !node.get<RigidBody>()) && stray.empty())
            stray = node.name();
    });
    if (!stray.empty())
        ctx.fail(path, "node \"" + stray +
                           "\" is tagged \"Player\" but is not a fighter (a player and a RigidBody)");
    if (!camera)
        ctx.fail(path, "the scene needs a node tagged \"MainCamera\" with a Camera and a cameraFollow");
}

} // namespace

// Ties each member to the name a scene file uses for it, so changing a string breaks existing
// scenes while renaming a member alone does not. The four methods are exposed by name in the same
// way, and checkManager is attached as the load check.
void gameManager::declare(Fields<gameManager>& f) {
    f.field("gameStarted", &gameManager::gameStarted)
        .field("playersInZone", &gameManager::playersInZone)
        .field("players", &gameManager::players)
        .field("respawnT", &gameManager::respawnT)
        .field("timer", &gameManager::timer)
        .field("timerLabel", &gameManager::timerLabel)
        .field("playerColors", &gameManager::playerColors)
        .field("nameManagerScript", &gameManager::nameManagerScript)
        .field("nameField", &gameManager::nameField)
        .field("loadingImg", &gameManager::loadingImg)
        .field("playerCountLabel", &gameManager::playerCountLabel)
        .field("hintLabel", &gameManager::hintLabel)
        .field("hints", &gameManager::hints)
        .field("menuPanel", &gameManager::menuPanel)
        .field("matchMakingPanel", &gameManager::matchMakingPanel)
        .field("gamePanel", &gameManager::gamePanel)
        .field("gameOverPanel", &gameManager::gameOverPanel)
        .field("respawnPanel", &gameManager::respawnPanel)
        .field("bots", &gameManager::bots)
        .field("zone", &gameManager::zone)
        .field("inGameCamPos", &gameManager::inGameCamPos)
        .field("matchMakingcamPos", &gameManager::matchMakingcamPos)
        .field("gameOverScoreCard", &gameManager::gameOverScoreCard)
        .field("gameOverPositionLabel", &gameManager::gameOverPositionLabel)
        .field("respawnTimerLabel", &gameManager::respawnTimerLabel)
        .field("gameTitle", &gameManager::gameTitle)
        .method("searchMatch", &gameManager::searchMatch)
        .method("startGame", &gameManager::startGame)
        .method("saveUserName", &gameManager::saveUserName)
        .method("restartGame", &gameManager::restartGame)
        .check(checkManager);
}
