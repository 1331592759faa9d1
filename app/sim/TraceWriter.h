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
class player;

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
    // What the last frame record held, as written: a key whose value is the same is left out.
    struct CardState {
        std::string rank, name, score;
        bool hasColor = false;
        Rgba color;
    };
    struct LabelState {
        bool present = false;
        std::string text;
        Rgba color;
    };
    struct FighterState {
        std::string name;
        bool nodeActive = false, active = false;
        // The node's place as last read: pos and yaw are read again only when it moved.
        const SceneNode* parent = nullptr;
        unsigned transformVersion = 0;
        Vec3 pos;
        Quat rotation;
        double yaw = 0;
        int score = 0;
        bool stunned = false, canPunch = false, isInZone = false, unstable = false, crown = false;
        bool hasCard = false;
        int sibling = 0;
        CardState card;
        std::array<bool, 4> anim{};
    };
    struct FrameState {
        bool gameStarted = false;
        double timer = 0;
        std::array<LabelState, 5> labels;
        bool hasNameField = false;
        std::string nameField;
        std::array<bool, 6> panels{};
        bool hasCamera = false;
        Vec3 cameraPos;
        bool follow = false;
        bool zoneActive = false;
        std::vector<int> playersInZone;
        std::vector<FighterState> fighters;
        std::vector<CardState> results;
    };

    void snapshot(const Scene& scene);
    // Whether a key's value is to be written: it differs from the last record's, or the record is
    // whole. `last` takes the new value.
    bool differs(bool& last, bool now);
    bool differs(int& last, int now);
    bool differs(double& last, double now);
    bool differs(std::string& last, std::string_view now);
    bool differs(Rgba& last, Rgba now);
    bool differs(Vec3& last, Vec3 now);
    // Ends the object begun at `start`, or takes it back when nothing went in after `inside`.
    void endObjectOrDrop(JsonLine::Mark start, JsonLine::Mark inside);
    template <std::size_t N> void label(const char (&name)[N], const TextLabel* l, LabelState& last);
    void cardFields(const SceneNode* card, CardState& last);
    static bool sameCard(const CardState& last, const SceneNode* card);
    void fighter(std::size_t i, const player& p, FighterState& last);
    void results(const std::vector<SceneNode*>& cards);
    void writeLine();
    static constexpr std::size_t kFlushAt = 1 << 18;

    OutputFile& out_;
    Engine& engine_;
    int every_;
    unsigned long long frame_ = 0;
    double t_ = 0;
    JsonLine line_;
    std::string pending_;
    // The next frame record is written whole: the first one, and the first of each new scene.
    bool whole_ = true;
    unsigned long long sceneLoads_ = 0;
    FrameState last_;
};

// A reader's side of the trace, given each record in turn: a frame record is filled in from
// `last`, the whole frame before it, which then takes the filled-in record; a scene load empties
// `last`. Other records are left as they are.
void fillIn(nlohmann::json& record, nlohmann::json& last);
