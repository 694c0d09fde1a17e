/*
 * Checks that a path the user named can be opened and read as a regular file, and builds the
 * one-line error texts used when it can't. CheckReadableFile opens the path without blocking,
 * inspects it with fstat, closes it, and prints either FileProblem or NotAFile to standard error.
 */
#include "UserFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::cli {

std::string FileProblem(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

std::string NotAFile(const std::filesystem::path& path) {
    return path.string() + ": not a regular file (a FIFO, device or socket)";
}

bool CheckReadableFile(const std::filesystem::path& path) {
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Zero means the open succeeded. Otherwise it keeps the open's own errno, such as ENOENT or
    // EACCES.
    int error = fd < 0 ? errno : 0;
    bool regular = true;
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            error = errno;
        else if (S_ISDIR(info.st_mode))
            error = EISDIR;
        else
            regular = S_ISREG(info.st_mode);
        ::close(fd);
    }
    if (error == 0 && regular)
        return true;
    // A set errno takes precedence, so a directory is reported through strerror(EISDIR). A FIFO,
    // device or socket leaves error at zero and gets the NotAFile text instead.
    const std::string problem = error != 0 ? FileProblem(path, error) : NotAFile(path);
    std::fprintf(stderr, "kestrel-cli: %s\n", problem.c_str());
    return false;
}

} // namespace kestrel::cli
