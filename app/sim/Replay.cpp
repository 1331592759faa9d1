/*
 * Packs a recorded match into a compact byte string and unpacks it again, saves it in the player's
 * data folder, and hashes the game's state so a playback can be compared with the recording.
 * encodeReplay() and decodeReplay() mirror each other field by field and both carry the last frame
 * and three grain counts along, so a change to one side's order or bookkeeping needs the same
 * change in the other. Bad input surfaces as ReplayError, while a failed save is reported on
 * stderr. The digests chain one running hash, which makes the order of the hashed values part of
 * the result.
 */
#include "app/sim/Replay.h"

#include "app/sim/MatchView.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Engine.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"
#include "platform/Ui.h"
#include "simulation_digest.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace fs = std::filesystem;

namespace {
constexpr char kMagic[8] = {'R', 'I', 'N', 'G', 'O', 'U', 'T', 'R'};
constexpr std::uint64_t kFnvStart = 14695981039346656037ull;
constexpr std::size_t kMaxText = 256;
constexpr std::size_t kMaxFrames = 300 * 1000; // longer than any match at 1000 frames a second

// 64-bit FNV-1a. Passing an earlier result as h continues that hash, so hashing two pieces in turn
// gives the same value as hashing them joined; zero bytes return h unchanged.
std::uint64_t fnv(const void* data, std::size_t bytes, std::uint64_t h = kFnvStart) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Hashes the object's own bytes, so T must be a plain value without padding.
template <class T> std::uint64_t fnvOf(const T& v, std::uint64_t h) {
    return fnv(&v, sizeof v, h);
}

// Comparing bits instead of values tells -0 from +0 and lets a NaN equal itself, which a replay
// exact to the bit needs.
std::uint32_t floatBits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float bitsFloat(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Values change by small steps from frame to frame: a time step a few
// microseconds off the last one, a joystick moved a little. Exact multiples of
// a fine grain are written as a varint of the change, anything else whole.
constexpr float kStepGrain = kReplayStepGrain;
constexpr float kAxisGrain = kReplayAxisGrain;
enum Change : unsigned { kSame = 0, kSteps = 1, kWhole = 2 };

// The count of grains in v, when v is a whole number of them (-0 is not: a
// count gives +0 back).
bool grains(float v, float grain, std::int64_t& count) {
    const float n = v / grain;
    // Up to 2^24 a float holds each whole number exactly. The negated test also turns away NaN,
    // for which both comparisons are false; converting it to an integer would be undefined.
    if (!(n >= -16777216.0f && n <= 16777216.0f)) return false;
    count = static_cast<std::int64_t>(n);
    // The second test repeats the reader's own arithmetic and demands the same bits. An axis at
    // 0.5 is 8192 grains of 1/16384 and passes; -0 gives count 0, comes back as +0 and fails, so
    // it is written whole.
    return static_cast<float>(count) == n && floatBits(static_cast<float>(count) * grain) == floatBits(v);
}

class Writer {
  public:
    void u8(unsigned v) { out_.push_back(static_cast<char>(v & 0xff)); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            u8(v >> (8 * i));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            u8(static_cast<unsigned>(v >> (8 * i)));
    }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02. Values below 128 take one byte, the largest ten.
    void varint(std::uint64_t v) {
        for (; v >= 0x80; v >>= 7)
            u8(static_cast<unsigned>(v) | 0x80);
        u8(static_cast<unsigned>(v));
    }
    // Folds the sign into the lowest bit so that small changes either way stay short: 0, -1, 1, -3
    // become 0, 1, 2, 5.
    void signedVarint(std::int64_t v) {
        varint((static_cast<std::uint64_t>(v) << 1) ^ (v < 0 ? ~0ull : 0ull));
    }
    void text(const std::string& s) {
        const std::size_t n = std::min(s.size(), kMaxText);
        varint(n);
        out_.append(s, 0, n);
    }
    std::string& bytes() { return out_; }

  private:
    std::string out_;
};

class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    unsigned u8() {
        if (at_ >= in_.size()) throw ReplayError("it is truncated");
        return static_cast<unsigned char>(in_[at_++]);
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(u8()) << (8 * i);
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= std::uint64_t(u8()) << (8 * i);
        return v;
    }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned b = u8();
            v |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        throw ReplayError("it is damaged (a number runs on)");
    }
    std::int64_t signedVarint() {
        const std::uint64_t v = varint();
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }
    std::string text() {
        const std::uint64_t n = varint();
        // The length is compared with what is left rather than added to at_, since a huge n could
        // wrap the sum round and pass.
        if (n > kMaxText || n > in_.size() - at_)
            throw ReplayError("it is damaged (a text runs past its end)");
        std::string s(in_.substr(at_, n));
        at_ += n;
        return s;
    }
    std::size_t at() const { return at_; }

