#pragma once
// One frame of play in the order the window, the simulator, the replayer and
// the fuzz target all keep: the set-ups due, the script's actions due,
// autoplay's presses and steering, the caller's hands on the input, the
// engine's frame, then what watches it. A trace, when there is one, holds the
// whole frame.
#include <functional>
#include <vector>

class Autoplay;
class Engine;
class ScriptRunner;
class TraceWriter;
struct ScriptAction;

class FrameDriver {
  public:
    explicit FrameDriver(Engine& engine) : engine_(engine) {}

    ScriptRunner* script = nullptr;
    Autoplay* autoplay = nullptr;
    TraceWriter* trace = nullptr;
    // After the script's game actions: the caller's own actions among those due (the window's taps and keys).
    std::function<void(const std::vector<ScriptAction>& due)> afterScript;
    // Just before the engine steps by `dt`: the hands the caller puts on the input, and what watches them.
    std::function<void(float dt)> beforeStep;
    // After the engine's frame, before the trace's snapshot: what watches the frame and may add to its
    // events.
    std::function<void(float dt)> afterStep;

    // One frame of `dt` seconds of game time. Throws SceneError when a scene fails to load.
    void frame(float dt);
    // The frames run so far.
    unsigned long long frames() const { return frames_; }
    Engine& engine() const { return engine_; }

  private:
    Engine& engine_;
    unsigned long long frames_ = 0;
};
