/*
 * Gives a trace event its name from a fixed table.
 */
#include "platform/Trace.h"

namespace {

// Indexed by the event's value, so the order must follow TraceEvent.
constexpr const char* kTraceEventNames[kTraceEventCount] = {
    "adInit", "adInterstitial", "sceneLoad", "settingsWrite", "gameOver", "resultsShown", "respawn",
    "spawn",  "punch",          "stun",      "recover",       "knockout", "death",        "stop",
    "fuse",   "explode",        "zoneScore", "knockoutScore", "popup",    "coachHint",    "coachTip"};

} // namespace

const char* Trace::name(TraceEvent event) {
    return kTraceEventNames[static_cast<int>(event)];
}