  private:
    std::string_view in_;
    std::size_t at_ = 0;
};

// Sets one value's two-bit change code in flags at shift and appends its bytes to tail; an
// unchanged value adds nothing. previousCount belongs to the last value written in grains, which
// after a whole-written value is older than `previous`. A step going from 16384 to 16390 grains
// stores the change 6 as the single byte 12.
void writeValue(unsigned& flags, int shift, float v, float previous, float grain, std::int64_t& previousCount,
                std::string& tail) {
    if (floatBits(v) == floatBits(previous)) return;
    std::int64_t count;
    Writer t;
    if (grains(v, grain, count)) {
        flags |= kSteps << shift;
        t.signedVarint(count - previousCount);
        previousCount = count;
    } else {
        flags |= kWhole << shift;
        t.u32(floatBits(v));
    }
    tail += t.bytes();
}

float readValue(Reader& r, unsigned change, float previous, float grain, std::int64_t& previousCount) {
    switch (change) {
    case kSame:
        return previous;
    case kSteps: {
        const std::int64_t d = r.signedVarint();
        // Keeps the sum far from integer overflow. A jump within this limit can still be out of
        // range, and decodeReplay() then refuses the frame.
        if (d > (1ll << 40) || d < -(1ll << 40)) throw ReplayError("it is damaged (a value jumps too far)");
        previousCount += d;
        return static_cast<float>(previousCount) * grain;
    }
    case kWhole: {
        const float v = bitsFloat(r.u32());
        std::int64_t count;
        // writeValue() picks this form for values off the grain, where grains() fails and the
        // count stands still on both sides.
        if (grains(v, grain, count)) previousCount = count;
        return v;
    }
    default:
        throw ReplayError("it is damaged (an unknown frame record)");
    }
}
} // namespace

std::uint64_t replayChecksum(std::string_view bytes) {
    return fnv(bytes.data(), bytes.size());
}

std::string encodeReplay(const Replay& replay) {
    Writer w;
    w.bytes().append(kMagic, sizeof kMagic);
    w.u32(Replay::kVersion);
    w.u64(replay.build);
    w.varint(static_cast<std::uint64_t>(replay.arena));
    w.u64(replay.seed);
    for (const std::uint64_t s : replay.random)
        w.u64(s);
    w.varint(static_cast<std::uint64_t>(replay.difficulty));
    w.text(replay.name);
    w.varint(replay.frames.size());
    // Per frame a flags byte (held; how the step and each axis changed;
    // presses follow), then the changed values, then the presses.
    ReplayFrame last;
    // Both sides start from a default ReplayFrame and zero counts, so a first step of 16384 grains
    // is written as the change 16384.
    std::int64_t stepCount = 0, hCount = 0, vCount = 0;
    for (const ReplayFrame& f : replay.frames) {
        unsigned flags = f.held ? 1 : 0;
        // The flags byte goes first in the file but is complete after the values are encoded, so
        // their bytes wait here. A frame whose step moved by 6 grains, with axes unchanged and
        // nothing held, takes three bytes: flags 0x02, the check byte and 12.
        std::string tail;
        writeValue(flags, 1, f.step, last.step, kStepGrain, stepCount, tail);
        writeValue(flags, 3, f.horizontal, last.horizontal, kAxisGrain, hCount, tail);
        writeValue(flags, 5, f.vertical, last.vertical, kAxisGrain, vCount, tail);
        if (!f.presses.empty()) flags |= 0x80;
        w.u8(flags);
        w.u8(f.check);
        w.bytes() += tail;
        if (!f.presses.empty()) {
            w.varint(f.presses.size());
            for (const ReplayPress& p : f.presses) {
                w.u8(p.afterSetups ? 1 : 0);
                w.text(p.action);
                w.text(p.text);
            }
        }
        last = f;
    }
    w.varint(replay.checkpoints.size());
    for (const ReplayCheckpoint& c : replay.checkpoints) {
        w.varint(c.frame);
        w.u64(c.digest);
    }
    w.u64(replay.standings);
    w.u64(replayChecksum(w.bytes()));
    return w.bytes();
}

