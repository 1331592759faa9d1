/*
 * Plays one headless match and turns it into a MatchRecord. playMatch hooks a Recorder into the
 * runtime's trace before the scene loads, then runs the frame loop; the recorder learns about the
 * match both from trace events and from a look at the game after each frame. Counting begins at
 * the first frame that sees the game started and stops at game over. A death is held back as
 * pending, because only the events that follow it tell a fall from a bomber's own blast, and it is
 * settled at the next frame end, at game over or in finish(). Times in the record count from the
 * match's start, while a life's start is kept in scene time.
 */
#include "app/stats/MatchRecorder.h"

#include "app/sim/Autoplay.h"
#include "app/sim/MatchView.h"
#include "app/sim/Simulator.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Engine.h"

#include <algorithm>
#include <optional>
#include <tuple>

using json = nlohmann::json;

namespace {

// A frozen bot: in play and free to move, yet it walked less than this far in this long.
// (A bot alone in the zone draws a new waypoint every frame and jitters on the
// spot: it walks, so it is not frozen.)
constexpr float kFrozenDistance = 0.5f;
constexpr double kFrozenSeconds = 3;
// Listens to one match through the game's trace events and a look at every frame.
class Recorder {
  public:
    // The second callback lets the trace name a fighter by its roster index. Until afterFrame has
    // found the manager, and for a node that is not in the roster, it answers null, which
    // fighter() later reads as -1.
    Recorder(Engine& engine, MatchRecord& record) : engine_(engine), m_(record) {
        Trace& trace = engine.runtime().trace();
        trace.setSink([this](TraceEvent name, json fields) { event(name, fields); });
        trace.setFighterIndex([this](const SceneNode* node) -> json {
            const int i = gm_ ? rosterIndex(*gm_, node) : -1;
            return i < 0 ? json(nullptr) : json(i);
        });
    }
    // Both callbacks hold `this`, so they must be gone before the recorder is.
    ~Recorder() {
        Trace& trace = engine_.runtime().trace();
        trace.setSink(nullptr);
        trace.setFighterIndex(nullptr);
    }
    // The trace keeps this object's address in its callbacks, so a copy would not be the one that
    // is called.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Runs once after each frame. Deaths are settled first, so one that the frame's events left
    // unexplained is counted before the frame is looked at. The roster is sized the first time a
    // manager is found, and both fighter lists then share its indices.
    void afterFrame(float dt) {
        settleDeaths();
        if (!gm_) {
            gm_ = findManager(engine_.scene());
            if (!gm_) return;
            fighters_.assign(gm_->players.size(), {});
            m_.fighters.assign(gm_->players.size(), {});
            for (std::size_t i = 0; i < gm_->players.size(); ++i) {
                m_.fighters[i].human = !gm_->players[i]->isAi;
                m_.fighters[i].bomber = gm_->players[i]->isBomber;
            }
        }
        // over_ keeps a finished match from starting again while gameStarted is still set. Lives
        // are dated from here, so a bomber's first life leaves out the wait before the start.
        if (!running_ && gm_->gameStarted && !over_) {
            running_ = true;
            start_ = now();
            for (Life& f : fighters_)
                f.since = start_;
        }
        if (!running_) return;
        const double t = now() - start_;
        m_.seconds += dt;
        const std::size_t inZone = gm_->playersInZone.size();
        // Three fighters in the zone for two seconds add 6 fighter-seconds.
        m_.zoneSeconds += static_cast<double>(inZone) * dt;
        if (inZone == 0) m_.emptyZoneSeconds += dt;
        // The first leader is only noted, as leader_ is still null then; changes count from the
        // second leader on.
        if (const player* p = gm_->scoreboard().front(); p != leader_) {
            if (leader_) {
                ++m_.leadChanges;
                m_.lastLeadChange = t;
            }
            leader_ = p;
        }
        for (std::size_t i = 0; i < gm_->players.size(); ++i)
            watchForFreeze(static_cast<int>(i), t);
    }

    void finish() {
        settleDeaths();
        for (Life& f : fighters_)
            f.spell = false;
        // Two spells may begin at the same moment, so the bot's index settles the order.
        std::sort(m_.frozen.begin(), m_.frozen.end(),
                  [](const MatchRecord::Frozen& a, const MatchRecord::Frozen& b) {
                      return std::tie(a.from, a.bot) < std::tie(b.from, b.bot);
                  });
    }

