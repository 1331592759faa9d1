#include "platform/audio/MixerSound.h"

#include "platform/SceneFile.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

constexpr int kChannels = 24; // channel 0 plays the music
constexpr int kMusic = 0;
constexpr int kBufferFrames = 512;
// Channels mix at half volume and the limiter makes that up, so a crowd of
// sounds bends softly instead of clipping.
constexpr int kFullVolume = MIX_MAX_VOLUME / 2;
constexpr float kMakeUp = 2.0f;
// The distance at which a sound plays at full volume: about the camera's
// distance to the platform.
constexpr float kReferenceDistance = 20.0f;

float softClip(float x) {
    constexpr float knee = 0.6f, room = 0.38f;
    const float a = std::fabs(x);
    if (a <= knee) return x;
    return std::copysign(knee + room * std::tanh((a - knee) / room), x);
}

// Audio libraries under SDL (ALSA's among them) print their own lines while
// SDL looks for a device; the game says it once, in its own words.
class QuietStderr {
  public:
    QuietStderr() {
#if defined(__unix__) || defined(__APPLE__)
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
        if (null >= 0) ::close(null);
#endif
    }
    ~QuietStderr() {
#if defined(__unix__) || defined(__APPLE__)
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
#endif
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

int percentOf(int volume, int percent) {
    return std::clamp(volume * percent / 100, 0, MIX_MAX_VOLUME);
}

} // namespace

MixerSound::MixerSound(Sound& sound, const std::filesystem::path& bankFile, const SoundSettings& settings)
    : sound_(sound), settings_(settings), applied_(settings) {
    try {
        bank_ = SoundBank::load(bankFile);
    } catch (const SceneError& e) {
        std::cerr << "ringout: " << e.what() << "; playing without sound\n";
        return;
    }
    openDevice(false);
#ifndef __EMSCRIPTEN__
    // Only a page tries the device again (at a gesture); here the samples would never play.
    if (!open_) bank_.reset();
#endif
}

MixerSound::~MixerSound() {
    sound_.onPlay = nullptr;
    sound_.onMusic = nullptr;
    if (!open_) return;
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    advanced_.notify_all();
    Mix_HookMusic(nullptr, nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    for (auto& variants : chunks_)
        for (Mix_Chunk* c : variants)
            Mix_FreeChunk(c);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MixerSound::openDevice(bool quiet) {
    std::string problem;
    {
        const QuietStderr silence;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            problem = SDL_GetError();
        } else if (Mix_OpenAudioDevice(bank_->sampleRate(), AUDIO_S16SYS, 2, kBufferFrames, nullptr, 0) !=
                   0) {
            problem = Mix_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    if (!problem.empty()) {
        if (!quiet) std::cerr << "ringout: no audio device (" << problem << "); playing without sound\n";
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    lockstep_ = driver && std::string(driver) == "disk";

    Mix_AllocateChannels(kChannels);
    Mix_ReserveChannels(1);
    channels_.assign(kChannels, Voice{});
    for (const auto& [name, clip] : bank_->clips()) {
        names_.push_back(name);
        voices_.push_back(clip.voices);
        std::vector<Mix_Chunk*> variants;
        for (const auto& samples : clip.variants) {
            // The bank keeps the samples; the chunk only points at them.
            auto* data = reinterpret_cast<Uint8*>(const_cast<std::int16_t*>(samples.data()));
            variants.push_back(
                Mix_QuickLoad_RAW(data, static_cast<Uint32>(samples.size() * sizeof(std::int16_t))));
        }
        chunks_.push_back(std::move(variants));
    }
    Mix_Volume(kMusic, percentOf(kFullVolume, applied_.musicVolume));
    music_ = sound_.music();
    refreshMusic();
    open_ = true;
    sound_.onPlay = [this](Cue cue, const std::optional<Vec3>& at) { queue(cue, at); };
    sound_.onMusic = [this](Music music) {
        Command c;
        c.kind = Command::SetMusic;
        c.music = music;
        push(c);
    };
    Mix_SetPostMix(&MixerSound::postMix, this);
    Mix_HookMusic(&MixerSound::hook, this);
    return true;
}

void MixerSound::resume() {
#ifdef __EMSCRIPTEN__
    // SDL's audio context in a page starts suspended until the player touches it.
    // clang-format off
    EM_ASM({
        const sdl = Module['SDL2'];
        if (sdl && sdl.audioContext && sdl.audioContext.state === 'suspended') sdl.audioContext.resume();
    });
    // clang-format on
#endif
    if (!open_ && bank_) openDevice(true);
}

void MixerSound::push(Command command) {
    const std::lock_guard lock(mutex_);
    command.at = gameSeconds_;
    pending_.push_back(command);
}

void MixerSound::setSettings(const SoundSettings& settings) {
    settings_ = settings;
    Command c;
    c.kind = Command::SetSettings;
    c.settings = settings;
    push(c);
}

void MixerSound::setPaused(bool paused) {
    paused_ = paused;
    Command c;
    c.kind = Command::SetPaused;
    c.paused = paused;
    push(c);
}

void MixerSound::advance(double seconds) {
    {
        const std::lock_guard lock(mutex_);
        gameSeconds_ += seconds;
    }
    advanced_.notify_all();
}

double MixerSound::mixedSeconds() const {
    return bank_ ? static_cast<double>(mixedFrames_.load()) / bank_->sampleRate() : 0;
}

double MixerSound::mixMsPerSecond() const {
    const std::uint64_t frames = mixedFrames_.load();
    if (frames == 0 || !bank_) return 0;
    return mixSeconds_.load() * 1000.0 / (static_cast<double>(frames) / bank_->sampleRate());
}

// Game thread: a cue becomes one request per sound it starts.
void MixerSound::queue(Cue cue, const std::optional<Vec3>& at) {
    std::uint8_t left = 255, right = 255;
    float gain = 1;
    if (at) {
        const Listener& l = listener_;
        const Vec3 v = *at - l.position;
        const float z = dot(v, l.forward), x = dot(v, l.right), y = dot(v, l.up);
        // Screen position, -1..1 across the picture; behind the camera counts as far off to the side.
        const float sx = z > 0.1f ? x / (z * l.tanHalfFov * l.aspect) : (x < 0 ? -2.0f : 2.0f);
        const float sy = z > 0.1f ? y / (z * l.tanHalfFov) : 2.0f;
        const float pan = std::clamp(sx, -1.0f, 1.0f) * 0.8f;
        left = static_cast<std::uint8_t>(255 * std::min(1.0f, 1 - pan));
        right = static_cast<std::uint8_t>(255 * std::min(1.0f, 1 + pan));
        const float offScreen = std::max(0.0f, std::max(std::fabs(sx), std::fabs(sy)) - 1);
        gain =
            std::clamp(kReferenceDistance / std::max(v.length(), 0.001f), 0.3f, 1.0f) / (1 + 2 * offScreen);
    }
    // While paused only the menu's own presses sound.
    if (!settings_.sound || settings_.soundVolume == 0 || (paused_ && cue != Cue::Button)) return;
    const int volume =
        std::max(1, static_cast<int>(std::lround(percentOf(kFullVolume, settings_.soundVolume) * gain)));
    for (const std::string& name : bank_->cue(cue, arena_)) {
        const int index = static_cast<int>(std::find(names_.begin(), names_.end(), name) - names_.begin());
        const std::vector<Mix_Chunk*>& variants = chunks_[index];
        variantSeed_ = variantSeed_ * 1664525u + 1013904223u;
        Command c;
        c.play = {index, variants[(variantSeed_ >> 16) % variants.size()], left, right, volume};
        push(c);
    }
}

// Mixer thread from here on.

// One voice for the request, within its sound's limit; the oldest gives way.
void MixerSound::start(const Request& r) {
    int channel = -1, mine = 0, oldestMine = -1, oldest = -1;
    for (int c = 1; c < kChannels; ++c) {
        if (!Mix_Playing(c)) {
            if (channel < 0) channel = c;
            continue;
        }
        if (oldest < 0 || channels_[c].started < channels_[oldest].started) oldest = c;
        if (channels_[c].sound == r.sound) {
            ++mine;
            if (oldestMine < 0 || channels_[c].started < channels_[oldestMine].started) oldestMine = c;
        }
    }
    if (mine >= voices_[r.sound]) channel = oldestMine;
    if (channel < 0) channel = oldest;
    Mix_HaltChannel(channel);
    Mix_SetPanning(channel, r.left, r.right);
    Mix_Volume(channel, r.volume);
    Mix_PlayChannel(channel, r.chunk, 0);
    channels_[channel] = {r.sound, ++started_};
}

void MixerSound::refreshMusic() {
    const Music wanted = applied_.music ? music_ : Music::None;
    if (wanted == playingMusic_) return;
    playingMusic_ = wanted;
    Mix_HaltChannel(kMusic);
    const std::string& name = bank_->music(wanted);
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (name.empty() || it == names_.end()) return;
    Mix_FadeInChannel(kMusic, chunks_[it - names_.begin()][0], -1, 400);
}

void MixerSound::apply(const Command& c) {
    switch (c.kind) {
    case Command::Play:
        if (applied_.sound) start(c.play);
        break;
    case Command::SetMusic:
        music_ = c.music;
        refreshMusic();
        break;
    case Command::SetSettings:
        if (!c.settings.sound && applied_.sound)
            for (int ch = 1; ch < kChannels; ++ch)
                Mix_HaltChannel(ch);
        if (c.settings.musicVolume != applied_.musicVolume)
            Mix_Volume(kMusic, percentOf(kFullVolume, c.settings.musicVolume));
        applied_ = c.settings;
        refreshMusic();
        break;
    case Command::SetPaused:
        if (c.paused)
            Mix_Pause(-1);
        else
            Mix_Resume(-1);
        break;
    }
}

// Runs first in every mixer buffer, before the channels are mixed. Into a
// file it waits for the game to reach the buffer's end and takes only what
// the game asked for before then.
void MixerSound::hook(void* self, std::uint8_t*, int len) {
    auto& m = *static_cast<MixerSound*>(self);
    std::vector<Command> due;
    {
        std::unique_lock lock(m.mutex_);
        const double until =
            static_cast<double>(m.mixedFrames_.load() + static_cast<std::uint64_t>(len / 4)) /
            m.bank_->sampleRate();
        if (m.lockstep_) m.advanced_.wait(lock, [&] { return m.closing_ || m.gameSeconds_ >= until; });
        const auto end = m.lockstep_ && !m.closing_
                             ? std::find_if(m.pending_.begin(), m.pending_.end(),
                                            [&](const Command& c) { return c.at >= until; })
                             : m.pending_.end();
        due.assign(m.pending_.begin(), end);
        m.pending_.erase(m.pending_.begin(), end);
    }
    m.hookStarted_ = std::chrono::steady_clock::now();
    for (const Command& c : due)
        m.apply(c);
}

// The last step of every buffer: the make-up gain and a soft knee, so nothing clips.
void MixerSound::postMix(void* self, std::uint8_t* stream, int len) {
    auto& m = *static_cast<MixerSound*>(self);
    auto* samples = reinterpret_cast<std::int16_t*>(stream);
    const int n = len / 2;
    for (int i = 0; i < n; ++i)
        samples[i] = static_cast<std::int16_t>(
            std::lround(softClip(static_cast<float>(samples[i]) * (kMakeUp / 32768.0f)) * 32767.0f));
    m.mixSeconds_ = m.mixSeconds_.load() +
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - m.hookStarted_).count();
    m.mixedFrames_ += static_cast<std::uint64_t>(len / 4);
}
