/*
 * Turns a JSON bank into 16-bit stereo clips, plus the tables that lead from cues and pieces of
 * music to clip names. load reads the text and hands the parsed document to parse, which works in
 * a fixed order: the sample rate, then the sounds, then the cues, arenas and music, which are
 * checked against the finished clips. Each sound has its layers read and its memory and work held
 * to the limits before it is rendered, note by note, into one float buffer per variant. Reader
 * carries the file name, so a problem deep in a layer still surfaces as a complete SceneError.
 */
#include "platform/audio/SoundBank.h"

#include "platform/InputFile.h"
#include "platform/SceneFile.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numbers>
#include <sstream>

namespace {

using nlohmann::json;

// Bounds on what a bank makes. The shipped bank makes about 5 MB of samples.
constexpr double kBytesPerFrame = 4; // 16-bit stereo
// Counts all variants of a sound together: at 44100 Hz it is 4194304 frames, about 95 seconds for
// one variant or just under 6 for sixteen.
constexpr double kMaxSoundBytes = 16.0 * 1024 * 1024;
constexpr double kMaxBankBytes = 48.0 * 1024 * 1024;
// Memory alone does not bound the time taken. A loop of 256 steps at 300 bpm and 8 steps a beat
// lasts 6.4 seconds, about 1.1 MB at 44100 Hz, yet 30-second notes on every step would compute
// some 339 million samples.
constexpr double kMaxBankWork = 75e6; // samples computed, notes wrapping round a loop included

// Divides by 1024 * 1024, the unit the limits are written in, so the limit for a sound prints as
// 16.0 MB.
std::string megabytes(double bytes) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(1) << bytes / (1024 * 1024) << " MB";
    return s.str();
}

std::string millions(double samples) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(1) << samples / 1e6 << " million samples";
    return s.str();
}

enum class Wave { Sine, Square, Triangle, Saw, Noise };

// One voice: an oscillator or noise, its envelope, sweep and filters.
struct Layer {
    // Wave, frequency, low-pass and repeats keep these defaults when their keys are absent. The
    // start, length, envelope, gain and high-pass are overwritten by readLayer with fallbacks of
    // its own, so a new default for those must be set there too.
    Wave wave = Wave::Sine;
    float from = 440, to = 440; // Hz, swept exponentially over the length
    float start = 0, length = 0.1f;
    // The decay begins once the attack is over: one time constant later the level is 1/e, about
    // 0.37.
    float attack = 0.002f, decay = 0; // decay: time constant in seconds, 0 holds
    float gain = 1;
    float lowFrom = 0, lowTo = 0; // low-pass cut-off in Hz, 0 for none
    float highpass = 0;
    // Gaps run from the start of one repeat to the start of the next, so repeats overlap when a
    // gap is shorter than the length.
    int count = 1; // repeats, their gaps going from firstGap to lastGap
    float firstGap = 0, lastGap = 0;
    // Holds one entry per step of the loop, which render indexes directly; it stays empty for a
    // sound without a loop.
    std::vector<float> notes; // loops: a pitch factor per step, 0 a rest
};

