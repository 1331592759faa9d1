#pragma once
// Sound effects and music, asked for by the game at the moments it records
// as events. Counts what it is asked; the window's mixer plays it, the
// simulator and the tests only count.
#include "platform/Math.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

class Settings;

enum class Cue {
    Punch,         // any fighter lands a punch
    Stun,          // the human is hit
    Knockout,      // a fighter is knocked off the platform, or falls off it
    ZoneScore,     // the human's point in the zone
    KnockoutScore, // the human's "+4"
    Fuse,          // a bomber lights its fuse
    Explode,       // a bomber's blast
    Spawn,         // a fighter comes back
    Won,           // the human stops first
    Lost,          // the human stops anywhere else
    PlayerJoined,  // matchmaking brings a bot in
    ClockTick,     // each of the match's last ten seconds
    Button,        // a user-interface press
};
inline constexpr int kCueCount = static_cast<int>(Cue::Button) + 1;

enum class Music { None, Menu, Match };

class Sound {
  public:
    // `at`: where it happens in the world, for panning; none for the interface.
    void play(Cue cue, std::optional<Vec3> at = std::nullopt);
    void playMusic(Music music);

    int count(Cue cue) const { return counts_[static_cast<int>(cue)]; }
    Music music() const { return music_; }

    // The cue's name in sound banks ("punch", "knockoutScore", ...).
    static const char* name(Cue cue);
    static std::optional<Cue> cueNamed(const std::string& name);

    // Observers: the window's mixer.
    std::function<void(Cue, const std::optional<Vec3>&)> onPlay;
    std::function<void(Music)> onMusic;

  private:
    std::array<int, kCueCount> counts_{};
    Music music_ = Music::None;
};

// The player's sound choices, kept in the settings beside the name.
struct SoundSettings {
    bool sound = true;
    int soundVolume = 80; // percent
    bool music = true;
    int musicVolume = 60;
    bool vibration = true; // a phone's vibration and a gamepad's rumble on hits

    // A value that cannot be read is reported on stderr and taken as the default.
    static SoundSettings load(const Settings& settings);
    // Writes only what differs from what is stored.
    void save(Settings& settings) const;
    bool operator==(const SoundSettings&) const = default;
};
