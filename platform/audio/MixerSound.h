#pragma once
// Plays the game's sound cues and music on SDL_mixer: the bank's sounds made
// once at start-up, effects on channels with a voice limit per sound, panned
// and attenuated by where they happen on screen, music on a channel of its
// own, a soft limiter on the master. The game thread only queues; the mixer
// thread starts what was queued at its next buffer.
#include "platform/Math.h"
#include "platform/Sound.h"
#include "platform/audio/SoundBank.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct Mix_Chunk;

class MixerSound {
  public:
    // Where the main camera is and what it sees, for panning.
    struct Listener {
        Vec3 position;
        Vec3 right = Vec3::right(), up = Vec3::up(), forward = Vec3::forward();
        float tanHalfFov = 0.577f; // vertical
        float aspect = 0.5625f;    // width over height
    };

    // Makes the sounds and opens the audio device. Without a device, or with
    // a bank that cannot be used, it says so once and stays silent.
    MixerSound(Sound& sound, const std::filesystem::path& bankFile, const SoundSettings& settings);
    ~MixerSound();
    MixerSound(const MixerSound&) = delete;
    MixerSound& operator=(const MixerSound&) = delete;

    bool playing() const { return open_; }
    // Browsers start audio only after a gesture: on the first touch this wakes
    // the page's audio, and opens the device if it could not be opened before.
    void resume();

    void setArena(int buildIndex) { arena_ = buildIndex; }
    void setListener(const Listener& listener) { listener_ = listener; }
    void setSettings(const SoundSettings& settings);
    void setPaused(bool paused);
    // The game played this many seconds. Into a file (SDL's disk driver) the
    // mix follows the game's clock instead of the wall clock, so a recording
    // lines up with the game's frames.
    void advance(double seconds);

    // Seconds of audio mixed so far and the mixer's time per second of it, in
    // milliseconds.
    double mixedSeconds() const;
    double mixMsPerSecond() const;

  private:
    struct Request {
        int sound = 0;
        Mix_Chunk* chunk = nullptr;
        std::uint8_t left = 255, right = 255;
        int volume = 0;
    };
    // Everything the game asks, stamped with the game's clock, in order.
    struct Command {
        enum Kind { Play, SetMusic, SetSettings, SetPaused } kind = Play;
        double at = 0;
        Request play;
        Music music = Music::None;
        SoundSettings settings;
        bool paused = false;
    };
    struct Voice {
        int sound = -1;
        std::uint64_t started = 0;
    };
    static void hook(void* self, std::uint8_t* stream, int len);
    static void postMix(void* self, std::uint8_t* stream, int len);
    bool openDevice(bool quiet);
    void queue(Cue cue, const std::optional<Vec3>& at);
    void push(Command command);
    void apply(const Command& command);
    void start(const Request& r);
    void refreshMusic();

    Sound& sound_;
    std::optional<SoundBank> bank_;
    std::vector<std::string> names_;              // by sound index
    std::vector<std::vector<Mix_Chunk*>> chunks_; // by sound index, one per variant
    std::vector<int> voices_;                     // limit by sound index
    std::uint32_t variantSeed_ = 0x9E3779B9u;
    int arena_ = 0;
    Listener listener_;
    SoundSettings settings_;
    bool paused_ = false;
    bool open_ = false;

    // Shared with the mixer thread.
    std::mutex mutex_;
    std::condition_variable advanced_;
    std::vector<Command> pending_;
    bool lockstep_ = false, closing_ = false;
    double gameSeconds_ = 0;

    // The mixer thread's own.
    std::vector<Voice> channels_;
    std::uint64_t started_ = 0;
    SoundSettings applied_;
    Music music_ = Music::None, playingMusic_ = Music::None;
    std::chrono::steady_clock::time_point hookStarted_;
    std::atomic<std::uint64_t> mixedFrames_ = 0;
    std::atomic<double> mixSeconds_ = 0;
};
