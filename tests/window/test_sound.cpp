// What a person would hear: the window's mixed output, written by SDL's disk
// audio driver, against the trace of the same session.
#include "platform/Sound.h"
#include "platform/audio/MixerSound.h"
#include "support/RunGame.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Sample frames a second, a frame being one left and one right sample, so a second of sound holds
// 88200 values.
constexpr int kRate = 44100;
// Seconds in one game frame. It turns the trace's frame numbers into times in the recording: three
// frames are 50 ms.
constexpr double kFrame = 1.0 / 60;

// Interleaved 16-bit stereo at 44.1 kHz, as the game opens the device.
struct Recording {
    // Left samples stand at even indices and right ones at odd. Every time below is first turned
    // into a stereo frame index, then doubled to reach this vector.
    std::vector<std::int16_t> samples;
    explicit Recording(const fs::path& file) {
        // A file that can't be opened reads as no bytes, so the recording is empty. Its length,
        // loudness and peak are then all 0, just as for silence, so a test for silence should
        // check seconds() first.
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Two bytes make a sample, and an odd last byte is dropped. The copy takes the samples in
        // the machine's own byte order.
        samples.resize(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    }
    double seconds() const { return static_cast<double>(samples.size()) / 2 / kRate; }
    // The stereo frame at time t, held between 0 and the end: 0.5 s gives 22050. Because of the
    // clamp, callers may ask for times before the start or far past the end.
    std::size_t at(double t) const {
        return std::min(samples.size() / 2, static_cast<std::size_t>(std::max(0.0, t) * kRate));
    }
    double rms(double t0, double t1) const {
        double sum = 0;
        std::size_t n = 0;
        // Takes the frames from t0 up to but not including t1, each adding the mean of its two
        // channels' squares. A stretch with no frames gives 0 rather than a division by zero.
        for (std::size_t i = at(t0); i < at(t1); ++i, ++n)
            sum +=
                (double(samples[2 * i]) * samples[2 * i] + double(samples[2 * i + 1]) * samples[2 * i + 1]) /
                2;
        return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
    }
    // One side only: 0 left, 1 right.
    double channel(int side, double t0, double t1) const {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = at(t0); i < at(t1); ++i, ++n)
            sum += double(samples[2 * i + side]) * samples[2 * i + side];
        return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
    }
    // The loudest 10 ms between t0 and t1.
    double loudest(double t0, double t1) const {
        double best = 0;
        // Windows start every 5 ms and so overlap by half, which keeps a short burst from being
        // split evenly between two of them. The last may reach almost 10 ms past t1.
        for (double t = t0; t < t1; t += 0.005)
            best = std::max(best, rms(t, t + 0.01));
        return best;
    }
    int peak(double t0 = 0, double t1 = 1e9) const {
        int p = 0;
        // The default end of 1e9 seconds is clamped by at() to the whole recording. Samples are
        // widened to int first, so that -32768 has an absolute value that fits.
        for (std::size_t i = at(t0) * 2; i < at(t1) * 2; ++i)
            p = std::max(p, std::abs(int(samples[i])));
        return p;
    }
    // Strength of one frequency over 5 ms windows from t0.
    std::vector<double> tone(double hz, double t0, double length) const {
        std::vector<double> out;
        // Integer division makes this 220 frames, or about 4.99 ms. Windows this short place a
        // tick closely in time but tell frequencies only some 200 Hz apart.
        const std::size_t w = kRate / 200;
        // The Goertzel recurrence: one resonator per window, tuned to hz by this factor and run
        // over the mean of both channels. It gives a single frequency's strength without a whole
        // Fourier transform.
        const double k = 2 * std::cos(2 * M_PI * hz / kRate);
        // Windows follow one another without overlap, and one that would reach the end of the
        // stretch is left out.
        for (std::size_t start = at(t0); start + w < at(t0 + length); start += w) {
            double s1 = 0, s2 = 0;
            for (std::size_t i = start; i < start + w; ++i) {
                const double s = (samples[2 * i] + samples[2 * i + 1]) / 2.0 + k * s1 - s2;
                s2 = s1;
                s1 = s;
            }
            // The resonator's final state gives the squared magnitude, which rounding can push
            // slightly below zero, hence the max before the root. Divided by the window's length,
            // a steady sine of amplitude A comes out near A / 2.
            out.push_back(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / static_cast<double>(w));
        }
        return out;
    }
};

// One traced event, timed by game frame: frame 90 is 1.5 s into the recording.
struct Event {
    int frame;
    std::string name;
    double at() const { return frame * kFrame; } // the recording's time at the frame's start
};

