#pragma once
// The balance report as text, one table per arena.
#include "app/stats/Tally.h"

#include <string>
#include <vector>

std::string formatReport(const std::vector<ArenaReport>& report);
