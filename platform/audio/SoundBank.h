#pragma once
// The game's own sounds, made at start-up from a bank of short parameter
// sets (sounds.json beside the scenes): oscillators and noise shaped by an
// envelope, a pitch sweep and filters; music loops as step patterns whose
// tails wrap round, so they loop without a seam.
#include "platform/Sound.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct SoundClip {
    // Interleaved stereo, one vector per pitch variant.
    std::vector<std::vector<std::int16_t>> variants;
    int voices = 1; // at most this many at once
    bool loop = false;
};

class SoundBank {
  public:
    // Reads and renders the bank; throws SceneError naming the file, the JSON
    // path and the problem.
    static SoundBank load(const std::filesystem::path& file);
    static SoundBank parse(const nlohmann::json& doc, const std::string& file);
    // A bank is told from a scene by its content: an object with "sounds".
    static bool isBank(const nlohmann::json& doc) { return doc.is_object() && doc.contains("sounds"); }

    int sampleRate() const { return sampleRate_; }
    const std::map<std::string, SoundClip>& clips() const { return clips_; }
    // The sounds a cue starts together, as the arena with this build index plays them.
    const std::vector<std::string>& cue(Cue cue, int arena) const;
    // The loop for a piece of music; empty for none.
    const std::string& music(Music music) const;

  private:
    int sampleRate_ = 44100;
    std::map<std::string, SoundClip> clips_;
    std::map<int, std::vector<std::string>> cues_; // by Cue
    std::map<int, std::map<int, std::vector<std::string>>> arenaCues_;
    std::map<int, std::string> music_; // by Music
};
