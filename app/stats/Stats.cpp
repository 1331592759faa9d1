#include "app/stats/Stats.h"

#include "app/cli/Args.h"
#include "app/cli/Paths.h"
#include "app/sim/Autoplay.h"
#include "app/sim/MatchView.h"
#include "app/sim/SimScript.h"
#include "app/sim/Simulator.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Engine.h"
#include "platform/SceneFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using json = nlohmann::json;

const char* const kStatsUsage =
    "usage: ringout stats [--arenas LIST] [--seeds A-B] [--jobs N] [--player autoplay|passive|SCRIPT]\n"
    "                     [--json FILE]\n"
    "  LIST: arena numbers and ranges, as 0-3 or 1,3 (default: every arena)\n";

namespace {

// A frozen bot: in play and free to move, yet it walked less than this far in this long.
// (A bot alone in the zone draws a new waypoint every frame and jitters on the
// spot: it walks, so it is not frozen.)
constexpr float kFrozenDistance = 0.5f;
constexpr double kFrozenSeconds = 3;

std::pair<unsigned long long, unsigned long long> range(const std::string& flag, const std::string& v) {
    const auto dash = v.find('-', 1);
    if (dash == std::string::npos) {
        const auto n = number<unsigned long long>(flag, v);
        return {n, n};
    }
    const auto a = number<unsigned long long>(flag, v.substr(0, dash));
    const auto b = number<unsigned long long>(flag, v.substr(dash + 1));
    if (b < a) throw std::invalid_argument(flag + " runs from low to high, got \"" + v + "\"");
    return {a, b};
}

// Listens to one match through the game's trace events and a look at every frame.
class Recorder {
  public:
    Recorder(Engine& engine, MatchRecord& record) : engine_(engine), m_(record) {
        Trace& trace = engine.runtime().trace();
        trace.setSink([this](const std::string& name, json fields) { event(name, fields); });
        trace.setFighterIndex([this](const SceneNode* node) -> json {
            const int i = gm_ ? rosterIndex(*gm_, node) : -1;
            return i < 0 ? json(nullptr) : json(i);
        });
    }
    ~Recorder() {
        Trace& trace = engine_.runtime().trace();
        trace.setSink(nullptr);
        trace.setFighterIndex(nullptr);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void afterFrame(float dt) {
        settleDeaths();
        if (!gm_) {
            gm_ = findManager(engine_.scene());
            if (!gm_) return;
            fighters_.assign(gm_->players.size(), {});
            m_.fighters.assign(gm_->players.size(), {});
            for (std::size_t i = 0; i < gm_->players.size(); ++i) {
                m_.fighters[i].human = !gm_->players[i]->isAi;
                m_.fighters[i].bomber = gm_->players[i]->isBomber;
            }
        }
        if (!running_ && gm_->gameStarted && !over_) {
            running_ = true;
            start_ = now();
            for (Life& f : fighters_)
                f.since = start_;
        }
        if (!running_) return;
        const double t = now() - start_;
        m_.seconds += dt;
        const std::size_t inZone = gm_->playersInZone.size();
        m_.zoneSeconds += static_cast<double>(inZone) * dt;
        if (inZone == 0) m_.emptyZoneSeconds += dt;
        for (const player* p : gm_->players) {
            if (scoreboardRank(*p) != 1) continue;
            if (leader_ && p != leader_) {
                ++m_.leadChanges;
                m_.lastLeadChange = t;
            }
            leader_ = p;
            break;
        }
        for (std::size_t i = 0; i < gm_->players.size(); ++i)
            watchForFreeze(static_cast<int>(i), t);
    }

    void finish() {
        settleDeaths();
        for (Life& f : fighters_)
            f.spell = false;
        std::sort(m_.frozen.begin(), m_.frozen.end(),
                  [](const MatchRecord::Frozen& a, const MatchRecord::Frozen& b) {
                      return std::tie(a.from, a.bot) < std::tie(b.from, b.bot);
                  });
    }

  private:
    struct Life {
        double since = 0;       // scene time the life began
        bool over = false;      // knocked out or dead, not yet back
        bool blastLast = false; // a blast threw it after its last punch
        bool pendingDeath = false;
        std::optional<Vec3> anchor; // where it stood last frame
        double anchorAt = -1;       // since then it walked `path`
        float path = 0;
        bool spell = false;
    };

    double now() const { return engine_.scene().time(); }

    int fighter(const json& v) const {
        return v.is_number_integer() && v.get<int>() >= 0 && v.get<std::size_t>() < fighters_.size()
                   ? v.get<int>()
                   : -1;
    }

    void endLife(int i) {
        Life& f = fighters_[static_cast<std::size_t>(i)];
        f.over = true;
        if (m_.fighters[static_cast<std::size_t>(i)].bomber) m_.bomberLives.push_back(now() - f.since);
        f.spell = false;
        f.anchor.reset();
        f.anchorAt = -1;
    }

    void event(const std::string& name, const json& e) {
        if (name == "gameOver") {
            gameOver();
            return;
        }
        if (!running_) return;
        const int i = fighter(e.value("i", json()));
        if (name == "punch") {
            if (const int v = fighter(e["victim"]); v >= 0)
                fighters_[static_cast<std::size_t>(v)].blastLast = false;
        } else if (name == "explode") {
            for (const json& h : e["hit"])
                if (const int v = fighter(h); v >= 0) fighters_[static_cast<std::size_t>(v)].blastLast = true;
            // The bomber's own death comes just before its blast: not a fall.
            if (i >= 0 && fighters_[static_cast<std::size_t>(i)].pendingDeath) {
                fighters_[static_cast<std::size_t>(i)].pendingDeath = false;
                endLife(i);
            }
        } else if (name == "knockout" && i >= 0) {
            Life& f = fighters_[static_cast<std::size_t>(i)];
            if (f.over) return; // a second stun ending on the same flight
            (e["credited"].is_null() ? m_.uncredited : m_.credited) += 1;
            if (f.blastLast) ++m_.byBlast;
            endLife(i);
        } else if (name == "death" && i >= 0) {
            if (!fighters_[static_cast<std::size_t>(i)].over)
                fighters_[static_cast<std::size_t>(i)].pendingDeath = true;
        } else if (name == "spawn" && i >= 0) {
            spawn(i, e);
        }
    }

    // A death that no knock-out or blast explains is a fall.
    void settleDeaths() {
        for (std::size_t i = 0; i < fighters_.size(); ++i) {
            if (!fighters_[i].pendingDeath) continue;
            fighters_[i].pendingDeath = false;
            ++m_.falls;
            if (fighters_[i].blastLast) ++m_.byBlast;
            endLife(static_cast<int>(i));
        }
    }

    void spawn(int i, const json& e) {
        const Vec3 at{e["pos"][0].get<float>(), e["pos"][1].get<float>(), e["pos"][2].get<float>()};
        float nearest = -1;
        for (std::size_t k = 0; k < gm_->players.size(); ++k) {
            const SceneNode& n = gm_->players[k]->node();
            if (static_cast<int>(k) == i || !n.activeInHierarchy()) continue;
            const float d = horizontalDistance(n.position(), at);
            if (nearest < 0 || d < nearest) nearest = d;
        }
        m_.spawns.push_back({e["tries"].get<int>(), nearest});
        Life& f = fighters_[static_cast<std::size_t>(i)];
        f = Life{};
        f.since = now();
    }

    void gameOver() {
        settleDeaths();
        if (!gm_ || over_) return;
        over_ = true;
        m_.ended = true;
        for (std::size_t i = 0; i < gm_->players.size(); ++i) {
            m_.fighters[i].place = scoreboardRank(*gm_->players[i]);
            m_.fighters[i].score = gm_->players[i]->score;
        }
        for (Life& f : fighters_)
            f.spell = false;
        running_ = false;
    }

    void watchForFreeze(int i, double t) {
        const player& p = *gm_->players[static_cast<std::size_t>(i)];
        Life& f = fighters_[static_cast<std::size_t>(i)];
        const SceneNode& n = p.node();
        if (!p.isAi || !n.activeInHierarchy() || !p.active || p.stunned || f.over) {
            f.spell = false;
            f.anchor.reset();
            f.anchorAt = -1;
            return;
        }
        const Vec3 at = n.position();
        if (f.anchor) f.path += horizontalDistance(at, *f.anchor);
        f.anchor = at;
        if (f.path >= kFrozenDistance || f.anchorAt < 0) {
            f.spell = false;
            f.path = 0;
            f.anchorAt = t;
            return;
        }
        if (!f.spell && t - f.anchorAt >= kFrozenSeconds - 1e-9) {
            f.spell = true;
            m_.frozen.push_back({i, f.anchorAt, 0});
        }
        if (f.spell)
            for (auto it = m_.frozen.rbegin(); it != m_.frozen.rend(); ++it)
                if (it->bot == i) {
                    it->seconds = t - f.anchorAt;
                    break;
                }
    }

    Engine& engine_;
    MatchRecord& m_;
    const gameManager* gm_ = nullptr;
    std::vector<Life> fighters_;
    bool running_ = false, over_ = false;
    double start_ = 0;
    const player* leader_ = nullptr;
};

struct Job {
    int arena;
    unsigned long long seed;
};

// One match from scene load until its results show.
MatchRecord playMatch(const std::vector<std::filesystem::path>& buildList, const StatsOptions& o,
                      const std::vector<ScriptAction>& actions, Job job) {
    MatchRecord record;
    record.arena = job.arena;
    record.seed = job.seed;
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, buildList);
    runtime.random().setSeed(job.seed);
    Engine engine(runtime);
    Recorder recorder(engine, record);
    engine.loadScene(job.arena);
    const bool autoplay = o.player == "autoplay";
    Autoplay player(autoplay);
    ScriptRunner script(actions);
    FrameLoop loop;
    loop.afterResults = 0;
    loop.autoplay = &player;
    loop.script = &script;
    const float dt = 1.0f / static_cast<float>(loop.fps);
    loop.afterFrame = [&] { recorder.afterFrame(dt); };
    runFrames(engine, loop);
    recorder.finish();
    return record;
}

// Runs the jobs in `jobs` child processes; each sends its records back as JSON lines.
std::vector<MatchRecord> playAll(const std::vector<std::filesystem::path>& buildList, const StatsOptions& o,
                                 const std::vector<ScriptAction>& actions, const std::vector<Job>& jobs) {
    const int workers = std::max(1, std::min<int>(o.jobs, static_cast<int>(jobs.size())));
    struct Worker {
        pid_t pid;
        int fd;
        std::string buffer;
        bool open = true;
    };
    std::vector<Worker> running;
    std::cout.flush();
    std::cerr.flush();
    for (int w = 0; w < workers; ++w) {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("cannot start a worker: " + std::string(std::strerror(errno)));
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("cannot start a worker: " + std::string(std::strerror(errno)));
        if (pid == 0) {
            ::close(fds[0]);
            for (const Worker& other : running)
                ::close(other.fd);
            int status = 0;
            for (std::size_t k = static_cast<std::size_t>(w); k < jobs.size();
                 k += static_cast<std::size_t>(workers)) {
                std::string line;
                try {
                    line = json(playMatch(buildList, o, actions, jobs[k])).dump() + "\n";
                } catch (const std::exception& e) {
                    line = json{{"error", e.what()}}.dump() + "\n";
                    status = 1;
                }
                for (std::size_t done = 0; done < line.size();) {
                    const ssize_t n = ::write(fds[1], line.data() + done, line.size() - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) ::_exit(1);
                    done += static_cast<std::size_t>(n);
                }
                if (status) break;
            }
            ::close(fds[1]);
            ::_exit(status);
        }
        ::close(fds[1]);
        running.push_back({pid, fds[0], {}, true});
    }

    std::vector<MatchRecord> records;
    std::string error;
    const bool bar = ::isatty(STDERR_FILENO);
    auto progress = [&] {
        if (!bar) return;
        constexpr int width = 40;
        const int filled = static_cast<int>(width * records.size() / jobs.size());
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(width - filled), '.') << "] " << records.size()
                  << "/" << jobs.size() << std::flush;
    };
    progress();
    for (;;) {
        std::vector<pollfd> fds;
        for (const Worker& w : running)
            if (w.open) fds.push_back({w.fd, POLLIN, 0});
        if (fds.empty()) break;
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("waiting for the workers: " + std::string(std::strerror(errno)));
        }
        for (Worker& w : running) {
            if (!w.open) continue;
            const auto it =
                std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == w.fd; });
            if (it == fds.end() || !(it->revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[65536];
            const ssize_t n = ::read(w.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(w.fd);
                w.open = false;
                continue;
            }
            w.buffer.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = w.buffer.find('\n')) != std::string::npos;) {
                const json line = json::parse(w.buffer.substr(0, nl), nullptr, false);
                w.buffer.erase(0, nl + 1);
                if (line.is_object() && line.contains("error"))
                    error = line["error"].get<std::string>();
                else if (!line.is_discarded())
                    records.push_back(line.get<MatchRecord>());
            }
            progress();
        }
    }
    if (bar) std::cerr << "\n";
    bool crashed = false;
    for (const Worker& w : running) {
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        crashed = crashed || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && error.empty());
    }
    if (!error.empty()) throw SceneError("ringout stats", "", error);
    if (crashed || records.size() != jobs.size())
        throw std::runtime_error("a worker stopped before its matches were played");
    std::sort(records.begin(), records.end(), [](const MatchRecord& a, const MatchRecord& b) {
        return std::tie(a.arena, a.seed) < std::tie(b.arena, b.seed);
    });
    return records;
}