// Reads one bank; every problem names its JSON path.
class Reader {
  public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    // Callers rely on this not returning: the code after a failed check goes straight on to use
    // the value that was checked.
    [[noreturn]] void fail(const std::string& path, const std::string& problem) const {
        throw SceneError(file_, path, problem);
    }
    // The fallback is returned without a range check. A caller that wants a whole number casts the
    // result, which drops any fraction: a count of 2.9 becomes 2.
    float number(const json& o, const std::string& key, const std::string& path, float fallback, float min,
                 float max) const {
        const auto it = o.find(key);
        if (it == o.end()) return fallback;
        if (!it->is_number()) fail(path + "/" + key, "must be a number");
        const double v = it->get<double>();
        // Written as a negated "in range" test so that a NaN, which fails both comparisons, is
        // refused as well.
        if (!(v >= min && v <= max)) fail(path + "/" + key, "must be from " + trim(min) + " to " + trim(max));
        return static_cast<float>(v);
    }
    // A number, or [from, to] for a sweep.
    void range(const json& o, const std::string& key, const std::string& path, float& from, float& to,
               float min, float max) const {
        // An absent key leaves both ends as the caller set them, which is how a layer without a
        // low-pass keeps its zeros.
        const auto it = o.find(key);
        if (it == o.end()) return;
        if (it->is_array() && it->size() == 2) {
            // Wrapping the two entries in an object lets number check each one and name it, as in
            // /freq/from. Both keys are present, so the fallback of 0 is not used.
            const json pair{{"from", (*it)[0]}, {"to", (*it)[1]}};
            from = number(pair, "from", path + "/" + key, 0, min, max);
            to = number(pair, "to", path + "/" + key, 0, min, max);
            return;
        }
        // Equal ends make the sweep factor in renderNote exactly 1, a steady pitch. An array that
        // doesn't have two entries also lands here and is refused as not a number.
        from = to = number(o, key, path, 0, min, max);
    }
    // Stream formatting drops trailing zeros, so a limit reads "20" and not "20.000000" in a
    // message.
    static std::string trim(float v) {
        std::ostringstream s;
        s << v;
        return s.str();
    }

  private:
    std::string file_;
};

// "C4", "F#3", "Bb2" as semitones from A4; "x" plays the layer's own pitch.
std::optional<float> noteFactor(const std::string& token, float base) {
    if (token == "x") return 1.0f;
    // Octave numbers change at C, so A and B lie 9 and 11 semitones above the C of their own
    // octave.
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G from C
    if (token.size() < 2 || token[0] < 'A' || token[0] > 'G') return std::nullopt;
    int semis = kSemitone[token[0] - 'A'];
    std::size_t i = 1;
    if (token[i] == '#')
        ++semis, ++i;
    else if (token[i] == 'b')
        --semis, ++i;
    // After the optional accidental exactly one digit must remain. The length is tested first, so
    // "F#" is refused before the character past its end is looked at.
    if (i + 1 != token.size() || token[i] < '0' || token[i] > '8') return std::nullopt;
    const int octave = token[i] - '0';
    // Counted from A4. F#3 has 6 semitones above C: 6 - 9 - 12 = -15, and 440 * 2^(-15/12) is
    // about 185 Hz.
    const float hz = 440.0f * std::pow(2.0f, static_cast<float>(semis - 9 + (octave - 4) * 12) / 12.0f);
    // A ratio rather than a frequency, so renderNote can scale the whole sweep by it; the note
    // names the pitch the sweep starts from.
    return hz / base;
}