  private:
    // What is known of a fighter since its last spawn; spawn() replaces the whole of it.
    struct Life {
        double since = 0;       // scene time the life began
        bool over = false;      // knocked out or dead, not yet back
        // A punch that hits this fighter clears it, so a later knock-out or fall is no longer put
        // down to the blast.
        bool blastLast = false; // a blast threw it after its last punch
        bool pendingDeath = false;
        std::optional<Vec3> anchor; // where it stood last frame
        // In seconds of the match, unlike `since`; -1 while no stretch is being measured.
        double anchorAt = -1;       // since then it walked `path`
        float path = 0;
        // True while the current stretch already has its entry in the record's frozen list.
        bool spell = false;
    };

    double now() const { return engine_.scene().time(); }

    // Gives a roster index, or -1 for null, a value that is no integer, or one outside the roster.
    // Callers must test for -1 before indexing.
    int fighter(const json& v) const {
        return v.is_number_integer() && v.get<int>() >= 0 && v.get<std::size_t>() < fighters_.size()
                   ? v.get<int>()
                   : -1;
    }

    // Closes a life however it ended; the caller has counted the cause. A bomber that spawned at
    // 12.0 and ends at 20.5 adds a life of 8.5 s. `over` then stays set until the next spawn,
    // which keeps a later death of the same life from counting twice.
    void endLife(int i) {
        Life& f = fighters_[static_cast<std::size_t>(i)];
        f.over = true;
        if (m_.fighters[static_cast<std::size_t>(i)].bomber) m_.bomberLives.push_back(now() - f.since);
        f.spell = false;
        f.anchor.reset();
        f.anchorAt = -1;
    }

    // Game over is taken in any state; the other events count only while the match runs.
    void event(TraceEvent name, const json& e) {
        if (name == TraceEvent::GameOver) {
            gameOver();
            return;
        }
        // running_ is set only after gm_ and fighters_ are filled, so the branches below may use
        // both.
        if (!running_) return;
        const int i = fighter(e.value("i", json()));
        if (name == TraceEvent::Punch) {
            if (const int v = fighter(e["victim"]); v >= 0)
                fighters_[static_cast<std::size_t>(v)].blastLast = false;
        } else if (name == TraceEvent::Explode) {
            for (const json& h : e["hit"])
                if (const int v = fighter(h); v >= 0) fighters_[static_cast<std::size_t>(v)].blastLast = true;
            // The bomber's own death comes just before its blast: not a fall.
            if (i >= 0 && fighters_[static_cast<std::size_t>(i)].pendingDeath) {
                // Taking the death back keeps settleDeaths() from counting a fall, while endLife()
                // still records how long the bomber lived.
                fighters_[static_cast<std::size_t>(i)].pendingDeath = false;
                endLife(i);
            }
        } else if (name == TraceEvent::Knockout && i >= 0) {
            Life& f = fighters_[static_cast<std::size_t>(i)];
            if (f.over) return; // a second stun ending on the same flight
            (e["credited"].is_null() ? m_.uncredited : m_.credited) += 1;
            if (f.blastLast) ++m_.byBlast;
            endLife(i);
        } else if (name == TraceEvent::Death && i >= 0) {
            // After a knock-out the life is already over and counted, so its death adds nothing.
            if (!fighters_[static_cast<std::size_t>(i)].over)
                fighters_[static_cast<std::size_t>(i)].pendingDeath = true;
        } else if (name == TraceEvent::Spawn && i >= 0) {
            spawn(i, e);
        }
    }

    // A death that no knock-out or blast explains is a fall.
    void settleDeaths() {
        for (std::size_t i = 0; i < fighters_.size(); ++i) {
            if (!fighters_[i].pendingDeath) continue;
            fighters_[i].pendingDeath = false;
            ++m_.falls;
            if (fighters_[i].blastLast) ++m_.byBlast;
            endLife(static_cast<int>(i));
        }
    }

    // Measures how crowded the spawn point was: the smallest horizontal distance to another
    // fighter whose node is active. With others at 4.2 and 1.5 and an inactive one at 0.3, it
    // records 1.5; with nobody active it stays -1.
    void spawn(int i, const json& e) {
        const Vec3 at{e["pos"][0].get<float>(), e["pos"][1].get<float>(), e["pos"][2].get<float>()};
        float nearest = -1;
        for (std::size_t k = 0; k < gm_->players.size(); ++k) {
            const SceneNode& n = gm_->players[k]->node();
            if (static_cast<int>(k) == i || !n.activeInScene()) continue;
            const float d = horizontalDistance(n.position(), at);
            if (nearest < 0 || d < nearest) nearest = d;
        }
        m_.spawns.push_back({e["tries"].get<int>(), nearest});
        Life& f = fighters_[static_cast<std::size_t>(i)];
        f = Life{};
        f.since = now();
    }

