#pragma once
// The simulator's trace: JSON Lines of a header, frame snapshots and events.
#include "app/sim/JsonLine.h"
#include "platform/Math.h"
#include "platform/OutputFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Engine;
class Scene;
class SceneNode;
class TextLabel;

class TraceWriter {
  public:
    // Writes frames after every `every`-th frame; events always.
    TraceWriter(OutputFile& out, Engine& engine, int every);
    ~TraceWriter();

    void header(int arena, std::uint64_t seed, int fps, float fixedStep);
    // Events that happen from now on belong to this frame.
    void beginFrame(unsigned long long frame, double t);
    // The snapshot of the frame begun last, if it is due.
    void endFrame();
    // Lines go out in large writes, not a system call each; this sends what
    // is pending now. A failed write shows in the file's problem().
    void flush();

  private:
    void snapshot(const Scene& scene);
    void label(const TextLabel* l);
    void cardFields(const SceneNode* card);
    void color(Rgba c);
    void writeLine();
    static constexpr std::size_t kFlushAt = 1 << 16;
    // Colours seldom change: the texts of the last few written are kept.
    struct KnownColor {
        Rgba color;
        std::string text;
    };

    OutputFile& out_;
    Engine& engine_;
    int every_;
    unsigned long long frame_ = 0;
    double t_ = 0;
    JsonLine line_;
    std::string pending_;
    std::array<KnownColor, 16> knownColors_;
    std::size_t nextKnownColor_ = 0;
    JsonLine colorLine_;
};