// A steps value of 0 means the sound has no loop. It decides whether notes are required or
// refused, so parse must have read the loop first.
Layer readLayer(const Reader& r, const json& o, const std::string& path, int steps) {
    if (!o.is_object()) r.fail(path, "must be an object");
    Layer l;
    static const std::map<std::string, Wave> kWaves{{"sine", Wave::Sine},
                                                    {"square", Wave::Square},
                                                    {"triangle", Wave::Triangle},
                                                    {"saw", Wave::Saw},
                                                    {"noise", Wave::Noise}};
    if (const auto it = o.find("wave"); it != o.end()) {
        if (!it->is_string() || !kWaves.count(it->get<std::string>()))
            r.fail(path + "/wave", "must be sine, square, triangle, saw or noise");
        l.wave = kWaves.at(it->get<std::string>());
    }
    // The lower bound of 20 keeps the start frequency off zero, which both noteFactor and the
    // sweep in renderNote divide by.
    r.range(o, "freq", path, l.from, l.to, 20, 20000);
    l.start = r.number(o, "start", path, 0, 0, 30);
    l.length = r.number(o, "length", path, 0.1f, 0.001f, 30);
    l.attack = r.number(o, "attack", path, 0.002f, 0, 30);
    l.decay = r.number(o, "decay", path, 0, 0, 30);
    l.gain = r.number(o, "gain", path, 1, 0, 4);
    r.range(o, "lowpass", path, l.lowFrom, l.lowTo, 20, 20000);
    l.highpass = r.number(o, "highpass", path, 0, 0, 20000);
    if (const auto it = o.find("repeat"); it != o.end()) {
        if (!it->is_object()) r.fail(path + "/repeat", "must be an object: count, firstGap, lastGap");
        l.count = static_cast<int>(r.number(*it, "count", path + "/repeat", 1, 1, 64));
        l.firstGap = r.number(*it, "firstGap", path + "/repeat", 0.1f, 0.001f, 10);
        // Falls back to the firstGap just read, so giving that alone spaces the repeats evenly.
        l.lastGap = r.number(*it, "lastGap", path + "/repeat", l.firstGap, 0.001f, 10);
    }
    if (const auto it = o.find("notes"); it != o.end()) {
        if (steps == 0) r.fail(path + "/notes", "notes belong to a sound with a loop");
        if (!it->is_string()) r.fail(path + "/notes", "must be a string of notes (C4, F#3, x) and rests (.)");
        std::istringstream in(it->get<std::string>());
        std::vector<float> pattern;
        for (std::string token; in >> token;) {
            if (token == ".") {
                pattern.push_back(0);
                continue;
            }
            // Relative to the start frequency, so "freq" has to be read before the notes.
            const auto factor = noteFactor(token, l.from);
            if (!factor)
                r.fail(path + "/notes", "\"" + token + "\" is not a note (C4, F#3, Bb2, x) or a rest (.)");
            pattern.push_back(*factor);
        }
        // A string of nothing but spaces yields no tokens, and the modulo below would then divide
        // by zero.
        if (pattern.empty()) r.fail(path + "/notes", "needs at least one note or rest");
        // Repeats the pattern until the steps are filled, or cuts it short. With 3 tokens and 16
        // steps the last step, 15, plays token 0; with 20 tokens the last four go unheard.
        for (int s = 0; s < steps; ++s)
            l.notes.push_back(pattern[s % pattern.size()]);
    } else if (steps > 0) {
        r.fail(path, "a layer of a loop needs its notes");
    }
    return l;
}

