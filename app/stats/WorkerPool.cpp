/*
 * Spreads numbered jobs over forked child processes and gathers their results through one pipe per
 * child. Each child writes one JSON line per job, with the job's number and result or an error
 * message, and then exits; the parent polls the open pipes, cuts the bytes into lines and files
 * each result under its number. Reading ends when every pipe is closed, then the children are
 * waited for, and only then are job failures thrown.
 */
#include "app/stats/WorkerPool.h"

#include "platform/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using json = nlohmann::json;

std::vector<json> runInWorkers(std::size_t count, int workers, const std::function<json(std::size_t)>& run) {
    workers = std::max(1, std::min<int>(workers, static_cast<int>(count)));
    struct Worker {
        pid_t pid;
        int fd;
        std::string buffer;
        bool open = true;
    };
    std::vector<Worker> running;
    // A fork copies unflushed text too, and a child that flushed its streams would print it a
    // second time.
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
            // With 7 jobs and 3 workers, worker 1 runs jobs 1 and 4, so no job has to be handed
            // out while they run.
            for (std::size_t k = static_cast<std::size_t>(w); k < count;
                 k += static_cast<std::size_t>(workers)) {
                std::string line;
                try {
                    line = json{{"job", k}, {"result", run(k)}}.dump() + "\n";
                } catch (const std::exception& e) {
                    line = json{{"error", e.what()}}.dump() + "\n";
                    status = 1;
                }
                // A pipe may take only part of a long line, so the rest is written until none is
                // left.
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
        // The parent has just closed its writing end. If it kept it, the pipe would stay open
        // after the child's exit and the read loop would wait forever.
        running.push_back({pid, fds[0], {}, true});
    }

    std::vector<json> results(count);
    std::vector<bool> done(count, false);
    std::size_t received = 0;
    std::string error;
    const bool bar = ::isatty(STDERR_FILENO);
    auto progress = [&] {
        if (!bar) return;
        constexpr int width = 40;
        const int filled = static_cast<int>(width * received / count);
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(width - filled), '.') << "] " << received << "/"
                  << count << std::flush;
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
            // A hang-up is read as well, since bytes may still be waiting in the pipe; the read
            // that returns 0 marks the end.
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
            // A read can stop in mid-line; the unfinished part stays in the buffer until a later
            // chunk completes it.
            for (std::size_t nl; (nl = w.buffer.find('\n')) != std::string::npos;) {
                std::string problem;
                std::optional<json> parsed = parseInputJson(w.buffer.substr(0, nl), problem);
                w.buffer.erase(0, nl + 1);
                if (!parsed) continue;
                json& line = *parsed;
                if (line.is_object() && line.contains("error")) {
                    error = line["error"].get<std::string>();
                } else if (line.is_object() && line.contains("job") && line["job"].is_number_unsigned()) {
                    const auto k = line["job"].get<std::size_t>();
                    // A number out of range or seen before is dropped, so received counts distinct
                    // jobs and can be compared with count at the end.
                    if (k < count && !done[k]) {
                        done[k] = true;
                        results[k] = std::move(line["result"]);
                        ++received;
                    }
                }
            }
            progress();
        }
    }
    if (bar) std::cerr << "\n";
    bool crashed = false;
    for (const Worker& w : running) {
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        // A worker that reported an error exits with 1 as planned, so a non-zero exit counts as a
        // crash only when no error text arrived.
        crashed = crashed || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && error.empty());
    }
    if (!error.empty()) throw JobFailed(error);
    if (crashed || received != count) throw std::runtime_error("a worker stopped before its jobs were done");
    return results;
}
