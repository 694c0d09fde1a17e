// The generated agents: what a line of the agents file leaves out, and the
// whole of every agent --count adds.

#include "AgentConfig.h"

#include <cstdio>

namespace kestrel::sim {

namespace {
constexpr uint32_t kFirstAgent = 0xC6120101; // 198.18.1.1
} // namespace

uint32_t GeneratedAddress(int n) {
    // 254 usable hosts per /24: .1 to .254.
    const uint32_t block = static_cast<uint32_t>(n) / 254;
    const uint32_t host = static_cast<uint32_t>(n) % 254 + 1;
    return (kFirstAgent & 0xFFFFFF00) + (block << 8) + host;
}

AgentSettings DefaultAgent(int n, uint32_t utility_id) {
    // Plainly simulated agents, not anyone's model numbers.
    static const char* const kProducts[] = {"Kestrel sim agent, 8 ports", "Kestrel sim agent lite",
                                            "Kestrel sim agent, 16 ports",
                                            "Kestrel sim agent rugged"};
    AgentSettings s;
    s.ip = GeneratedAddress(n);
    const uint32_t id = static_cast<uint32_t>(n) + 1;
    s.mac = {0x02,
             0x4B,
             0x53,
             static_cast<uint8_t>(id >> 16),
             static_cast<uint8_t>(id >> 8),
             static_cast<uint8_t>(id)};
    s.product_name = kProducts[n % 4];
    char text[32];
    std::snprintf(text, sizeof text, "agent-%04d", n + 1);
    s.system_name = text;
    std::snprintf(text, sizeof text, "bench %d", n / 8 + 1);
    s.location = text;
    s.password = "admin";
    s.interface_version = static_cast<uint16_t>(n % 3 + 1);
    s.field_mask = ImpliedMask(s.interface_version);
    switch (s.interface_version) {
    case 1:
        s.dhcp = DhcpReport::Disabled;
        break;
    case 2:
        s.dhcp = (n / 3) % 2 ? DhcpReport::Enabled : DhcpReport::Disabled;
        break;
    default:
        s.dhcp = DhcpReport::Enabled;
        s.group_interval = 120 * ((n / 3) % 3); // 0, 120, 240
        // Some agents carry the top bits of word 3 (no reboot hint on errors).
        s.field_mask[3] = (n / 3) % 2 ? 0xE0000000 : 0;
        break;
    }
    s.subnet_mask = 0xFFFE0000; // 255.254.0.0, the /15 of the simulated LAN
    s.gateway = 0xC61200FE;     // 198.18.0.254
    s.trap_ip = 0xC6120001;     // 198.18.0.1, the workstation of scripts/lan
    s.utility_id = utility_id;
    s.trap_text = "Port 1 link up";
    return s;
}

} // namespace kestrel::sim