double mean(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double s = 0;
    for (double x : v)
        s += x;
    return s / static_cast<double>(v.size());
}

std::string fixed(double v, int decimals = 2) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(decimals) << v;
    return s.str();
}

} // namespace

StatsOptions parseStatsOptions(const std::vector<std::string>& args) {
    StatsOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& { return flagValue(args, i); };
        if (a == "--arenas") {
            o.arenas.clear();
            std::stringstream list(value());
            for (std::string part; std::getline(list, part, ',');) {
                const auto [lo, hi] = range(a, part);
                if (hi > 1000) throw std::invalid_argument("--arenas: no arena " + std::to_string(hi));
                for (auto n = lo; n <= hi; ++n)
                    if (std::find(o.arenas.begin(), o.arenas.end(), static_cast<int>(n)) == o.arenas.end())
                        o.arenas.push_back(static_cast<int>(n));
            }
            if (o.arenas.empty()) throw std::invalid_argument("--arenas needs at least one arena");
            std::sort(o.arenas.begin(), o.arenas.end());
        } else if (a == "--seeds") {
            std::tie(o.firstSeed, o.lastSeed) = range(a, value());
            if (o.lastSeed - o.firstSeed >= 100000)
                throw std::invalid_argument("--seeds spans at most 100000 seeds");
        } else if (a == "--jobs") {
            o.jobs = number<int>(a, value());
            if (o.jobs < 1 || o.jobs > 256) throw std::invalid_argument("--jobs runs from 1 to 256");
        } else if (a == "--player") {
            o.player = value();
            if (o.player.empty())
                throw std::invalid_argument("--player needs autoplay, passive or a script file");
        } else if (a == "--json") {
            o.json = value();
        } else {
            throw std::invalid_argument("unknown argument \"" + a + "\"");
        }
    }
    return o;
}

