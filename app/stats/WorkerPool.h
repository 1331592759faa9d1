#pragma once
// Jobs run in child processes, each job's result sent back as one JSON line.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

// A job threw: its message. The worker that ran it stops.
struct JobFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs jobs 0 to count - 1 in `workers` child processes (worker w takes w,
// w + workers, ...) and gives their results in job order. A progress bar
// shows on a terminal. Throws JobFailed when a job threw, std::runtime_error
// when a worker could not start or stopped early.
std::vector<nlohmann::json> runInWorkers(std::size_t count, int workers,
                                         const std::function<nlohmann::json(std::size_t job)>& run);