// Runs the real game binary with its sound, trace, drawn texts, screenshot and log kept under one
// directory per test. Runs within a test share settings.json, so what one run stores the next one
// reads.
class SoundRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display: run under xvfb-run";
        // The process id and test name keep tests running side by side out of each other's files.
        // Anything left under the same name is cleared first.
        dir_ = fs::temp_directory_path() / ("ringout-sound-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A failed test leaves its directory behind with the recordings and traces. dir_ is still
        // empty if SetUp skipped, and then there is nothing to remove.
        if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // values are on disk before a run starts.
    void settings(const json& values) { std::ofstream(dir_ / "settings.json") << values.dump(); }

    // Plays `seconds` of game time with the sound going into name.raw; returns the exit code.
    int run(const std::string& name, double seconds, const std::string& args, const std::string& script = "",
            const std::string& env = "") {
        // `env` comes after the fixed assignments, so a variable set again there takes the later
        // value: SDL_AUDIODRIVER=none-here replaces disk. The paths go in unquoted and so must
        // hold no spaces.
        const std::string command =
            "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=" +
            (dir_ / (name + ".raw")).string() + " RINGOUT_SETTINGS=" + (dir_ / "settings.json").string() +
            " " + env + " " + RINGOUT_BINARY + " --size 540x960 --screenshot " +
            (dir_ / (name + ".png")).string() + " --after " + std::to_string(seconds) + " --trace " +
            (dir_ / (name + ".jsonl")).string() + " --texts " + (dir_ / (name + ".json")).string() + " " +
            args;
        return runGame(command, dir_, name, script);
    }
    Recording recording(const std::string& name) const { return Recording(dir_ / (name + ".raw")); }
    std::vector<Event> events(const std::string& name, const std::string& which) const {
        std::vector<Event> out;
        std::ifstream in(dir_ / (name + ".jsonl"));
        for (std::string line; std::getline(in, line);) {
            const json j = json::parse(line);
            // The type is checked first, with a default, because lines of other types may have no
            // name, and looking up a missing key on a const json is not allowed.
            if (j.value("type", "") == "event" && j["name"] == which) out.push_back({j["frame"], which});
        }
        return out;
    }
    json storedSettings() const {
        std::ifstream in(dir_ / "settings.json");
        return json::parse(in);
    }

    fs::path dir_;
};

TEST_F(SoundRun, TheMenuIsSilentWithoutMusicAndPlaysItsLoopWithIt) {
    settings({{"music", "off"}});
    ASSERT_EQ(run("quiet", 2, "--seed 5"), 0);
    const Recording quiet = recording("quiet");
    // Without this, an empty recording would pass the silence check below, since its peak is 0
    // too.
    ASSERT_GT(quiet.seconds(), 1.9);
    EXPECT_EQ(quiet.peak(), 0);

    // An empty object leaves music unset, so this run has the game's default.
    settings(json::object());
    ASSERT_EQ(run("music", 2, "--seed 5"), 0);
    EXPECT_GT(recording("music").rms(0.5, 2), 200) << "the menu loop";
}

TEST_F(SoundRun, PunchesAndKnockoutsAreHeardAsTheyHappen) {
    settings({{"music", "off"}});
    // At Normal: a newcomer's level can go twenty seconds without a knock-out.
    ASSERT_EQ(run("match", 20, "--seed 1 --difficulty normal --autoplay"), 0);
    const Recording rec = recording("match");
    ASSERT_GT(rec.seconds(), 19.9);

    const std::vector<Event> punches = events("match", "punch");
    // Asserted rather than expected, because punches[0] is read below.
    ASSERT_GT(punches.size(), 10u);
    for (const Event& p : punches)
        EXPECT_GT(rec.loudest(p.at() - 0.02, p.at() + 3 * kFrame), 300) << "punch at frame " << p.frame;
    // The first punch breaks a quiet moment.
    const double first = punches[0].at();
    // The 0.3 s before the punch must stay under a third of its loudness: 200 before needs more
    // than 600 after.
    EXPECT_LT(rec.loudest(first - 0.3, first - 0.02) * 3, rec.loudest(first - 0.02, first + 0.1));

    const std::vector<Event> knockouts = events("match", "knockout");
    ASSERT_FALSE(knockouts.empty());
    for (const Event& k : knockouts)
        EXPECT_GT(rec.loudest(k.at(), k.at() + 0.6), 500) << "knockout at frame " << k.frame;

    EXPECT_LT(rec.peak(), 32500) << "a flurry is limited below full scale";
}