std::vector<ArenaReport> tally(const std::vector<MatchRecord>& matches) {
    std::vector<ArenaReport> out;
    std::vector<int> arenas;
    for (const MatchRecord& m : matches)
        if (std::find(arenas.begin(), arenas.end(), m.arena) == arenas.end()) arenas.push_back(m.arena);
    std::sort(arenas.begin(), arenas.end());
    for (const int arena : arenas) {
        ArenaReport r;
        r.arena = arena;
        std::vector<double> botPlaces, bomberPlaces, bomberLives, nearest;
        std::vector<std::vector<double>> byRoster;
        double zone = 0, empty = 0, running = 0, lastLead = 0;
        int lastLeads = 0, allTries = 0;
        for (const MatchRecord& m : matches) {
            if (m.arena != arena || !m.ended) continue;
            ++r.matches;
            r.credited += m.credited;
            r.uncredited += m.uncredited;
            r.falls += m.falls;
            r.byBlast += m.byBlast;
            if (byRoster.size() < m.fighters.size()) {
                byRoster.resize(m.fighters.size());
                r.botIsBomber.resize(m.fighters.size(), false);
            }
            if (r.humanPlaces.size() < m.fighters.size()) r.humanPlaces.resize(m.fighters.size(), 0);
            for (std::size_t i = 0; i < m.fighters.size(); ++i) {
                const MatchRecord::Fighter& f = m.fighters[i];
                if (f.place < 1) continue;
                if (f.human) {
                    ++r.humanPlaces[static_cast<std::size_t>(f.place - 1)];
                    continue;
                }
                byRoster[i].push_back(f.place);
                if (f.bomber) {
                    r.botIsBomber[i] = true;
                    bomberPlaces.push_back(f.place);
                }
            }
            bomberLives.insert(bomberLives.end(), m.bomberLives.begin(), m.bomberLives.end());
            for (const MatchRecord::Spawn& s : m.spawns) {
                ++r.spawns;
                if (s.tries < 11) continue;
                ++allTries;
                if (s.nearest >= 0) nearest.push_back(s.nearest);
            }
            for (const MatchRecord::Frozen& f : m.frozen) {
                ++r.frozen;
                r.frozenLongest = std::max(r.frozenLongest, f.seconds);
            }
            zone += m.zoneSeconds;
            empty += m.emptyZoneSeconds;
            running += m.seconds;
            r.leadChanges += m.leadChanges;
            if (m.lastLeadChange >= 0) {
                lastLead += m.lastLeadChange;
                ++lastLeads;
            }
        }
        if (r.matches == 0) continue;
        const double n = r.matches;
        r.credited /= n;
        r.uncredited /= n;
        r.falls /= n;
        r.byBlast /= n;
        r.leadChanges /= n;
        r.lastLeadChange = lastLeads ? lastLead / lastLeads : -1;
        int humanMatches = 0;
        double placeSum = 0;
        for (std::size_t k = 0; k < r.humanPlaces.size(); ++k) {
            humanMatches += r.humanPlaces[k];
            placeSum += static_cast<double>(k + 1) * r.humanPlaces[k];
        }
        r.humanWinRate =
            humanMatches ? 100.0 * (r.humanPlaces.empty() ? 0 : r.humanPlaces[0]) / humanMatches : 0;
        r.humanMeanPlace = humanMatches ? placeSum / humanMatches : 0;
        r.botMeanPlace.assign(byRoster.size(), 0);
        double best = std::numeric_limits<double>::max(), worst = 0;
        for (std::size_t i = 0; i < byRoster.size(); ++i) {
            if (byRoster[i].empty()) continue;
            r.botMeanPlace[i] = mean(byRoster[i]);
            if (r.botIsBomber[i]) continue;
            best = std::min(best, r.botMeanPlace[i]);
            worst = std::max(worst, r.botMeanPlace[i]);
        }
        r.botSpread = worst >= best ? worst - best : 0;
        r.bomberMeanPlace = mean(bomberPlaces);
        r.bomberLife = mean(bomberLives);
        r.allTriesShare = r.spawns ? 100.0 * allTries / r.spawns : 0;
        if (!nearest.empty()) {
            std::sort(nearest.begin(), nearest.end());
            const std::size_t h = nearest.size() / 2;
            r.nearestMedian = nearest.size() % 2 ? nearest[h] : (nearest[h - 1] + nearest[h]) / 2;
            r.nearestMin = nearest.front();
            r.nearestWithin2 = 100.0 *
                               static_cast<double>(std::count_if(nearest.begin(), nearest.end(),
                                                                 [](double d) { return d < 2; })) /
                               static_cast<double>(nearest.size());
        }
        r.zoneMean = running > 0 ? zone / running : 0;
        r.zoneEmptyShare = running > 0 ? 100.0 * empty / running : 0;
        out.push_back(std::move(r));
    }
    return out;
}

