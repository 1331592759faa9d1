/*
 * Decides each frame which hints show, counts the skills the player demonstrates, and separately
 * picks the tip after a match. The update method compares this frame's view with the last one's: a
 * fresh start of steering or entry into the zone counts as learned, and so does a rim warning that
 * ends with the player still on the platform. The counts gate the hints and go to the settings
 * unsaved until saveLearned. Call matchLoaded before each match, since the finger hint depends on
 * state it resets.
 */
#include "presentation/Coach.h"

#include "platform/Settings.h"
#include "platform/Trace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <set>

namespace {

// In the order of CoachHint, which indexes it; the names are also the JSON keys of the saved
// counts.
constexpr const char* kHintNames[kCoachHintCount] = {"finger", "zone", "rim"};

// Each problem once a run, however often the settings are read.
void report(const std::string& text) {
    static std::set<std::string> reported;
    if (reported.insert(text).second) std::cerr << text << "\n";
}

std::string times(int n, const std::string& one, const std::string& many) {
    return n == 1 ? one : std::to_string(n) + " " + many;
}

std::string ordinal(int n) {
    const char* suffix = n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

} // namespace

const char* coachHintName(CoachHint hint) {
    return kHintNames[static_cast<std::size_t>(hint)];
}

const char* coachTipName(CoachTipKind kind) {
    switch (kind) {
    case CoachTipKind::Falls:
        return "falls";
    case CoachTipKind::Zone:
        return "zone";
    case CoachTipKind::KnockOuts:
        return "knockOuts";
    case CoachTipKind::Won:
        return "won";
    case CoachTipKind::Close:
        break;
    }
    return "close";
}

// Each cause is weighed in the points it cost: a fall about 3 (the wait to
// come back and the run in), a second out of the zone 1, a knock-out 4.
CoachTip coachTip(const MatchFigures& m) {
    const int you = static_cast<int>(std::lround(m.zoneSeconds));
    const int winner = static_cast<int>(std::lround(m.winnerZoneSeconds));
    // A single fall is not held against the player; two cost 6, just enough for a tip.
    const int fallCost = m.falls >= 2 ? 3 * m.falls : 0;
    // The winner has no one to be compared with, so for first place only falls can cost anything.
    const int zoneCost = m.place > 1 ? winner - you : 0;
    const int knockOutCost = m.place > 1 ? 4 * (m.winnerKnockOuts - m.knockOuts) : 0;
    // Second place with 2 falls, 10.4 s against 18.6 s in the zone and 1 knock-out against 3 gives
    // costs of 6, 19 - 10 = 9 and 8, so the zone tip is chosen. A negative cost never wins, as
    // fallCost is at least 0.
    const int worst = std::max({fallCost, zoneCost, knockOutCost});
    if (worst >= 6) {
        // On equal costs the order of these tests decides: falls, then zone, then knock-outs.
        if (worst == fallCost)
            return {CoachTipKind::Falls, "You fell off " + std::to_string(m.falls) +
                                             " times: keep your finger down and steer away from the edge"};
        if (worst == zoneCost)
            return {CoachTipKind::Zone, "You spent " + std::to_string(you) +
                                            " s in the zone: the winner spent " + std::to_string(winner) +
                                            ". Stand in it for a point a second"};
        return {CoachTipKind::KnockOuts,
                "You knocked out " +
                    (m.knockOuts == 0 ? std::string("nobody") : times(m.knockOuts, "one rival", "rivals")) +
                    ": the winner knocked out " + std::to_string(m.winnerKnockOuts) +
                    ". Run into rivals near the edge: 4 points each"};
    }
    if (m.place == 1)
        return {CoachTipKind::Won, "You won with " + std::to_string(m.score) + " points: well played!"};
    return {CoachTipKind::Close, "You finished " + ordinal(m.place) + ", " +
                                     times(m.winnerScore - m.score, "one point", "points") +
                                     " behind the winner: so close!"};
}

Coach::Coach(Settings* settings, const Trace* trace) : settings_(settings), trace_(trace) {
    if (settings_) read();
}

void Coach::read() {
    if (settings_->hasKey(kOnKey)) {
        const std::string v = settings_->getString(kOnKey);
        if (v == "on" || v == "off")
            on_ = v == "on";
        else
            report(std::string("settings: \"") + kOnKey + "\" is \"" + v + "\", not on or off; taken as on");
    } else if (settings_->other(kOnKey)) {
        report(std::string("settings: \"") + kOnKey + "\" is not text; taken as on");
    }
    if (!settings_->hasKey(kLearnedKey)) return;
    // With exceptions off, bad JSON yields a discarded value, which is not an object: the loop
    // then skips every hint and the whole entry is reported.
    const nlohmann::json j = nlohmann::json::parse(settings_->getString(kLearnedKey), nullptr, false);
    std::string broken;
    for (std::size_t i = 0; i < learned_.size(); ++i) {
        const char* key = kHintNames[i];
        // A missing hint keeps its count of 0 without a report.
        if (!j.is_object() || !j.contains(key)) continue;
        const nlohmann::json& v = j[key];
        // The range is checked as long long before narrowing, so a huge number is reported rather
        // than wrapped into an int.
        if (v.is_number_integer() && v.get<long long>() >= 0 &&
            v.get<long long>() <= std::numeric_limits<int>::max())
            learned_[i] = v.get<int>();
        else
            broken += (broken.empty() ? "" : ", ") + std::string(key);
    }
    if (!j.is_object()) broken = "the whole entry";
    if (!broken.empty())
        report(std::string("settings: \"") + kLearnedKey + "\": " + broken +
               " could not be read; taken as not learned");
}

void Coach::setOn(bool on) {
    // Only a change from off to on forgets the counts; setting on twice keeps them.
    if (on && !on_) {
        learned_ = {};
        writeLearned();
    }
    on_ = on;
    if (settings_) settings_->setString(kOnKey, on ? "on" : "off");
}

void Coach::writeLearned() {
    if (!settings_) return;
    nlohmann::json j = nlohmann::json::object();
    for (std::size_t i = 0; i < learned_.size(); ++i)
        j[kHintNames[i]] = learned_[i];
    settings_->setStringUnsaved(kLearnedKey, j.dump());
}

void Coach::saveLearned() {
    if (settings_) settings_->saveChanges();
}

void Coach::learn(CoachHint hint) {
    int& n = learned_[index(hint)];
    // At the limit the count stops, and so do the writes to the settings.
    if (n >= kLearnedAfter) return;
    ++n;
    writeLearned();
}

void Coach::matchLoaded() {
    steeredThisMatch_ = false;
    wasSteering_ = wasInZone_ = false;
    // Hiding goes through show so that the trace gets its closing event; strengths then drop to 0
    // at once, with no fade carried into the new match.
    for (int h = 0; h < kCoachHintCount; ++h)
        if (showing_[static_cast<std::size_t>(h)]) show(static_cast<CoachHint>(h), false);
    strength_ = {};
}

void Coach::show(CoachHint hint, bool shown) {
    // Called every frame, so only a change may pass, or the trace would fill with repeats.
    if (showing_[index(hint)] == shown) return;
    showing_[index(hint)] = shown;
    if (trace_) trace_->event(TraceEvent::CoachHint, {{"hint", coachHintName(hint)}, {"shown", shown}});
}

// Whether the edge is near along your heading: how far you run before crossing
// the rim's circle, from inside it.
bool Coach::rimAhead(const CoachView& v) const {
    const float px = v.position.x, pz = v.position.z;
    const float flen = std::sqrt(v.forward.x * v.forward.x + v.forward.z * v.forward.z);
    const float r = std::sqrt(px * px + pz * pz);
    // Standing still gives no heading, the exact centre gives no outward direction, and both would
    // divide by zero below; beyond the rim there is no edge ahead.
    if (flen < 1e-4f || r >= v.rim || r < 1e-4f) return false;
    const float fx = v.forward.x / flen, fz = v.forward.z / flen;
    // Cosine between the heading and the direction away from the centre: 1 runs straight out, 0
    // runs along the rim.
    const float outward = (fx * px + fz * pz) / r;
    const float b = fx * px + fz * pz, c = r * r - v.rim * v.rim;
    // The positive root of t² + 2bt + c = 0, where the heading meets the circle; inside it c is
    // negative, so the root is real. At x = 6 running along +x with a rim of 8, b = 6 and c = -28,
    // so ahead = -6 + 8 = 2 and the warning shows.
    const float ahead = -b + std::sqrt(b * b - c);
    // A warning already up has looser limits than a new one, so it does not flicker around the
    // threshold.
    if (showing(CoachHint::Rim)) return ahead <= kRimClear && outward > 0.1f;
    return ahead < kRimWarning && outward > 0.25f;
}

void Coach::update(const CoachView& view, float dt) {
    const bool playing = on_ && view.running && view.alive;
    // Only the start of steering counts, not each frame of it. Being out of play clears
    // wasSteering_, so a finger still held on return counts as a new start.
    if (playing && view.steering && !wasSteering_) {
        steeredThisMatch_ = true;
        learn(CoachHint::Finger);
    }
    if (playing && view.inZone && !wasInZone_) learn(CoachHint::Zone);
    wasSteering_ = playing && view.steering;
    wasInZone_ = playing && view.inZone;

    // Must run before show changes the rim hint, as rimAhead reads whether it was showing last
    // frame.
    const bool rim = playing && learned(CoachHint::Rim) < kLearnedAfter && rimAhead(view);
    // Away from the edge while still on the platform: you turned back.
    const float r = std::sqrt(view.position.x * view.position.x + view.position.z * view.position.z);
    // A warning that ends by a fall or by the clock stopping teaches nothing.
    if (showing(CoachHint::Rim) && !rim && playing && r < view.rim) learn(CoachHint::Rim);
    // One steer hides the finger for the rest of the match, even while its count is below the
    // limit.
    show(CoachHint::Finger, playing && !steeredThisMatch_ && learned(CoachHint::Finger) < kLearnedAfter);
    show(CoachHint::Zone, playing && !view.inZone && learned(CoachHint::Zone) < kLearnedAfter);
    show(CoachHint::Rim, rim);
    // Runs even when the coach is off, so hints fade out: 0.03 s moves a strength by 0.1.
    for (std::size_t i = 0; i < strength_.size(); ++i)
        strength_[i] = std::clamp(strength_[i] + (showing_[i] ? dt : -dt) / kFadeSeconds, 0.0f, 1.0f);
}