TEST_F(SoundRun, TheFuseTicksGetCloserTogether) {
    std::ifstream in(fs::path(RINGOUT_SCENE_DIR) / "sounds.json");
    const json bank = json::parse(in);
    // The tick's pitch is looked up in the bank, from cue to sound to first layer, so retuning the
    // sound does not break the test.
    const double tick = bank["sounds"][bank["cues"]["fuse"].get<std::string>()]["layers"][0]["freq"];

    settings({{"music", "off"}});
    ASSERT_EQ(run("bomber", 8.5, "--arena 1 --seed 5 --autoplay"), 0);
    const std::vector<Event> fuses = events("bomber", "fuse");
    ASSERT_FALSE(fuses.empty());
    const std::vector<double> strength = recording("bomber").tone(tick, fuses[0].at() - 0.02, 2.5);
    const double top = *std::max_element(strength.begin(), strength.end());
    std::vector<double> onsets;
    for (std::size_t i = 0; i < strength.size(); ++i) {
        const double t = i * 0.005;
        // A tick fills several windows and only its first counts: a window must pass 30% of the
        // strongest and come over 40 ms after the last onset. With loud windows at 20, 25 and 30
        // ms, only 20 is kept.
        if (strength[i] > top * 0.3 && (onsets.empty() || t - onsets.back() > 0.04)) onsets.push_back(t);
    }
    ASSERT_GE(onsets.size(), 8u);
    // Times here start 20 ms before the fuse event, so the first tick may come up to 30 ms after
    // it.
    EXPECT_LT(onsets[0], 0.05) << "the first tick as the fuse is lit";
    // Each gap may be no longer than the one before, give or take 11 ms. Onsets are known only to
    // a 5 ms window, which alone can make two equal gaps differ by almost 10 ms.
    for (std::size_t i = 2; i < onsets.size(); ++i)
        EXPECT_LE(onsets[i] - onsets[i - 1], onsets[i - 1] - onsets[i - 2] + 0.011) << "tick " << i;
    EXPECT_LT((onsets.back() - onsets[onsets.size() - 2]) * 2, onsets[1] - onsets[0]);
}

TEST_F(SoundRun, MutingInThePauseMenuSilencesEverythingAndSurvivesARelaunch) {
    // Where the pause menu's controls are, from the texts the window drew while paused.
    ASSERT_EQ(run("paused", 9.2, "--seed 3 --autoplay", "9 key Escape\n"), 0);
    std::ifstream in(dir_ / "paused.json");
    const json drawn = json::parse(in);
    const auto tap = [&](const std::string& binding) {
        for (const json& t : drawn["texts"])
            if (t.value("binding", "") == binding) {
                // The tap goes to the middle of the text, as fractions of the window: x 200 and
                // width 140 in a window 540 wide give 270 / 540 = 0.5.
                std::ostringstream s;
                s << "9 tap "
                  << (t["x"].get<double>() + t["w"].get<double>() / 2) / drawn["width"].get<double>() << " "
                  << (t["y"].get<double>() + t["h"].get<double>() / 2) / drawn["height"].get<double>()
                  << "\n";
                return s.str();
            }
        ADD_FAILURE() << "no " << binding << " drawn";
        // The failure is recorded but does not stop the test; the empty string just adds no line
        // to the script.
        return std::string();
    };
    const std::string script =
        "9 key Escape\n" + tap("window.SoundSwitch") + tap("window.MusicSwitch") + tap("window.Resume");
    ASSERT_EQ(run("mute", 13, "--seed 3 --autoplay", script), 0);
    const Recording rec = recording("mute");
    EXPECT_GT(rec.rms(8, 9), 200) << "the match loop before";
    // Two frames, about 33 ms, are allowed for the taps to take effect. After that every sample
    // must be exactly 0.
    EXPECT_EQ(rec.peak(9 + 2 * kFrame, 13), 0) << "silence after";
    EXPECT_GT(events("mute", "punch").size() + events("mute", "zoneScore").size(), 0u) << "the match went on";
    const json stored = storedSettings();
    EXPECT_EQ(stored["sound"], "off");
    EXPECT_EQ(stored["music"], "off");

    // Relaunched: the menu, then Play pressed, the matchmaking blips; all silent.
    ASSERT_EQ(run("again", 4, "--seed 3 --autoplay"), 0);
    EXPECT_EQ(recording("again").peak(), 0);
    EXPECT_GT(events("again", "adInit").size(), 0u);
}

