#include "core/ProcessName.h"

#include "core/VisibleBytes.h"

#include <array>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <unistd.h>

namespace kestrel {

namespace {

std::string ProcPath(qint64 pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::string ProgramFile(qint64 pid) {
    std::array<char, PATH_MAX> target{};
    const ssize_t n = ::readlink(ProcPath(pid, "exe").c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        return {};
    std::string path(target.data(), static_cast<std::size_t>(n));
    // A program replaced on disk while it runs.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CommandName(qint64 pid) {
    // The kernel keeps at most 15 bytes and a newline; never a FIFO here,
    // but nothing opened on someone else's say-so may block.
    const int fd = ::open(ProcPath(pid, "comm").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::array<char, 64> text{};
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n <= 0)
        return {};
    std::string name(text.data(), static_cast<std::size_t>(n));
    if (name.ends_with('\n'))
        name.pop_back();
    return name;
}

} // namespace

QString ProcessName(qint64 pid) {
    if (pid <= 0)
        return {};
    std::string name = ProgramFile(pid);
    if (name.empty())
        name = CommandName(pid);
    return QString::fromStdString(VisibleBytes(name));
}

} // namespace kestrel
