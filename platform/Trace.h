#pragma once
// Game events: the simulator's trace writes them, the window's hit feedback
// watches them. Does nothing unless a sink or an observer is set.
#include <nlohmann/json.hpp>

#include <functional>

class SceneNode;

enum class TraceEvent {
    AdInit,         // the match controller's set-up starts the adverts
    AdInterstitial, // a restart asks for an advert
    SceneLoad,      // a restart picks the next arena
    SettingsWrite,  // the player name is saved
    GameOver,       // the clock ran out
    ResultsShown,   // the results panel comes up
    Respawn,        // a dead fighter starts waiting to come back
    Spawn,          // it comes back on the spawn ring
    Punch,          // a fighter lands a punch
    Stun,           // a punched fighter is stunned
    Recover,        // its stun ends on the platform
    Knockout,       // its stun ends too far out
    Death,          // a fighter dies: knocked out, fallen or blown up
    Stop,           // game over stops a fighter
    Fuse,           // a bomber lights its fuse
    Explode,        // a bomber's blast
    ZoneScore,      // a point in the zone
    KnockoutScore,  // the 4 points of a knock-out
    Popup,          // the human's score pop-up
    CoachHint,      // a coach's hint shows or hides
    CoachTip,       // the coach's tip after a match
};
inline constexpr int kTraceEventCount = static_cast<int>(TraceEvent::CoachTip) + 1;

class Trace {
  public:
    using Sink = std::function<void(TraceEvent event, nlohmann::json fields)>;
    using FighterIndex = std::function<nlohmann::json(const SceneNode*)>;

    bool enabled() const { return sink_ || onEvent; }
    void setSink(Sink sink) { sink_ = std::move(sink); }
    void setFighterIndex(FighterIndex index) { fighterIndex_ = std::move(index); }

    void event(TraceEvent event, nlohmann::json fields = nlohmann::json::object()) const {
        if (onEvent) onEvent(event, fields);
        if (sink_) sink_(event, std::move(fields));
    }
    // The fighter's roster index, or null.
    nlohmann::json fighter(const SceneNode* node) const {
        return fighterIndex_ ? fighterIndex_(node) : nlohmann::json();
    }

    // The event's name in the trace ("punch", "gameOver", ...).
    static const char* name(TraceEvent event);

    // Sees every event before the sink.
    std::function<void(TraceEvent event, const nlohmann::json& fields)> onEvent;

  private:
    Sink sink_;
    FighterIndex fighterIndex_;
};