// A xorshift generator scaled to -1..1. Its state must not be zero, because shifts and xors of
// zero give zero for good.
struct Noise {
    std::uint32_t state;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

// Adds one note of a layer into `out` from sample `at`, wrapping round when `wrap`.
// Sweeps and the decay advance by a constant factor a sample.
void renderNote(const Layer& l, float pitch, std::size_t at, bool wrap, int rate, std::uint32_t seed,
                std::vector<float>& out) {
    // renderedSamples repeats this very expression, so the work limit counts the samples computed
    // here; change the two together.
    const std::size_t n = static_cast<std::size_t>(l.length * static_cast<float>(rate));
    const double dt = 1.0 / rate;
    // The last 5 ms fade to silence so that a note still sounding doesn't end in a click. Notes
    // under 10 ms fade over their second half.
    const double fade = std::min(0.005, l.length * 0.5);
    // The n-th root of the ratio, applied n times, covers the whole sweep: 880 to 440 Hz over
    // 44100 samples multiplies by about 0.999984 each time.
    const auto perSample = [&](float from, float to) {
        return std::pow(double(to) / from, 1.0 / std::max<std::size_t>(n, 1));
    };
    // The share of the remaining distance a one-pole filter covers in one sample. It lies between
    // 0 and 1 for any cut-off, so the filter can't run away; 1000 Hz at a rate of 44100 gives
    // about 0.133.
    const auto alpha = [&](double hz) {
        return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * hz * dt));
    };
    // Setting the lowest bit keeps the generator's state off zero whatever the seed.
    Noise noise{seed | 1u};
    // The low-pass cut-off moves with the pitch, so a higher note keeps its tone colour; the
    // high-pass stays where the bank put it.
    double hz = double(l.from) * pitch, cut = double(l.lowFrom) * pitch, decay = 1;
    const double hzStep = perSample(l.from, l.to),
                 cutStep = l.lowFrom > 0 ? perSample(l.lowFrom, l.lowTo) : 1;
    const double decayStep = l.decay > 0 ? std::exp(-dt / l.decay) : 1;
    const float high = l.highpass > 0 ? alpha(l.highpass) : 0;
    float lowAlpha = l.lowFrom > 0 ? alpha(cut) : 0;
    double phase = 0;
    float lowState = 0, highState = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * dt;
        float x = 0;
        switch (l.wave) {
        case Wave::Sine:
            x = static_cast<float>(std::sin(2.0 * std::numbers::pi * phase));
            break;
        case Wave::Square:
            x = phase < 0.5 ? 1.0f : -1.0f;
            break;
        case Wave::Triangle:
            x = static_cast<float>(4.0 * std::fabs(phase - 0.5) - 1.0);
            break;
        case Wave::Saw:
            x = static_cast<float>(2.0 * phase - 1.0);
            break;
        case Wave::Noise:
            x = noise.next();
            break;
        }
        phase += hz * dt;
        // Keeps the phase in 0 to 1, the range the wave shapes above are written for, even when a
        // step covers more than one cycle.
        phase -= std::floor(phase);
        hz *= hzStep;
        if (l.lowFrom > 0) {
            // The exponential is costly, so a swept filter renews its coefficient only on every
            // 32nd sample, while the cut-off itself moves on each sample and stays true to the
            // sweep.
            if (cutStep != 1 && i % 32 == 0) lowAlpha = alpha(cut);
            cut *= cutStep;
            lowState += lowAlpha * (x - lowState);
            x = lowState;
        }
        if (l.highpass > 0) {
            // The high-pass is a second low-pass whose result is taken away from the signal.
            highState += high * (x - highState);
            x -= highState;
        }
        double env = 1;
        // An attack of 0 skips this branch, and with it the division. The decay factor is left
        // alone until the ramp ends, so each note decays from full level.
        if (t < l.attack) {
            env = t / l.attack;
        } else {
            env = decay;
            decay *= decayStep;
        }
        if (l.length - t < fade) env *= (l.length - t) / fade;
        std::size_t k = at + i;
        // A tail running past the end lands at the start of the loop, more than once if the note
        // is long enough. A loop is never empty: the shortest, one step at 300 bpm and 8 steps a
        // beat, has 200 frames at 8000 Hz.
        if (wrap) k %= out.size();
        // Adds, so notes and layers mix. The sum may pass 1 here, as render clamps it at the end;
        // without wrapping, samples beyond the buffer are dropped.
        if (k < out.size()) out[k] += x * static_cast<float>(env) * l.gain;
    }
}

// The time from a layer's repeat k to repeat k + 1.
float gap(const Layer& l, int k) {
    // A layer has count - 1 gaps, so the last has k = count - 2. Four repeats going from 0.1 to
    // 0.3 are 0.1, 0.2 and 0.3 apart. Two repeats have a single gap, which would divide by zero.
    return l.count > 2 ? l.firstGap + (l.lastGap - l.firstGap) * k / (l.count - 2) : l.firstGap;
}

// The frames of one variant of a sound.
std::size_t clipFrames(const std::vector<Layer>& layers, float loopSeconds, int rate) {
    // A loop's size comes from its tempo alone, since its notes wrap. parse measures with this
    // same function, so the size it checks is the size render allocates.
    if (loopSeconds > 0) return static_cast<std::size_t>(std::lround(loopSeconds * static_cast<float>(rate)));
    std::size_t frames = 0;
    for (const Layer& l : layers) {
        float gaps = 0;
        for (int k = 0; k + 1 < l.count; ++k)
            gaps += gap(l, k);
        // The layer that ends last sets the size. The extra frame makes up for the fraction the
        // cast drops.
        frames = std::max(frames, static_cast<std::size_t>((l.start + gaps + l.length) * rate) + 1);
    }
    return frames;
}

