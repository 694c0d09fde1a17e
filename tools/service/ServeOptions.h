#pragma once
// What the service is started with, checked the same way whether it is
// started as `kestrel-cli serve` or as its own program.

#include "protocol/polling/Polling.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrel::serve {

// Outside the exporters' range 9100-9999 (all taken); not the protocol's.
inline constexpr std::uint16_t kDefaultMetricsPort = 19823;
inline constexpr const char* kDefaultMetricsAddress = "127.0.0.1";

struct ListenAddress {
    std::string host; // an IPv4 or IPv6 address, without brackets
    std::uint16_t port = 0;
    bool operator==(const ListenAddress&) const = default;
};

// "ADDRESS:PORT", "[IPv6]:PORT", or ":PORT" / "PORT" for the default
// address; empty when it is not one of those or the address is no address.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

struct ServeOptions {
    std::optional<std::string> state_dir, config_dir;
    ListenAddress metrics{kDefaultMetricsAddress, kDefaultMetricsPort};
    int refresh_seconds = kDefaultRefreshSeconds;
};

// The options as typed; absent ones take their defaults.
struct ServeArguments {
    std::optional<std::string> metrics, refresh, state_dir, config_dir;
};

// A usage error: what the option takes, to follow the program's name.
struct UsageRefusal {
    std::string text;
    bool operator==(const UsageRefusal&) const = default;
};

std::variant<ServeOptions, UsageRefusal> ReadServeOptions(const ServeArguments& arguments);

} // namespace kestrel::serve