TEST_F(SoundRun, NoDeviceOrABrokenBankIsOneLineAndTheGamePlaysOn) {
    const auto lines = [&](const std::string& name) {
        std::ifstream in(dir_ / (name + ".log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    ASSERT_EQ(run("nodevice", 1, "--seed 5 --autoplay", "", "SDL_AUDIODRIVER=none-here"), 0);
    EXPECT_TRUE(fs::exists(dir_ / "nodevice.png"));
    std::vector<std::string> log = lines("nodevice");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("no audio device"), std::string::npos) << log[0];

    const fs::path scenes = dir_ / "scenes";
    fs::create_directories(scenes);
    // The other scene files are copied unchanged, so the bank overwritten below is the only thing
    // that differs from a normal launch.
    for (const auto& entry : fs::directory_iterator(RINGOUT_SCENE_DIR))
        fs::copy_file(entry.path(), scenes / entry.path().filename());
    std::ofstream(scenes / "sounds.json") << R"({"sounds": {"punch": {"layers": [{"wave": "sinx"}]}}})";
    ASSERT_EQ(run("badbank", 1, "--seed 5 --autoplay", "", "RINGOUT_SCENES=" + scenes.string()), 0);
    EXPECT_TRUE(fs::exists(dir_ / "badbank.png"));
    log = lines("badbank");
    std::erase_if(
        log, [](const std::string& l) { return l.starts_with("CRITICAL:"); }); // the disk driver's notice
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("sounds.json: /sounds/punch/layers/0/wave"), std::string::npos) << log[0];
    EXPECT_EQ(recording("badbank").peak(), 0);
}

// The mixer alone, fed cues in one frame by a camera at the origin looking along +z.
class Mixer : public ::testing::Test {
  protected:
    Recording play(const std::vector<Cue>& cues, Vec3 at = {0, 0, 10}) {
        const fs::path file =
            fs::temp_directory_path() / ("ringout-sound-mixer-" + std::to_string(::getpid()) + ".raw");
        // Set before the mixer is made, as SDL reads these when it opens the audio device.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        {
            // The mixer refers to `sound`, so `sound` is declared first and destroyed last. The
            // block ends before the file is read, so the mixer is gone by then.
            Sound sound;
            SoundSettings full;
            full.soundVolume = 100;
            full.music = false;
            MixerSound mixer(sound, fs::path(RINGOUT_SCENE_DIR) / "sounds.json", full);
            EXPECT_TRUE(mixer.playing());
            for (const Cue c : cues)
                sound.play(c, at);
            mixer.advance(1.5);
            // Waits for the mixed time to come within 50 ms of the 1.5 s advanced, polling every
            // 10 ms for at most about 5 s.
            for (int i = 0; i < 500 && mixer.mixedSeconds() < 1.45; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Recording rec(file);
        fs::remove(file);
        return rec;
    }
};

TEST_F(Mixer, ManyPunchesAtOnceStayBelowFullScaleAndDoNotStack) {
    const Recording one = play({Cue::Punch});
    std::vector<Cue> crowd(40, Cue::Punch);
    const Recording punches = play(crowd);
    // The crowd grows only after the punches are recorded, so `all` holds the same forty punches
    // plus thirteen louder cues.
    for (int i = 0; i < 10; ++i)
        crowd.push_back(Cue::Knockout);
    crowd.push_back(Cue::Explode);
    crowd.push_back(Cue::Explode);
    crowd.push_back(Cue::Stun);
    const Recording all = play(crowd);

    EXPECT_GT(one.rms(0, 0.3), 300);
    // Forty equal sounds simply added would reach up to 40 times one's level, and about 6.3 times
    // even if unrelated in phase, so a bound of 4 needs the mixer to hold them back.
    EXPECT_LT(punches.rms(0, 0.3), one.rms(0, 0.3) * 4) << "forty punches sound as a few";
    EXPECT_LT(punches.peak(), 32500);
    EXPECT_LT(all.peak(), 32500);
    EXPECT_GT(all.rms(0, 0.3), punches.rms(0, 0.3));
}

TEST_F(Mixer, SoundsPanAndSoftenByWhereTheyAreInThePicture) {
    const Recording middle = play({Cue::Explode}, {0, 0, 10});
    const Recording left = play({Cue::Explode}, {-8, 0, 10});
    const Recording far = play({Cue::Explode}, {0, 0, 80});
    // In 16-bit sample units, so the two sides must match almost exactly.
    EXPECT_NEAR(middle.channel(0, 0, 1), middle.channel(1, 0, 1), 1);
    EXPECT_GT(left.channel(0, 0, 1), 3 * left.channel(1, 0, 1)) << "left of the picture, left speaker";
    EXPECT_LT(far.rms(0, 1) * 2, middle.rms(0, 1)) << "far away, softer";
}

} // namespace