// The samples renderNote computes for one variant of a sound: its notes' lengths,
// which in a loop may each wrap round it many times.
double renderedSamples(const std::vector<Layer>& layers, int steps, int rate) {
    double samples = 0;
    for (const Layer& l : layers) {
        // Rests are left out because render skips them. Four half-second notes among 16 steps at
        // 44100 Hz count as 4 * 22050 = 88200 samples.
        const double notes = steps > 0 ? static_cast<double>(std::count_if(l.notes.begin(), l.notes.end(),
                                                                           [](float f) { return f > 0; }))
                                       : l.count;
        samples += notes * static_cast<double>(static_cast<std::size_t>(l.length * static_cast<float>(rate)));
    }
    return samples;
}

// Mixes the layers of each variant in floating point, then applies the sound's gain once to the
// sum. It checks no sizes itself and relies on parse having done so.
SoundClip render(const std::vector<Layer>& layers, float gain, int variants, float spread, int voices,
                 float loopSeconds, int steps, int rate, std::uint32_t seed) {
    const bool loop = loopSeconds > 0;
    const std::size_t frames = clipFrames(layers, loopSeconds, rate);
    SoundClip clip;
    clip.voices = voices;
    clip.loop = loop;
    for (int v = 0; v < variants; ++v) {
        // Spreads the variants evenly around 1: three with a spread of 0.2 play at 0.9, 1.0 and
        // 1.1. A single variant is kept apart, as it would divide by zero.
        const float pitch = variants > 1 ? 1.0f - spread / 2 + spread * v / (variants - 1) : 1.0f;
        std::vector<float> mono(frames, 0.0f);
        std::uint32_t noiseSeed = seed + 7919u * static_cast<std::uint32_t>(v);
        for (const Layer& l : layers) {
            if (loop) {
                // In a loop the steps alone set the times; a layer's start and repeats count only
                // in the branch below. Each start is worked out from the step number, so rounding
                // doesn't build up along the loop.
                const float step = loopSeconds / static_cast<float>(steps);
                for (int s = 0; s < steps; ++s)
                    if (l.notes[s] > 0)
                        renderNote(l, pitch * l.notes[s], static_cast<std::size_t>(s * step * rate), true,
                                   rate, noiseSeed += 104729u, mono);
                continue;
            }
            float t = l.start;
            for (int k = 0; k < l.count; ++k) {
                renderNote(l, pitch, static_cast<std::size_t>(t * rate), false, rate, noiseSeed += 104729u,
                           mono);
                t += gap(l, k);
            }
        }
        std::vector<std::int16_t> stereo(frames * 2);
        // Both channels get the same sample. Clamping comes before the conversion because a loud
        // mix could exceed what 16 bits hold.
        for (std::size_t i = 0; i < frames; ++i)
            stereo[2 * i] = stereo[2 * i + 1] =
                static_cast<std::int16_t>(std::lround(std::clamp(mono[i] * gain, -1.0f, 1.0f) * 32767.0f));
        clip.variants.push_back(std::move(stereo));
    }
    return clip;
}

// Every name must already be a rendered clip. An empty list is accepted, and for an arena it
// silences a cue, since SoundBank::cue then finds the arena's entry and doesn't go on to the
// default.
std::vector<std::string> soundList(const Reader& r, const json& v, const std::string& path,
                                   const std::map<std::string, SoundClip>& clips) {
    std::vector<std::string> names;
    if (v.is_string()) {
        names.push_back(v.get<std::string>());
    } else if (v.is_array()) {
        for (const json& n : v) {
            if (!n.is_string()) r.fail(path, "must be a sound's name or a list of them");
            names.push_back(n.get<std::string>());
        }
    } else {
        r.fail(path, "must be a sound's name or a list of them");
    }
    for (const std::string& n : names)
        if (!clips.count(n)) r.fail(path, "names \"" + n + "\", which is not in /sounds");
    return names;
}

