/*
 * Writes bytes to file descriptors with each result checked, and keeps the first error. OutputFile
 * streams to one path and holds a message; replaceFile fills a temporary file and renames it into
 * place; StandardOutput takes over the buffer of std::cout, gathers text and sends it out in
 * blocks. The write loops go on after a short write and retry after EINTR. Call close() or
 * finish() before exiting, since the destructors do not report a failure.
 */
#include "platform/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

OutputFile::OutputFile(std::filesystem::path path, std::string what)
    : path_(std::move(path)), what_(std::move(what)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fail(errno);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::fail(int error) {
    // A later error, such as one from the close after a failed write, does not replace the first.
    if (problem_.empty())
        problem_ = "cannot write " + what_ + " " + path_.string() + ": " + std::strerror(error);
}

void OutputFile::write(std::string_view data) {
    if (fd_ < 0 || !ok()) return;
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO is given as the reason.
            fail(n < 0 ? errno : EIO);
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool OutputFile::close() {
    if (fd_ >= 0) {
        // Some file systems report a failed write only at the close.
        if (::close(fd_) != 0) fail(errno);
        // Reset even after a failed close, so that neither the destructor nor a second close()
        // closes the same number again.
        fd_ = -1;
    }
    return ok();
}

std::optional<ReplaceFailure> replaceFile(const std::filesystem::path& path,
                                          const std::filesystem::path& temporary, std::string_view bytes,
                                          unsigned mode) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temporary.c_str(), flags, mode);
    // A leftover temporary makes O_EXCL fail with EEXIST; it is unlinked and the create is tried
    // once more.
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
        fd = ::open(temporary.c_str(), flags, mode);
    if (fd < 0) return ReplaceFailure{"create", temporary, errno};
    int error = 0;
    while (!bytes.empty() && !error) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            error = n == 0 ? EIO : errno;
    }
    // The data must reach the disk before the rename, or a crash could leave `path` naming an
    // incomplete file.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    std::optional<ReplaceFailure> failure;
    if (error)
        failure = ReplaceFailure{"write", temporary, error};
    else if (::rename(temporary.c_str(), path.c_str()) != 0)
        failure = ReplaceFailure{"replace", path, errno};
    if (failure) ::unlink(temporary.c_str());
    return failure;
}

StandardOutput::StandardOutput() : was_(std::cout.rdbuf(this)), terminal_(::isatty(STDOUT_FILENO) == 1) {}

StandardOutput::~StandardOutput() {
    sync();
    std::cout.rdbuf(was_);
}

int StandardOutput::overflow(int c) {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    // No put area is set, so single characters arrive here one by one; they go out at 65536 bytes,
    // or on a terminal at a newline.
    if (pending_.size() >= (1 << 16) || (terminal_ && c == '\n')) sync();
    return error_ ? traits_type::eof() : traits_type::not_eof(c);
}

std::streamsize StandardOutput::xsputn(const char* data, std::streamsize size) {
    pending_.append(data, static_cast<std::size_t>(size));
    // A terminal shows each line as it comes, in step with stderr.
    if (pending_.size() >= (1 << 16) || (terminal_ && size > 0 && pending_.back() == '\n')) sync();
    return error_ ? 0 : size;
}

int StandardOutput::sync() {
    std::string_view data = pending_;
    while (!data.empty() && !error_) {
        const ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            error_ = n < 0 ? errno : EIO;
        else
            data.remove_prefix(static_cast<std::size_t>(n));
    }
    // Dropped after a failure too, so that pending text does not pile up once output is broken.
    pending_.clear();
    return error_ ? -1 : 0;
}

int StandardOutput::finish(const char* command, int status) {
    sync();
    // What went through C's stdio (printf) is checked too.
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !error_) error_ = errno ? errno : EIO;
    if (!error_) return status;
    std::cerr << command << ": cannot write standard output: " << std::strerror(error_) << "\n";
    return status != 0 ? status : 1;
}
