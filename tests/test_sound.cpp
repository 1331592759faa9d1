// Sound cues asked for at the game's events, the sound settings, and the
// sound bank the window plays them from.
#include "platform/audio/SoundBank.h"
#include "support/TestArena.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

using arena_test::Options;
using arena_test::TestArena;

namespace {

// Stages short scenes in a TestArena and compares how often each cue was asked for, then covers
// the saved sound settings and the sound bank. A CueCase pairs the options and actions of one
// scene with its expected counts, and the first test builds a new arena for each row, so no count
// carries over. Later tests hook onPlay to see when and where a cue is asked for. The settings
// tests go through a real JSON file and read it back with a new Settings. The bank tests load the
// game's own sounds.json, then parse small broken banks and look for the error text.
struct CueCase {
    const char* name;
    Options options;
    std::function<void(TestArena&)> action;
    std::map<Cue, int> expected; // every other cue stays at 0
};

Options bomberAt1() {
    Options o;
    o.bombers = {1};
    return o;
}

Options shortMatch() {
    Options o;
    // Twelve seconds leave about two before the ten final ticks, so a test sees both the quiet
    // part and the countdown in a short run.
    o.timer = 12;
    return o;
}

// Knocks `victim` out by a punch from `by`. The punch has to come before the move to x = 9, as the
// knockout is credited through it: with the human as `by` the table expects KnockoutScore as well,
// with a bot it does not.
void knockOut(TestArena& a, player& by, player& victim) {
    a.isolate({&by, &victim});
    by.node().setPosition({4, 0, 0});
    victim.node().setPosition({7, 0, 0});
    by.punch(&victim.node());
    a.pin(victim.node(), {9, 0, 0});
    a.run(0.3);
    // The victim must be let go here, since the comeback row runs on from this point and expects
    // one Spawn.
    a.release(victim.node());
}

TEST(SoundCues, EachEventAsksForItsCue) {
    const std::vector<CueCase> cases = {
        {"a bot punches a bot",
         {},
         [](TestArena& a) {
             a.isolate({&a.bot(1), &a.bot(2)});
             a.bot(1).punch(&a.bot(2).node());
             a.run(0.1);
         },
         {{Cue::Punch, 1}}},
        {"a bot punches the human",
         {},
         [](TestArena& a) {
             // The same punch as in the row above with the human as its victim, which adds Stun to
             // the expected cues.
             a.isolate({&a.bot(1), &a.human()});
             a.bot(1).punch(&a.human().node());
             a.run(0.1);
         },
         {{Cue::Punch, 1}, {Cue::Stun, 1}}},
        {"a bot knocks a bot out",
         {},
         [](TestArena& a) { knockOut(a, a.bot(1), a.bot(2)); },
         {{Cue::Punch, 1}, {Cue::Knockout, 1}}},
        {"the human knocks a bot out",
         {},
         [](TestArena& a) { knockOut(a, a.human(), a.bot(2)); },
         {{Cue::Punch, 1}, {Cue::Knockout, 1}, {Cue::KnockoutScore, 1}}},
        {"the knocked-out bot comes back",
         {},
         [](TestArena& a) {
             knockOut(a, a.bot(1), a.bot(2));
             // These four seconds follow the 0.3 already run inside knockOut and must be long
             // enough for exactly one Spawn.
             a.run(4);
         },
         {{Cue::Punch, 1}, {Cue::Knockout, 1}, {Cue::Spawn, 1}}},
        {"a bot walks off the edge",
         {},
         [](TestArena& a) {
             a.isolate({&a.bot(1)});
             // Nobody has punched this bot, so its knockout is expected without Punch and without
             // KnockoutScore.
             a.bot(1).node().setPosition({12, 0, 0});
             a.run(1.5);
         },
         {{Cue::Knockout, 1}}},
        {"the human in the zone",
         {},
         [](TestArena& a) {
             a.isolate({&a.human()});
             a.gm->playersInZone = {&a.human().node()};
             // Two cues are expected in 2.5 seconds, one for each full second. Stopping half a
             // second past the second one keeps the count away from a boundary where rounding of
             // frame times could change it.
             a.run(2.5);
         },
         {{Cue::ZoneScore, 2}}},
        {"a bot in the zone",
         {},
         [](TestArena& a) {
             a.isolate({&a.bot(3)});
             // The same stay in the zone as the human's, but by a bot: the empty map below demands
             // that no cue at all is asked for.
             a.gm->playersInZone = {&a.bot(3).node()};
             a.run(2.5);
         },
         {}},
        {"a bomber's fuse and blast",
         bomberAt1(),
         [](TestArena& a) {
             a.isolate({&a.bot(1), &a.bot(2)});
             a.pin(a.bot(1).node(), {0, 0, 0});
             a.pin(a.bot(2).node(), {6, 0, 0}); // out of the blast's reach
             // A bomber's punch lights its fuse instead of hitting: the row expects Fuse and no
             // Punch.
             a.bot(1).punch(&a.bot(2).node());
             // The fuse is five loops of half a second, 2.5 seconds in all, so 2.6 just takes in
             // the blast. Neither the blast nor the bomber's own end may add a Knockout.
             a.run(2.6);
         },
         {{Cue::Fuse, 1}, {Cue::Explode, 1}}},
        {"matchmaking",
         {},
         [](TestArena& a) {
             a.frames(1);
             a.gm->searchMatch();
             a.run(7);
         },
         {{Cue::PlayerJoined, 6}}},
        {"the last ten seconds and the end",
         shortMatch(),
         [](TestArena& a) {
             a.isolate({&a.human()});
             a.pin(a.human().node(), {0, 0, 0});
             // One second more than the match lasts, so that the final tick and the win both fall
             // inside the run.
             a.run(13);
         },
         {{Cue::ClockTick, 10}, {Cue::Won, 1}}},
    };
    for (const CueCase& c : cases) {
        TestArena a(c.options);
        c.action(a);
        // Goes through every cue and not just the listed ones, so an unwanted extra cue fails its
        // row too. The cast needs the Cue values to run from 0 to kCueCount - 1 without gaps.
        for (int i = 0; i < kCueCount; ++i) {
            const Cue cue = static_cast<Cue>(i);
            const auto it = c.expected.find(cue);
            EXPECT_EQ(a.runtime().sound().count(cue), it == c.expected.end() ? 0 : it->second)
                << c.name << ": " << Sound::name(cue);
        }
    }
}

TEST(SoundCues, TheClockTicksAsItShowsEachOfTheLastTenSeconds) {
    TestArena a(shortMatch());
    a.isolate({&a.human()});
    std::vector<std::string> shown;
    // The label is read at the moment the cue is asked for, which pins the order of the two: were
    // the tick to come before the label changed, the list would start with "0:10" and end with
    // "0:01".
    a.runtime().sound().onPlay = [&](Cue cue, const std::optional<Vec3>& at) {
        // The hook hears all cues, including the one for the win at the end, and those have no
        // place in the list.
        if (cue != Cue::ClockTick) return;
        EXPECT_FALSE(at) << "the clock is not in the world";
        shown.push_back(a.gm->timerLabel->text);
    };
    a.run(13);
    const std::vector<std::string> expected = {"0:09", "0:08", "0:07", "0:06", "0:05",
                                               "0:04", "0:03", "0:02", "0:01", "0:00"};
    EXPECT_EQ(shown, expected);
}

TEST(SoundCues, APunchSoundsWhereTheVictimIs) {
    TestArena a;
    a.isolate({&a.bot(1), &a.bot(2)});
    std::optional<Vec3> where;
    // Each cue overwrites `where`, so the check below holds only while the punch is the last thing
    // heard.
    a.runtime().sound().onPlay = [&](Cue, const std::optional<Vec3>& at) { where = at; };
    a.bot(2).node().setPosition({3, 0, -2});
    // No frame is run between the punch and the checks. The cue must therefore be asked for inside
    // punch() itself, while the victim still stands exactly where it was put.
    a.bot(1).punch(&a.bot(2).node());
    ASSERT_TRUE(where);
    EXPECT_EQ(*where, Vec3(3, 0, -2));
}

TEST(SoundCues, MusicFollowsTheMatch) {
    TestArena a(shortMatch());
    a.frames(1);
    EXPECT_EQ(a.runtime().sound().music(), Music::Menu) << "the menu";
    a.startMatch();
    EXPECT_EQ(a.runtime().sound().music(), Music::Match) << "the match";
    // Only 0.2 seconds past the twelve of the match, early enough to catch the silence before the
    // results bring the menu music back.
    a.run(12.2);
    EXPECT_EQ(a.runtime().sound().music(), Music::None) << "the end: the sting alone";
    a.run(2.5);
    EXPECT_EQ(a.runtime().sound().music(), Music::Menu) << "the results";
}

// A fresh settings file for each case, read as a relaunch would.
struct SoundSettingsFile : ::testing::Test {
    std::filesystem::path dir = arena_test::freshDir();
    // Built from `dir`, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::filesystem::path file = dir / "settings.json";
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before anything reads it.
    void write(const std::string& text) { std::ofstream(file) << text; }
};

TEST_F(SoundSettingsFile, ChoicesSurviveARelaunchBesideTheName) {
    {
        // The block ends this Settings before the next one is made, so the values below can only
        // have come from the file.
        Settings settings(file);
        settings.setString("username", "Zoë");
        // `music` is left alone on purpose of the check below, which expects its default to come
        // back as true.
        SoundSettings s;
        s.sound = false;
        s.soundVolume = 30;
        // Zero is a valid volume and must come back as 0, not be mistaken for a missing value.
        s.musicVolume = 0;
        s.vibration = false;
        s.save(settings);
    }
    Settings relaunched(file);
    const SoundSettings s = SoundSettings::load(relaunched);
    EXPECT_FALSE(s.sound);
    EXPECT_EQ(s.soundVolume, 30);
    EXPECT_TRUE(s.music);
    EXPECT_EQ(s.musicVolume, 0);
    EXPECT_FALSE(s.vibration);
    EXPECT_EQ(relaunched.getString("username"), "Zoë");
}

TEST_F(SoundSettingsFile, ABrokenValueIsReportedOnceAndTakenAsTheDefault) {
    struct Broken {
        const char* key;
        const char* value;
    };
    // Covers a word where a switch is expected, volumes above and below the range, and a number
    // with text after it, which must not be read as 5.
    for (const Broken b : {Broken{"sound", "loud"}, Broken{"soundVolume", "150"}, Broken{"musicVolume", "-1"},
                           Broken{"musicVolume", "5x"}, Broken{"music", ""}, Broken{"soundVolume", ""},
                           Broken{"vibration", "buzz"}}) {
        // Gives, for example, {"username": "Ann", "soundVolume": "150", "musicVolume2": "3"}. The
        // last key only resembles a real one: it must neither be taken for musicVolume nor add a
        // second line to the report.
        write(std::string("{\"username\": \"Ann\", \"") + b.key + "\": \"" + b.value +
              "\", \"musicVolume2\": \"3\"}");
        Settings settings(file);
        ::testing::internal::CaptureStderr();
        // The capture starts after Settings has read the file, so the one line counted below is
        // what load() prints.
        const SoundSettings s = SoundSettings::load(settings);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Compares all the settings at once, so one broken value must not disturb the others.
        EXPECT_EQ(s, SoundSettings{}) << b.key << "=" << b.value;
        EXPECT_NE(err.find(b.key), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(settings.getString("username"), "Ann") << "the file is kept";
        EXPECT_EQ(settings.getString(b.key), b.value) << "the value stays until the player changes it";
    }
}

// Written by hand as JSON: a whole-number volume is read as its text would
// be; anything else not text is reported once and taken as the default.
TEST_F(SoundSettingsFile, ValuesWrittenAsNumbersAreReadOrReported) {
    write(R"({"soundVolume": 35, "musicVolume": 0})");
    ::testing::internal::CaptureStderr();
    SoundSettings s = SoundSettings::load(Settings(file));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.soundVolume, 35);
    EXPECT_EQ(s.musicVolume, 0);
    struct Other {
        const char* key;
        const char* json;
    };
    // In turn: a number that is not whole, a whole one out of range, a JSON boolean and a number
    // for switches that are kept as text, and null.
    for (const Other o : {Other{"soundVolume", "50.5"}, Other{"musicVolume", "101"}, Other{"sound", "false"},
                          Other{"music", "0"}, Other{"soundVolume", "null"}}) {
        // The value goes in without quotes, giving {"sound": false}, where the test above writes
        // its values as text.
        write(std::string("{\"") + o.key + "\": " + o.json + "}");
        ::testing::internal::CaptureStderr();
        s = SoundSettings::load(Settings(file));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(s, SoundSettings{}) << o.key << "=" << o.json;
        EXPECT_NE(err.find(std::string("\"") + o.key + "\" is \"" + o.json + "\""), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST_F(SoundSettingsFile, SavingWritesOnlyWhatChanged) {
    Settings settings(file);
    // The first save must create the file even though all values are defaults; last_write_time
    // would throw without it.
    SoundSettings{}.save(settings);
    const auto before = std::filesystem::last_write_time(file);
    ::testing::internal::CaptureStderr();
    SoundSettings{}.save(settings);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // An unchanged time shows that the second save did not touch the file.
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
    SoundSettings quieter;
    quieter.musicVolume = 10;
    quieter.save(settings);
    // Read through a new Settings, so the value is known to be on disk and not just in memory.
    EXPECT_EQ(Settings(file).getString("musicVolume"), "10");
}

TEST(SoundBankFile, TheGamesBankMakesEverySoundAndLoopsWithoutASeam) {
    const SoundBank bank = SoundBank::load(std::filesystem::path(RINGOUT_SCENE_DIR) / "sounds.json");
    for (int i = 0; i < kCueCount; ++i)
        EXPECT_FALSE(bank.cue(static_cast<Cue>(i), 0).empty()) << Sound::name(static_cast<Cue>(i));
    // The second argument selects the arena, and arena 1 must have a knockout sound of its own.
    EXPECT_NE(bank.cue(Cue::Knockout, 1), bank.cue(Cue::Knockout, 0)) << "a splash over water";
    for (const Music m : {Music::Menu, Music::Match}) {
        const SoundClip& loop = bank.clips().at(bank.music(m));
        ASSERT_TRUE(loop.loop);
        const std::vector<std::int16_t>& s = loop.variants[0];
        // The jump from the last frame to the first is no bigger than the loop's own steps.
        int largest = 0;
        // Samples of two channels alternate, so i and i - 2 belong to the same channel. With 8
        // samples the steps are s[2]-s[0], s[4]-s[2] and s[6]-s[4], and the seam is s[0]-s[6]. The
        // subtraction is done in int, so even 32767 - (-32768) does not overflow.
        for (std::size_t i = 2; i < s.size(); i += 2)
            largest = std::max(largest, std::abs(s[i] - s[i - 2]));
        EXPECT_LE(std::abs(s[0] - s[s.size() - 2]), largest) << bank.music(m);
    }
    // The punch comes in pitches, so a flurry is not one repeated click.
    const SoundClip& punch = bank.clips().at(bank.cue(Cue::Punch, 0)[0]);
    // An ASSERT, as the next line indexes the variants and must not run without them.
    ASSERT_GT(punch.variants.size(), 2u);
    EXPECT_NE(punch.variants[0], punch.variants[1]);
}

TEST(SoundCues, TheSimulatorNeverOpensAudio) {
    const auto dir = arena_test::freshDir();
    // SDL's disk driver writes sound to a file instead of a device, so opening audio would leave
    // out.raw behind.
    const std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + (dir / "out.raw").string() + " " +
                                RINGOUT_BINARY + " sim --autoplay --seconds 8 > " + (dir / "log").string() +
                                " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.raw"));
    std::filesystem::remove_all(dir);
}

struct BadBank {
    const char* json;
    const char* message; // a piece of the error
};

class SoundBankErrors : public ::testing::TestWithParam<BadBank> {};

TEST_P(SoundBankErrors, NameThePathAndTheProblem) {
    const BadBank c = GetParam();
    try {
        SoundBank::parse(Json::parse(c.json), "sounds.json");
        // Reached only when parse() accepted the bank. A different exception type is not caught
        // here and fails the test as well.
        FAIL() << "accepted " << c.json;
    } catch (const SceneError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        // rfind with position 0 can match only at the start, so the error has to begin with the
        // name given to parse().
        EXPECT_EQ(std::string(e.what()).rfind("sounds.json: ", 0), 0u) << e.what();
    }
}

// Paths in the messages follow the JSON down, with list positions from 0: /sounds/a/layers/0/wave
// is the wave of the first layer of "a". Rows about cues, arenas or music carry a valid sound with
// one empty layer, so that parsing gets past the sounds to the part under test. In a loop that
// same empty layer is an error, because it has no notes.
INSTANTIATE_TEST_SUITE_P(
    Bank, SoundBankErrors,
    ::testing::Values(
        BadBank{"[]", "must be an object"}, BadBank{"{}", "/sounds: must be an object"},
        BadBank{R"({"sounds": {"a": {"layers": []}}})", "/sounds/a/layers: needs at least one layer"},
        BadBank{R"({"sounds": {"a": {"layers": [{"wave": "sinx"}]}}})", "/sounds/a/layers/0/wave"},
        BadBank{R"({"sounds": {"a": {"layers": [{"wave": 3}]}}})", "/sounds/a/layers/0/wave"},
        BadBank{R"({"sounds": {"a": {"layers": [{"length": 0}]}}})",
                "/sounds/a/layers/0/length: must be from"},
        BadBank{R"({"sounds": {"a": {"layers": [{"freq": [100]}]}}})", "/sounds/a/layers/0/freq"},
        BadBank{R"({"sounds": {"a": {"layers": [{"freq": "high"}]}}})",
                "/sounds/a/layers/0/freq: must be a number"},
        BadBank{R"({"sounds": {"a": {"layers": [{"notes": "C4"}]}}})", "notes belong to a sound with a loop"},
        BadBank{R"({"sounds": {"a": {"loop": {}, "layers": [{"notes": "C4 H9"}]}}})", "\"H9\" is not a note"},
        BadBank{R"({"sounds": {"a": {"loop": {}, "layers": [{}]}}})", "a layer of a loop needs its notes"},
        BadBank{R"({"sounds": {"a": {"loop": {"bpm": 0}, "layers": [{"notes": "x"}]}}})",
                "/sounds/a/loop/bpm"},
        BadBank{R"({"sounds": {"a": {"layers": [{}]}}, "cues": {"kick": "a"}})", "/cues/kick: is not a cue"},
        BadBank{R"({"sounds": {"a": {"layers": [{}]}}, "cues": {"punch": "b"}})",
                "names \"b\", which is not"},
        BadBank{R"({"sounds": {"a": {"layers": [{}]}}, "arenas": {"x": {}}})", "/arenas/x: must be keyed"},
        BadBank{R"({"sounds": {"a": {"layers": [{}]}}, "music": {"menu": "a"}})",
                "must name a sound with a loop"},
        BadBank{R"({"sounds": {"a": {"layers": [{}]}}, "music": {"intro": "a"}})", "/music/intro"},
        BadBank{R"({"sounds": {"a": {"voices": 0, "layers": [{}]}}})", "/sounds/a/voices"}));

} // namespace