std::string formatReport(const std::vector<ArenaReport>& report) {
    std::ostringstream out;
    for (const ArenaReport& r : report) {
        out << "arena " << r.arena << ": " << r.matches << " matches\n";
        out << "  knock-outs a match  credited " << fixed(r.credited) << ", uncredited "
            << fixed(r.uncredited) << ", falls " << fixed(r.falls) << "; by blast " << fixed(r.byBlast)
            << "\n";
        out << "  you                 win " << fixed(r.humanWinRate, 1) << " %, mean place "
            << fixed(r.humanMeanPlace) << ", places";
        for (std::size_t k = 0; k < r.humanPlaces.size(); ++k)
            out << " " << k + 1 << ":" << r.humanPlaces[k];
        out << "\n  bots' mean place   ";
        for (std::size_t i = 1; i < r.botMeanPlace.size(); ++i)
            out << " " << i << (r.botIsBomber[i] ? "b" : "") << ":" << fixed(r.botMeanPlace[i]);
        out << "; spread " << fixed(r.botSpread) << " (bombers, b, apart)\n";
        if (std::find(r.botIsBomber.begin(), r.botIsBomber.end(), true) != r.botIsBomber.end())
            out << "  bombers             mean place " << fixed(r.bomberMeanPlace) << ", life "
                << fixed(r.bomberLife, 1) << " s\n";
        out << "  spawns              " << r.spawns << ", all 11 tries " << fixed(r.allTriesShare, 1) << " %";
        if (r.nearestMedian >= 0)
            out << "; nearest fighter then: median " << fixed(r.nearestMedian) << ", within 2 "
                << fixed(r.nearestWithin2, 1) << " %, closest " << fixed(r.nearestMin);
        out << "\n  frozen bots         " << r.frozen;
        if (r.frozen) out << ", longest " << fixed(r.frozenLongest, 1) << " s";
        out << "\n  zone                " << fixed(r.zoneMean) << " fighters on average, empty "
            << fixed(r.zoneEmptyShare, 1) << " % of the time\n";
        out << "  lead changes        " << fixed(r.leadChanges, 1) << " a match";
        if (r.lastLeadChange >= 0) out << ", the last " << fixed(r.lastLeadChange, 1) << " s in on average";
        out << "\n";
    }
    return out.str();
}

