/*
 * Checks the service's options as typed and turns them into ServeOptions, or into a UsageRefusal
 * saying what the option takes. ParseListenAddress splits host and port at the last colon. It
 * accepts IPv4 only in strict dotted form and IPv6 through QHostAddress.
 */
#include "ServeOptions.h"

#include "protocol/wire/Ipv4Text.h"

#include <QHostAddress>
#include <QString>

#include <charconv>

namespace kestrel::serve {

namespace {

// The whole text must be digits fitting an unsigned; "", "-1", "+5" and "12s" all give nothing.
std::optional<unsigned> WholeNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    ListenAddress out{kDefaultMetricsAddress, 0};
    std::string_view port = text;
    // The last colon is the port's, so "[::1]:19823" splits into "[::1]" and "19823"; with no
    // colon the whole text is the port and the default host stays.
    if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        else if (host.find(':') != std::string_view::npos)
            return std::nullopt; // an IPv6 address needs its brackets
        // An empty host, as in ":9000", keeps the default address.
        if (!host.empty())
            out.host = std::string(host);
    }
    const std::optional<unsigned> value = WholeNumber(port);
    // Port 0 and anything above 65535 are refused before the narrowing cast.
    if (!value || *value == 0 || *value > 65535)
        return std::nullopt;
    out.port = static_cast<std::uint16_t>(*value);
    // IPv4 in the one form the program takes: QHostAddress would also read
    // "127.1" and zero-padded numbers, some of them as octal.
    if (out.host.find(':') == std::string::npos
            ? !ParseIpv4(out.host)
            : QHostAddress(QString::fromStdString(out.host)).isNull())
        return std::nullopt;
    return out;
}

std::variant<ServeOptions, UsageRefusal> ReadServeOptions(const ServeArguments& arguments) {
    ServeOptions options;
    options.state_dir = arguments.state_dir;
    options.config_dir = arguments.config_dir;
    if (arguments.metrics) {
        const std::optional<ListenAddress> address = ParseListenAddress(*arguments.metrics);
        if (!address)
            return UsageRefusal{"--metrics takes ADDRESS:PORT, for example 127.0.0.1:19823 or "
                                "[::1]:19823"};
        options.metrics = *address;
    }
    if (arguments.refresh) {
        const std::optional<unsigned> seconds = WholeNumber(*arguments.refresh);
        // Whole seconds from 1 to 86400 (one day); "0" and "90s" are refused.
        if (!seconds || *seconds < 1 || *seconds > 86400)
            return UsageRefusal{"--refresh takes whole seconds, 1 or more"};
        options.refresh_seconds = static_cast<int>(*seconds);
    }
    return options;
}

} // namespace kestrel::serve
