// Sound: the start-up cost of making the bank's sounds, and the mixer's time
// per displayed frame with sixteen effects playing (into SDL's disk driver,
// written to /dev/null as fast as it mixes).
#include "platform/Sound.h"
#include "platform/audio/MixerSound.h"
#include "platform/audio/SoundBank.h"

#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

const std::filesystem::path kBank = std::filesystem::path(RINGOUT_SCENE_DIR) / "sounds.json";

void BM_MakeTheSounds(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(SoundBank::load(kBank));
    state.SetLabel("start-up time added");
}
BENCHMARK(BM_MakeTheSounds)->Unit(benchmark::kMillisecond);

void intoNothing() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
}

// The window's whole start-up share: the sounds made, the device opened and
// the chunks loaded (and, outside the figure's purpose, closed again).
void BM_StartTheMixer(benchmark::State& state) {
    intoNothing();
    Sound sound;
    for (auto _ : state) {
        const MixerSound mixer(sound, kBank, SoundSettings{});
        benchmark::DoNotOptimize(mixer.playing());
    }
}
BENCHMARK(BM_StartTheMixer)->Unit(benchmark::kMillisecond);

void BM_MixSixteenEffects(benchmark::State& state) {
    intoNothing();
    Sound sound;
    SoundSettings settings;
    settings.music = false;
    MixerSound mixer(sound, kBank, settings);
    if (!mixer.playing()) {
        state.SkipWithError("no audio device");
        return;
    }
    // Sixteen voices: three punches, three knockouts (a whoosh and a landing
    // each), two fuses, two blasts, two hits, the win sting.
    const Cue cues[] = {Cue::Punch,    Cue::Punch, Cue::Punch, Cue::Knockout, Cue::Knockout,
                        Cue::Knockout, Cue::Fuse,  Cue::Fuse,  Cue::Explode,  Cue::Explode,
                        Cue::Stun,     Cue::Stun,  Cue::Won};
    double t = 0, voices = 0;
    for (auto _ : state) {
        for (const Cue c : cues)
            sound.play(
                c, Vec3{static_cast<float>(std::rand() % 16 - 8), 0, static_cast<float>(std::rand() % 16)});
        t += 0.1;
        mixer.advance(0.1);
        while (mixer.mixedSeconds() < t - 0.02)
            std::this_thread::yield();
        voices += Mix_Playing(-1);
    }
    state.counters["voices"] = voices / static_cast<double>(state.iterations());
    state.counters["mix_ms_per_16.7ms"] = mixer.mixMsPerSecond() / 60;
}
BENCHMARK(BM_MixSixteenEffects)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