Replay decodeReplay(std::string_view bytes, std::uint64_t build) {
    // A file cut short inside the magic is compared as far as it goes, so it is reported as
    // truncated instead of as something else.
    const std::size_t head = std::min(bytes.size(), sizeof kMagic);
    if (bytes.empty() || std::memcmp(bytes.data(), kMagic, head) != 0)
        throw ReplayError("it is not a ringout replay");
    if (bytes.size() < sizeof kMagic + 4) throw ReplayError("it is truncated");
    Reader header(bytes.substr(sizeof kMagic));
    // The version is judged before the checksum and the build, since another version may lay out
    // the bytes after it differently; such a file then gets the message that names its version.
    const std::uint32_t version = header.u32();
    if (version != Replay::kVersion)
        throw ReplayError("it is a version " + std::to_string(version) +
                          " replay; this build plays version " + std::to_string(Replay::kVersion));
    // Room for the magic, version, build and checksum, 28 bytes together, so taking 8 off the size
    // below cannot wrap.
    if (bytes.size() < sizeof kMagic + 4 + 8 + 8) throw ReplayError("it is truncated");
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    Reader sum(bytes.substr(bytes.size() - 8));
    if (sum.u64() != fnv(body.data(), body.size()))
        throw ReplayError("it is damaged or truncated (its checksum is off)");

    Reader r(body.substr(sizeof kMagic + 4));
    Replay out;
    out.build = r.u64();
    if (out.build != build)
        throw ReplayError(
            "it was recorded by another build of the game (its simulation differs from this one's)");
    const std::uint64_t arena = r.varint();
    if (arena > 1000) throw ReplayError("it is damaged (arena " + std::to_string(arena) + ")");
    out.arena = static_cast<int>(arena);
    out.seed = r.u64();
    for (std::uint64_t& s : out.random)
        s = r.u64();
    out.difficulty = static_cast<int>(std::min<std::uint64_t>(r.varint(), 1000));
    out.name = r.text();
    const std::uint64_t frames = r.varint();
    // Tested before the reserve below, so a nonsense count cannot ask for the memory.
    if (frames > kMaxFrames) throw ReplayError("it is damaged (" + std::to_string(frames) + " frames)");
    out.frames.reserve(frames);
    ReplayFrame last;
    std::int64_t stepCount = 0, hCount = 0, vCount = 0;
    for (std::uint64_t i = 0; i < frames; ++i) {
        const unsigned flags = r.u8();
        ReplayFrame f;
        f.held = flags & 1;
        f.check = static_cast<std::uint8_t>(r.u8());
        f.step = readValue(r, (flags >> 1) & 3, last.step, kStepGrain, stepCount);
        f.horizontal = readValue(r, (flags >> 3) & 3, last.horizontal, kAxisGrain, hCount);
        f.vertical = readValue(r, (flags >> 5) & 3, last.vertical, kAxisGrain, vCount);
        // Written as negations so that NaN fails too. The step must be above 0 and at most 1, the
        // axes within -1 to 1.
        if (!(f.step > 0 && f.step <= 1) || !(std::abs(f.horizontal) <= 1) || !(std::abs(f.vertical) <= 1))
            throw ReplayError("it is damaged (frame " + std::to_string(i) + " holds impossible values)");
        if (flags & 0x80) {
            const std::uint64_t n = r.varint();
            if (n > 64) throw ReplayError("it is damaged (frame " + std::to_string(i) + ")");
            for (std::uint64_t k = 0; k < n; ++k) {
                ReplayPress p;
                p.afterSetups = r.u8() != 0;
                p.action = r.text();
                p.text = r.text();
                f.presses.push_back(std::move(p));
            }
        }
        last = f;
        out.frames.push_back(std::move(f));
    }
    const std::uint64_t checkpoints = r.varint();
    if (checkpoints > frames + 1) throw ReplayError("it is damaged (checkpoints)");
    for (std::uint64_t i = 0; i < checkpoints; ++i) {
        ReplayCheckpoint c;
        const std::uint64_t frame = r.varint();
        if (frame >= frames) throw ReplayError("it is damaged (a checkpoint past the last frame)");
        c.frame = static_cast<std::uint32_t>(frame);
        c.digest = r.u64();
        out.checkpoints.push_back(c);
    }
    out.standings = r.u64();
    if (r.at() != body.size() - sizeof kMagic - 4) throw ReplayError("it is damaged (bytes after its end)");
    return out;
}

Replay readReplayFile(const fs::path& file, std::uint64_t build) {
    std::string problem;
    const auto bytes = readInputFile(file, Replay::kMaxFileBytes, problem);
    if (!bytes) throw ReplayError("cannot read replay " + file.string() + ": it " + problem);
    try {
        return decodeReplay(*bytes, build);
    } catch (const ReplayError& e) {
        throw ReplayError("cannot play replay " + file.string() + ": " + e.what());
    }
}

