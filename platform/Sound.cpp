/*
 * Counts each cue asked for, passes it to the observer if one is set, and moves the player's sound
 * choices between SoundSettings and the settings store. Loading starts from the defaults and
 * overwrites a field only when its entry can be read; a bad entry is reported. Saving writes text
 * entries, which the same readers accept.
 */
#include "platform/Sound.h"

#include "platform/Settings.h"

#include <charconv>
#include <iostream>

namespace {

// Indexed by the cue's value, so the order must follow Cue.
constexpr const char* kCueNames[kCueCount] = {
    "punch", "stun", "knockout", "zoneScore",    "knockoutScore", "fuse",  "explode",
    "spawn", "won",  "lost",     "playerJoined", "clockTick",     "button"};

void report(const Settings& settings, const std::string& key, const std::string& value,
            const char* expected) {
    std::cerr << "ringout: settings file " << settings.path().string() << ": \"" << key << "\" is \"" << value
              << "\", expected " << expected << "; using the default\n";
}

// Written by hand, a switch may be true or 1 and a volume 50: a volume is
// read from a whole number as from its text; anything else not text is
// reported like a bad text.
bool reportOther(const Settings& settings, const std::string& key, const char* expected) {
    const nlohmann::json* v = settings.other(key);
    // A missing key gives null here and passes without a message.
    if (v) report(settings, key, v->dump(), expected);
    return v != nullptr;
}

void readSwitch(const Settings& settings, const std::string& key, bool& out) {
    if (!settings.hasKey(key)) {
        reportOther(settings, key, "on or off");
        return;
    }
    const std::string v = settings.getString(key);
    if (v == "on" || v == "off")
        out = v == "on";
    else
        report(settings, key, v, "on or off");
}

void readVolume(const Settings& settings, const std::string& key, int& out) {
    // A stored 50 passes here; 50.5 or 150 falls through to the report below.
    if (const nlohmann::json* v = settings.other(key); v && v->is_number_integer() && *v >= 0 && *v <= 100) {
        out = v->get<int>();
        return;
    }
    if (!settings.hasKey(key)) {
        reportOther(settings, key, "a whole number from 0 to 100");
        return;
    }
    const std::string v = settings.getString(key);
    int n = -1;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be the number: "50%" stops at the percent sign and is reported, and an
    // empty text already fails in from_chars.
    if (ec == std::errc() && end == v.data() + v.size() && n >= 0 && n <= 100)
        out = n;
    else
        report(settings, key, v, "a whole number from 0 to 100");
}

void write(Settings& settings, const std::string& key, const std::string& value) {
    // setString saves the file at once, so equal values are skipped. hasKey sees only text
    // entries, so a volume stored as the number 50 is written again as "50".
    if (!settings.hasKey(key) || settings.getString(key) != value) settings.setString(key, value);
}

} // namespace

void Sound::play(Cue cue, std::optional<Vec3> at) {
    ++counts_[static_cast<int>(cue)];
    if (onPlay) onPlay(cue, at);
}

void Sound::playMusic(Music music) {
    // Stored before the observer runs, so music() already gives the new value inside it.
    music_ = music;
    if (onMusic) onMusic(music);
}

const char* Sound::name(Cue cue) {
    return kCueNames[static_cast<int>(cue)];
}

std::optional<Cue> Sound::cueNamed(const std::string& name) {
    for (int i = 0; i < kCueCount; ++i)
        if (name == kCueNames[i]) return static_cast<Cue>(i);
    return std::nullopt;
}

SoundSettings SoundSettings::load(const Settings& settings) {
    SoundSettings s;
    readSwitch(settings, "sound", s.sound);
    readVolume(settings, "soundVolume", s.soundVolume);
    readSwitch(settings, "music", s.music);
    readVolume(settings, "musicVolume", s.musicVolume);
    readSwitch(settings, "vibration", s.vibration);
    return s;
}

void SoundSettings::save(Settings& settings) const {
    write(settings, "sound", sound ? "on" : "off");
    write(settings, "soundVolume", std::to_string(soundVolume));
    write(settings, "music", music ? "on" : "off");
    write(settings, "musicVolume", std::to_string(musicVolume));
    write(settings, "vibration", vibration ? "on" : "off");
}