    // Settles pending deaths first, so those of the last frame still count, then takes places and
    // scores once; a second call changes nothing. Clearing running_ stops the clocks in
    // afterFrame().
    void gameOver() {
        settleDeaths();
        if (!gm_ || over_) return;
        over_ = true;
        m_.ended = true;
        for (std::size_t i = 0; i < gm_->players.size(); ++i) {
            m_.fighters[i].place = gm_->rankOf(*gm_->players[i]);
            m_.fighters[i].score = gm_->players[i]->score;
        }
        for (Life& f : fighters_)
            f.spell = false;
        running_ = false;
    }

    // Measures stretches in which a bot hardly walks. A stretch starts afresh each time the path
    // reaches kFrozenDistance. If it started at 10.0 and the path is still under 0.5 at 13.0, a
    // spell from 10.0 is opened, and its length grows with each frame until the bot has walked far
    // enough or is out of play.
    void watchForFreeze(int i, double t) {
        const player& p = *gm_->players[static_cast<std::size_t>(i)];
        Life& f = fighters_[static_cast<std::size_t>(i)];
        const SceneNode& n = p.node();
        // A human, or a bot that is inactive, stunned or knocked out, has its measuring dropped,
        // so time spent unable to move never counts as frozen.
        if (!p.isAi || !n.activeInScene() || !p.active || p.stunned || f.over) {
            f.spell = false;
            f.anchor.reset();
            f.anchorAt = -1;
            return;
        }
        const Vec3 at = n.position();
        // Adds up the steps rather than the distance from the start, so a bot that paces on the
        // spot counts as walking.
        if (f.anchor) f.path += horizontalDistance(at, *f.anchor);
        f.anchor = at;
        if (f.path >= kFrozenDistance || f.anchorAt < 0) {
            f.spell = false;
            f.path = 0;
            f.anchorAt = t;
            return;
        }
        // The small allowance keeps rounding in the time difference from delaying a spell by a
        // frame.
        if (!f.spell && t - f.anchorAt >= kFrozenSeconds - 1e-9) {
            f.spell = true;
            m_.frozen.push_back({i, f.anchorAt, 0});
        }
        // Other bots may have opened spells since, so the search goes from the back to this bot's
        // latest one.
        if (f.spell)
            for (auto it = m_.frozen.rbegin(); it != m_.frozen.rend(); ++it)
                if (it->bot == i) {
                    it->seconds = t - f.anchorAt;
                    break;
                }
    }

    Engine& engine_;
    MatchRecord& m_;
    const gameManager* gm_ = nullptr;
    std::vector<Life> fighters_;
    bool running_ = false, over_ = false;
    double start_ = 0;
    const player* leader_ = nullptr;
};

} // namespace

// The same seed feeds the runtime's random numbers and the autoplayer.
MatchRecord playMatch(const std::vector<std::filesystem::path>& buildList, const Difficulty& level, int arena,
                      unsigned long long seed, Autoplay::Style style,
                      const std::vector<ScriptAction>& actions) {
    MatchRecord record;
    record.arena = arena;
    record.seed = seed;
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, buildList);
    runtime.setSeen(false);
    runtime.random().setSeed(seed);
    runtime.setDifficulty(level);
    Engine engine(runtime);
    // Declared after the engine, so it is destroyed first and can still reach the trace to unhook
    // itself.
    Recorder recorder(engine, record);
    engine.loadScene(arena);
    Autoplay player(style, seed);
    ScriptRunner script(actions);
    FrameLoop loop;
    loop.afterResults = 0;
    loop.autoplay = &player;
    loop.script = &script;
    // Match time is added up in steps of the loop's frame rate, not measured by a clock: at 60
    // frames a second each frame would add about 0.0167 s.
    const float dt = 1.0f / static_cast<float>(loop.fps);
    loop.afterFrame = [&] { recorder.afterFrame(dt); };
    runFrames(engine, loop);
    recorder.finish();
    return record;
}
