#pragma once
// Files the game writes (traces, screenshots, records): every write and the
// close are checked, and the first failure is kept with the file's name and
// the reason, so that the command can report it and exit non-zero.
#include <filesystem>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

class OutputFile {
  public:
    // Creates or empties `path`; `what` names the file in messages ("trace").
    OutputFile(std::filesystem::path path, std::string what);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Does nothing once a write has failed.
    void write(std::string_view data);
    // True when the file opened and every write and the close succeeded.
    bool close();

    bool ok() const { return problem_.empty(); }
    // "cannot write trace FILE: REASON"; empty while all is well.
    const std::string& problem() const { return problem_; }

  private:
    void fail(int error);

    std::filesystem::path path_;
    std::string what_;
    int fd_ = -1;
    std::string problem_;
};

// Why a whole-file replacement failed: the step ("create", "write" or
// "replace"), the file it failed on and errno.
struct ReplaceFailure {
    const char* step;
    std::filesystem::path file;
    int error;
};

// Replaces `path` whole with `bytes`, so a reader never sees half a file:
// written to `temporary` (created fresh, never through a link or a FIFO left
// at that name), flushed to disk and renamed over `path`. On failure the
// temporary is removed and `path` is as it was.
std::optional<ReplaceFailure> replaceFile(const std::filesystem::path& path,
                                          const std::filesystem::path& temporary, std::string_view bytes,
                                          unsigned mode);

// Standard output through checked writes, for as long as it lives:
// std::cout goes out in large writes, and the first failure is kept with its
// reason. finish() flushes it (and C's stdout); when anything failed it says
// so on stderr ("COMMAND: cannot write standard output: REASON") and gives
// `status`, or 1 when that is 0.
class StandardOutput : public std::streambuf {
  public:
    StandardOutput();
    ~StandardOutput() override;
    int finish(const char* command, int status);

  protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

  private:
    std::streambuf* was_;
    bool terminal_;
    std::string pending_;
    int error_ = 0;
};