std::map<int, std::vector<std::string>> readCues(const Reader& r, const json& o, const std::string& path,
                                                 const std::map<std::string, SoundClip>& clips) {
    if (!o.is_object()) r.fail(path, "must be an object of cue names and sounds");
    std::map<int, std::vector<std::string>> cues;
    for (const auto& [name, value] : o.items()) {
        const auto cue = Sound::cueNamed(name);
        if (!cue) r.fail(path + "/" + name, "is not a cue (punch, knockout, zoneScore, button, ...)");
        cues[static_cast<int>(*cue)] = soundList(r, value, path + "/" + name, clips);
    }
    return cues;
}

} // namespace

// Failures to read or parse the text have no place in the document yet, so they are thrown with an
// empty JSON path.
SoundBank SoundBank::load(const std::filesystem::path& file) {
    std::string problem;
    const auto text = readInputFile(file, 1024 * 1024, problem);
    if (!text) throw SceneError(file.string(), "", problem);
    const auto doc = parseInputJson(*text, problem);
    if (!doc) throw SceneError(file.string(), "", problem);
    return parse(*doc, file.string());
}

SoundBank SoundBank::parse(const json& doc, const std::string& file) {
    const Reader r(file);
    if (!doc.is_object()) r.fail("", "must be an object with sounds, cues and music");
    SoundBank bank;
    // Read before any sound, because the size, work and rendering of each one depend on it.
    bank.sampleRate_ = static_cast<int>(r.number(doc, "sampleRate", "", 44100, 8000, 96000));

    const auto sounds = doc.find("sounds");
    if (sounds == doc.end() || !sounds->is_object()) r.fail("/sounds", "must be an object of named sounds");
    // Goes up by one per sound in the order of the names, so the same bank makes the same noise on
    // each run. Adding a sound may change the noise of those after it.
    std::uint32_t seed = 1;
    double bankBytes = 0, bankWork = 0;
    for (const auto& [name, s] : sounds->items()) {
        const std::string path = "/sounds/" + name;
        if (!s.is_object()) r.fail(path, "must be an object");
        float loopSeconds = 0;
        int steps = 0;
        if (const auto loop = s.find("loop"); loop != s.end()) {
            if (!loop->is_object()) r.fail(path + "/loop", "must be an object: bpm, steps, stepsPerBeat");
            const float bpm = r.number(*loop, "bpm", path + "/loop", 120, 20, 300);
            steps = static_cast<int>(r.number(*loop, "steps", path + "/loop", 16, 1, 256));
            const float perBeat = r.number(*loop, "stepsPerBeat", path + "/loop", 2, 1, 8);
            // 16 steps at 120 bpm with 2 steps a beat last 16 * 60 / 120 / 2 = 4 seconds. Without
            // a loop this stays 0, which clipFrames and render take to mean a one-off sound.
            loopSeconds = static_cast<float>(steps) * 60.0f / bpm / perBeat;
        }
        const auto layers = s.find("layers");
        if (layers == s.end() || !layers->is_array() || layers->empty())
            r.fail(path + "/layers", "needs at least one layer");
        std::vector<Layer> parsed;
        for (std::size_t i = 0; i < layers->size(); ++i)
            parsed.push_back(readLayer(r, (*layers)[i], path + "/layers/" + std::to_string(i), steps));
        const float gain = r.number(s, "gain", path, 1, 0, 4);
        const int variants = static_cast<int>(r.number(s, "variants", path, 1, 1, 16));
        const float spread = r.number(s, "pitchSpread", path, 0, 0, 1);
        const int voices = static_cast<int>(r.number(s, "voices", path, 2, 1, 16));
        // What the sound asks for is bounded before any of it is made.
        const double bytes = static_cast<double>(clipFrames(parsed, loopSeconds, bank.sampleRate_)) *
                             variants * kBytesPerFrame;
        if (bytes > kMaxSoundBytes)
            r.fail(path, "makes " + megabytes(bytes) + " of samples; a sound makes at most " +
                             megabytes(kMaxSoundBytes));
        // The total grows inside the test, so the message includes the sound that went over.
        if ((bankBytes += bytes) > kMaxBankBytes)
            r.fail(path, "brings the bank's samples to " + megabytes(bankBytes) + "; a bank makes at most " +
                             megabytes(kMaxBankBytes));
        const double work = renderedSamples(parsed, steps, bank.sampleRate_) * variants;
        if ((bankWork += work) > kMaxBankWork)
            r.fail(path, "brings the samples computed for the bank to " + millions(bankWork) +
                             "; a bank computes at most " + millions(kMaxBankWork));
        // Running out of memory is still possible within the limits; it is reported like any other
        // problem, with the sound's path.
        try {
            bank.clips_[name] =
                render(parsed, gain, variants, spread, voices, loopSeconds, steps, bank.sampleRate_, seed++);
        } catch (const std::bad_alloc&) {
            r.fail(path, "is too large to make");
        }
    }

    if (const auto cues = doc.find("cues"); cues != doc.end())
        bank.cues_ = readCues(r, *cues, "/cues", bank.clips_);
    if (const auto arenas = doc.find("arenas"); arenas != doc.end()) {
        if (!arenas->is_object()) r.fail("/arenas", "must be an object of build indices and cues");
        for (const auto& [index, cues] : arenas->items()) {
            const bool digits =
                !index.empty() && index.size() < 4 &&
                std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; });
            // At most three digits pass, so std::stoi can neither throw nor overflow. "7" and "07"
            // mean the same arena, and the one read later replaces the other.
            if (!digits) r.fail("/arenas/" + index, "must be keyed by an arena's build index");
            bank.arenaCues_[std::stoi(index)] = readCues(r, cues, "/arenas/" + index, bank.clips_);
        }
    }
    if (const auto music = doc.find("music"); music != doc.end()) {
        if (!music->is_object()) r.fail("/music", "must be an object: menu, match");
        for (const auto& [piece, value] : music->items()) {
            const std::string path = "/music/" + piece;
            if (piece != "menu" && piece != "match") r.fail(path, "is not a piece of music (menu, match)");
            // Checking that the clip exists must come first, since the lookup by at() on the next
            // check would throw for an unknown name.
            if (!value.is_string() || !bank.clips_.count(value.get<std::string>()))
                r.fail(path, "must name a sound in /sounds");
            if (!bank.clips_.at(value.get<std::string>()).loop) r.fail(path, "must name a sound with a loop");
            bank.music_[static_cast<int>(piece == "menu" ? Music::Menu : Music::Match)] =
                value.get<std::string>();
        }
    }
    return bank;
}

// An arena overrides cue by cue: one it doesn't list falls through to the bank's default, then to
// an empty list. The static list gives that last case something lasting to refer to; other results
// live as long as the bank.
const std::vector<std::string>& SoundBank::cue(Cue cue, int arena) const {
    static const std::vector<std::string> none;
    const int key = static_cast<int>(cue);
    if (const auto a = arenaCues_.find(arena); a != arenaCues_.end())
        if (const auto c = a->second.find(key); c != a->second.end()) return c->second;
    const auto c = cues_.find(key);
    return c == cues_.end() ? none : c->second;
}

const std::string& SoundBank::music(Music music) const {
    static const std::string none;
    const auto it = music_.find(static_cast<int>(music));
    return it == music_.end() ? none : it->second;
}
