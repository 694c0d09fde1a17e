/*
 * Finds which local process holds a UDP port by reading the kernel's socket tables as text.
 * UdpSocketInodes picks the inodes of sockets whose local port matches. FindUdpPortHolder turns
 * them into "socket:[N]" link texts, then searches the descriptor links of every numeric /proc
 * entry for one of them and names the first match from its comm file. UdpPortFree answers the
 * simpler question with a bind attempt on all addresses.
 */
#include "PortHolder.h"

#include <QDir>
#include <QFile>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <sstream>

namespace kestrel::cli {

std::vector<unsigned long> UdpSocketInodes(const std::string& proc_net_udp, uint16_t port) {
    std::vector<unsigned long> inodes;
    std::istringstream lines(proc_net_udp);
    std::string line;
    std::getline(lines, line); // the titles
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        if (w.size() < 10)
            continue;
        // The local address is a hex address, a colon and a hex port; for example, "0100007F:0035"
        // is port 53.
        const auto colon = w[1].rfind(':');
        if (colon == std::string::npos)
            continue;
        try {
            // w[9] is the inode column; a line whose port or inode does not parse as a number is
            // skipped by the catch.
            if (std::stoul(w[1].substr(colon + 1), nullptr, 16) == port)
                inodes.push_back(std::stoul(w[9]));
        } catch (const std::exception&) {
            continue;
        }
    }
    return inodes;
}

bool UdpPortFree(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return true; // cannot tell; the lines after say more
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // A successful bind means no socket holds the port on INADDR_ANY; the test socket is closed at
    // once.
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

std::optional<PortHolder> FindUdpPortHolder(uint16_t port) {
    std::set<std::string> sockets;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const unsigned long inode : UdpSocketInodes(f.readAll().toStdString(), port))
            sockets.insert("socket:[" + std::to_string(inode) + "]");
    }
    if (sockets.empty())
        return std::nullopt;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        bool number = false;
        const long id = pid.toLong(&number);
        if (!number)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
            char link[64] = {};
            const QByteArray path = QFile::encodeName(fds.filePath(fd));
            // The zeroed buffer and the length one short of its size keep the link text
            // NUL-terminated for the set lookup; descriptors that cannot be read are skipped.
            if (::readlink(path.constData(), link, sizeof link - 1) <= 0 || !sockets.count(link))
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            std::string name;
            if (comm.open(QIODevice::ReadOnly))
                name = comm.readAll().trimmed().toStdString();
            return PortHolder{id, name};
        }
    }
    // Sockets exist but no visible process owns them: pid 0, which differs from nullopt, meaning
    // no socket at all.
    return PortHolder{};
}

} // namespace kestrel::cli