void to_json(json& j, const ArenaReport& r) {
    j = {{"arena", r.arena},
         {"matches", r.matches},
         {"knockouts",
          {{"credited", r.credited},
           {"uncredited", r.uncredited},
           {"falls", r.falls},
           {"byBlast", r.byBlast}}},
         {"human", {{"winRate", r.humanWinRate}, {"meanPlace", r.humanMeanPlace}, {"places", r.humanPlaces}}},
         {"bots", {{"meanPlace", r.botMeanPlace}, {"bomber", r.botIsBomber}, {"spread", r.botSpread}}},
         {"bombers", {{"meanPlace", r.bomberMeanPlace}, {"life", r.bomberLife}}},
         {"spawns",
          {{"count", r.spawns},
           {"allTriesShare", r.allTriesShare},
           {"nearestMedian", r.nearestMedian},
           {"nearestWithin2", r.nearestWithin2},
           {"nearestMin", r.nearestMin}}},
         {"frozen", {{"count", r.frozen}, {"longest", r.frozenLongest}}},
         {"zone", {{"mean", r.zoneMean}, {"emptyShare", r.zoneEmptyShare}}},
         {"leadChanges", {{"mean", r.leadChanges}, {"last", r.lastLeadChange}}}};
}

int runStats(const std::vector<std::string>& args) {
    StatsOptions o;
    try {
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            std::cout << kStatsUsage;
            return 0;
        }
        o = parseStatsOptions(args);
    } catch (const std::invalid_argument& e) {
        std::cerr << "ringout stats: " << e.what() << "\n" << kStatsUsage;
        return 2;
    }
    if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<ScriptAction> actions;
    if (o.player != "autoplay" && o.player != "passive") {
        try {
            actions = readScriptFile(o.player);
        } catch (const std::runtime_error& e) {
            std::cerr << "ringout stats: --player is autoplay, passive or a script; " << e.what() << "\n";
            return 2;
        }
    }
    std::vector<std::filesystem::path> buildList;
    try {
        buildList = loadBuildList(sceneDirectory());
        for (const auto& scene : buildList)
            checkSceneFile(scene);
    } catch (const SceneError& e) {
        std::cerr << "ringout stats: " << e.what() << "\n";
        return 1;
    }
    if (o.arenas.empty())
        for (int a = 0; a < static_cast<int>(buildList.size()); ++a)
            o.arenas.push_back(a);
    if (o.arenas.back() >= static_cast<int>(buildList.size())) {
        std::cerr << "ringout stats: --arenas runs from 0 to " << buildList.size() - 1 << "\n" << kStatsUsage;
        return 2;
    }
    std::ofstream jsonFile;
    if (!o.json.empty()) {
        jsonFile.open(o.json, std::ios::binary | std::ios::trunc);
        if (!jsonFile) {
            std::cerr << "ringout stats: cannot write " << o.json << "\n";
            return 2;
        }
    }

    std::vector<Job> jobs;
    for (const int arena : o.arenas)
        for (auto seed = o.firstSeed;; ++seed) {
            jobs.push_back({arena, seed});
            if (seed == o.lastSeed) break;
        }
    std::vector<MatchRecord> records;
    try {
        records = playAll(buildList, o, actions, jobs);
    } catch (const SceneError& e) {
        std::cerr << "ringout stats: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "ringout stats: " << e.what() << "\n";
        return 1;
    }
    const std::vector<ArenaReport> report = tally(records);
    std::cout << "player: " << o.player << "; seeds " << o.firstSeed << "-" << o.lastSeed << "\n"
              << formatReport(report);
    if (!o.json.empty()) {
        jsonFile << json{{"player", o.player},
                         {"seeds", {o.firstSeed, o.lastSeed}},
                         {"arenas", report},
                         {"matches", records}}
                        .dump(1)
                 << "\n";
        if (!jsonFile.flush()) {
            std::cerr << "ringout stats: cannot write " << o.json << "\n";
            return 1;
        }
    }
    return 0;
}
