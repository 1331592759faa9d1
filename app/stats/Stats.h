#pragma once
// `ringout stats`: many headless matches on all cores and a balance report
// per arena, for the arena designer.
#include <string>
#include <vector>

int runStats(const std::vector<std::string>& args);