// Hashes the compiled-in code digest, then the name and contents of the scene files in list order.
// The folder's own path stays out, so moving the files leaves the digest as it was, while editing,
// renaming or reordering the arenas changes it.
std::uint64_t simulationDigest(const std::vector<fs::path>& buildList) {
    std::uint64_t h = fnv(kSimulationCodeDigest, std::strlen(kSimulationCodeDigest));
    std::vector<fs::path> files;
    if (!buildList.empty()) {
        const fs::path dir = buildList.front().parent_path();
        files.push_back(dir / "build.json");
        files.push_back(dir / "templates.json");
    }
    for (const fs::path& arena : buildList) {
        files.push_back(arena);
        files.push_back(fs::path(arena).replace_extension(".navmesh"));
    }
    for (const fs::path& f : files) {
        std::error_code ec;
        // A file that is absent is skipped, so an arena may lack a navmesh, and adding one later
        // changes the digest; a file that exists but cannot be read throws.
        if (!fs::exists(f, ec)) continue;
        std::string problem;
        const auto bytes = readInputFile(f, 64 * 1024 * 1024, problem);
        if (!bytes) throw ReplayError("cannot read " + f.string() + ": it " + problem);
        h = fnv(f.filename().string().data(), f.filename().string().size(), h);
        h = fnv(bytes->data(), bytes->size(), h);
    }
    return h;
}

// Covers the clock, then the manager's started flag and its fighters in list order; without a
// manager the clock alone counts. Positions and rotations go in as exact bits, so a drift in the
// last place shows.
std::uint64_t matchDigest(const Engine& engine) {
    std::uint64_t h = fnvOf(engine.scene().time(), kFnvStart);
    const gameManager* gm = findManager(engine.scene());
    if (!gm) return h;
    h = fnvOf(gm->gameStarted, h);
    for (const player* p : gm->players) {
        const Vec3 pos = p->node().position();
        const Quat rot = p->node().rotation();
        for (const float v : {pos.x, pos.y, pos.z, rot.x, rot.y, rot.z, rot.w})
            h = fnvOf(floatBits(v), h);
        h = fnvOf(p->score, h);
        h = fnvOf(p->stunned, h);
        h = fnvOf(p->node().active(), h);
    }
    return h;
}

std::uint64_t standingsDigest(const Engine& engine) {
    std::uint64_t h = kFnvStart;
    const gameManager* gm = findManager(engine.scene());
    if (!gm) return h;
    for (const player* p : gm->players) {
        const std::string name = p->playerName ? p->playerName->text : "";
        // The extra byte is the string's terminating zero, which marks where the name ends and the
        // score's bytes begin.
        h = fnv(name.data(), name.size() + 1, h);
        h = fnvOf(p->score, h);
    }
    return h;
}

#ifdef __EMSCRIPTEN__
// The replays share the settings' IndexedDB mount; a sync sends them to the browser's storage.
EM_JS(void, persistReplayFolder, (), {
    FS.syncfs(
        false, function(err) {
            if (err) console.error("ringout: could not keep the replay: " + err);
        });
});
#endif

fs::path replayFolder() {
#ifdef __EMSCRIPTEN__
    return "/settings/replays";
#else
    // A variable that is set but empty counts as unset. With neither usable the empty path comes
    // back, and saveReplay() then writes nothing.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "ringout" / "replays";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "ringout" / "replays";
    return {};
#endif
}

// Encodes, writes through a temporary file and then prunes; a failed write returns before the
// pruning, so it costs no older replay.
fs::path saveReplay(const Replay& replay, const fs::path& folder, int keep) {
    if (folder.empty()) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Named by the time it was saved, so names sort oldest first.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[80];
    // UTC with zero-padded fixed widths makes the order of names the order of time; local time
    // would repeat an hour when summer time ends.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    fs::path file;
    // The counter parts names that would collide: a second save of the same arena in one
    // millisecond gets -01. Two fixed digits keep the sort order.
    for (int n = 0; n < 100 && (file.empty() || fs::exists(file, ec)); ++n)
        file = folder / (std::string(stamp) + "-" + std::to_string(n / 10) + std::to_string(n % 10) +
                         "-arena" + std::to_string(replay.arena) + ".ringout-replay");
    // The process id keeps two running games from sharing a temporary file. It also becomes the
    // extension, so the pruning below passes such files by.
    const fs::path tmp = fs::path(file).concat(".tmp." + std::to_string(::getpid()));
    const std::string bytes = encodeReplay(replay);
    if (const auto failure = replaceFile(file, tmp, bytes, 0600)) {
        std::cerr << "ringout: could not save the replay to " << file.string() << ": "
                  << std::strerror(failure->error) << "\n";
        return {};
    }
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".ringout-replay") kept.push_back(entry.path());
    std::sort(kept.begin(), kept.end());
    // Oldest first, sparing the last `keep`: with 23 files and keep 20, i runs over 0, 1 and 2.
    // Adding keep to i, instead of subtracting it from the size, avoids wrapping when there are
    // fewer files.
    for (std::size_t i = 0; i + keep < kept.size(); ++i)
        fs::remove(kept[i], ec);
#ifdef __EMSCRIPTEN__
    persistReplayFolder();
#endif
    return file;
}
