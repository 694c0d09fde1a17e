#pragma once
// Who holds a local UDP port: the sockets in /proc/net/udp and udp6, and the
// process whose descriptors include one of them (only processes this user
// may look into are named).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::cli {

struct PortHolder {
    long pid = 0; // 0: a socket nobody visible owns
    std::string program;
};

// The socket inodes bound to `port`, from the text of /proc/net/udp.
std::vector<unsigned long> UdpSocketInodes(const std::string& proc_net_udp, uint16_t port);

// True when nothing may bind the port on any address (a plain bind test).
bool UdpPortFree(uint16_t port);

// The first process found holding the port; none when unknown.
std::optional<PortHolder> FindUdpPortHolder(uint16_t port);

} // namespace kestrel::cli
