/*
 * Turns the agent simulator's configuration text into a list of agents. Each non-empty line, with
 * an optional leading word "agent", starts from a generated default agent and applies its
 * key=value words left to right through ApplySetting. BuildAgents reads the text twice: the first
 * pass reserves every valid ip= and mac= named anywhere, and the second builds one agent per line,
 * then count generated agents that avoid both the reserved values and those already in use. The
 * first error stops the build; it comes back as text, prefixed with the line number where there is
 * one, and agents added before it stay in the list.
 */
#include "AgentConfig.h"

#include "Misbehaviour.h"

#include "protocol/wire/Ipv4Text.h"
#include "protocol/wire/TlvCodec.h"

#include <charconv>
#include <cstdio>
#include <set>

namespace kestrel::sim {

namespace {

// An interface name, as the system allows it.
constexpr std::size_t kMaxLinkName = 15;

// The whole text must be a number: empty text, trailing characters and values that overflow T are
// rejected. In base 16 one "0x" or "0X" prefix is removed first, so "0x" alone becomes empty and
// fails. from_chars accepts neither a leading '+' nor, for unsigned T, a '-'.
template <typename T> std::optional<T> ParseNumber(std::string_view text, int base = 10) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X")))
        text.remove_prefix(2);
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Only these four spellings each, case-sensitive; anything else yields nullopt, which the callers
// report as a bad value.
std::optional<bool> ParseFlag(std::string_view v) {
    if (v == "1" || v == "yes" || v == "on" || v == "true")
        return true;
    if (v == "0" || v == "no" || v == "off" || v == "false")
        return false;
    return std::nullopt;
}

// ':' and '-' are dropped wherever they appear, so "00:12:ab:00:00:01" and "0012ab000001" give the
// same MAC; what remains must be 12 characters that ParseHexText turns into 6 bytes.
std::optional<MacBytes> ParseMac(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ':' && c != '-')
            digits += c;
    if (digits.size() != 12)
        return std::nullopt;
    auto bytes = ParseHexText(digits);
    if (!bytes || bytes->size() != 6)
        return std::nullopt;
    MacBytes mac;
    std::copy(bytes->begin(), bytes->end(), mac.begin());
    return mac;
}

// Takes up to four comma-separated hex words, and words not given stay 0: "3ff,0x200000" gives
// {0x3FF, 0x200000, 0, 0}. An empty word, such as one after a trailing comma, fails, and a fifth
// word fails at the check at the top of the loop.
std::optional<std::array<uint32_t, 4>> ParseMask(std::string_view text) {
    std::array<uint32_t, 4> mask{};
    std::size_t word = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        if (word == 4)
            return std::nullopt;
        auto value = ParseNumber<uint32_t>(text.substr(0, comma), 16);
        if (!value)
            return std::nullopt;
        mask[word++] = *value;
        if (comma == std::string_view::npos)
            return mask;
        text.remove_prefix(comma + 1);
    }
}

} // namespace

// Interface 1 gives 0x1FF and interface 2 gives 0x3FF. Any other value, 0 and numbers above 3
// included, gives 0x3FF plus bit 0x200000. Only the first word is ever set.
std::array<uint32_t, 4> ImpliedMask(uint16_t interface_version) {
    switch (interface_version) {
    case 1:
        return {0x1FF, 0, 0, 0};
    case 2:
        return {0x3FF, 0, 0, 0};
    default:
        return {0x3FF | 0x200000, 0, 0, 0};
    }
}

// Words are split on space, tab and CR, and a word that starts with '#' ends the line. A '#'
// inside a word is kept. A quote only toggles quoting, so name="a b" is the single word name=a b.
// Inside quotes a backslash takes the next character literally. "" gives an empty word, and an
// unclosed quote gives nullopt.
std::optional<std::vector<std::string>> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i == line.size() || line[i] == '#')
            break;
        std::string word;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted) {
                if (c == '\\' && i + 1 < line.size()) {
                    word += line[++i];
                } else if (c == '"') {
                    quoted = false;
                } else {
                    word += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                break;
            } else {
                word += c;
            }
        }
        if (quoted)
            return std::nullopt;
        words.push_back(std::move(word));
    }
    return words;
}

// Returns an empty string on success, otherwise the message. Every branch validates before it
// assigns, so a rejected value leaves the field unchanged. The split is at the first '=', so the
// value itself may contain '='. For example, "ip=x" returns "bad value for ip: x".
std::string ApplySetting(AgentSettings& s, std::string_view word) {
    const std::size_t eq = word.find('=');
    if (eq == std::string_view::npos)
        return "expected key=value: " + std::string(word);
    const std::string_view key = word.substr(0, eq);
    const std::string_view v = word.substr(eq + 1);
    const std::string bad = "bad value for " + std::string(key) + ": " + std::string(v);

    // The limit counts bytes of the value.
    auto text = [&](std::string& field, std::size_t limit) {
        if (v.size() > limit)
            return std::string(key) + " longer than " + std::to_string(limit) + " characters";
        field = std::string(v);
        return std::string();
    };
    auto address = [&](uint32_t& field) {
        auto a = ParseIpv4(v);
        if (!a)
            return bad;
        field = *a;
        return std::string();
    };
    auto flag = [&](bool& field) {
        auto f = ParseFlag(v);
        if (!f)
            return bad;
        field = *f;
        return std::string();
    };
    auto seconds = [&](int& field) {
        auto n = ParseNumber<int>(v);
        if (!n || *n < 0)
            return bad;
        field = *n;
        return std::string();
    };

    if (key == "ip")
        return address(s.ip);
    if (key == "subnet")
        return address(s.subnet_mask);
    if (key == "gateway")
        return address(s.gateway);
    if (key == "trap")
        return address(s.trap_ip);
    if (key == "mac") {
        auto mac = ParseMac(v);
        if (!mac)
            return bad;
        s.mac = *mac;
        return {};
    }
    // Both bounds are inclusive: status=-1 and status=15 pass, while 16 fails.
    auto bounded = [&](int& field, int low, int high) {
        auto n = ParseNumber<int>(v);
        if (!n || *n < low || *n > high)
            return bad;
        field = *n;
        return std::string();
    };

    if (key == "product")
        return text(s.product_name, kMaxProductName);
    if (key == "name")
        return text(s.system_name, kMaxSystemName);
    if (key == "location")
        return text(s.location, kMaxLocation);
    if (key == "password")
        return text(s.password, 20);
    if (key == "trap_text")
        return text(s.trap_text, kMaxTrapText);
    if (key == "iface") {
        auto n = ParseNumber<uint16_t>(v);
        if (!n)
            return bad;
        // A new interface version brings its own mask unless mask= follows.
        s.interface_version = *n;
        s.field_mask = ImpliedMask(*n);
        if (*n < 3)
            s.group_interval = -1; // only interface 3 can report one by default
        return {};
    }
    if (key == "mask") {
        auto m = ParseMask(v);
        if (!m)
            return bad;
        s.field_mask = *m;
        return {};
    }
    // Only "none", "0" and "1" are accepted here; the flag spellings such as "yes" are not.
    if (key == "dhcp") {
        if (v == "none")
            s.dhcp = DhcpReport::NotReported;
        else if (v == "0")
            s.dhcp = DhcpReport::Disabled;
        else if (v == "1")
            s.dhcp = DhcpReport::Enabled;
        else
            return bad;
        return {};
    }
    // -1 means not reported, and any value from 0 up is stored as given.
    if (key == "group") {
        auto n = ParseNumber<int32_t>(v);
        if (!n || *n < -1)
            return bad;
        s.group_interval = *n;
        return {};
    }
    if (key == "proto") {
        auto n = ParseNumber<uint16_t>(v);
        if (!n)
            return bad;
        s.protocol_version = *n;
        return {};
    }
    // Read as hex, with or without a 0x prefix.
    if (key == "utility") {
        auto n = ParseNumber<uint32_t>(v, 16);
        if (!n)
            return bad;
        s.utility_id = *n;
        return {};
    }
    if (key == "loader")
        return flag(s.loader);
    if (key == "silent")
        return flag(s.silent);
    if (key == "dhcp_fail")
        return flag(s.dhcp_refresh_fails);
    if (key == "silent_after")
        return seconds(s.silent_after_s);
    if (key == "trap_every")
        return seconds(s.trap_every_s);
    if (key == "reboot")
        return seconds(s.reboot_s);
    if (key == "link") {
        // "-", as "show" writes it: behind any card.
        if (v == "-") {
            s.link.clear();
            return std::string();
        }
        return text(s.link, kMaxLinkName);
    }
    if (key == "dup")
        return flag(s.dup);
    if (key == "delay_ms")
        return bounded(s.delay_ms, 0, kMaxDelayMs);
    if (key == "reorder")
        return flag(s.reorder);
    if (key == "wrong_seq")
        return flag(s.wrong_seq);
    if (key == "set_silent")
        return flag(s.set_silent);
    if (key == "status")
        return bounded(s.status, -1, 15);
    if (key == "burst")
        return bounded(s.burst, 0, kMaxBurst);
    if (key == "claim")
        return address(s.claim_ip);
    if (key == "hostile")
        return flag(s.hostile);
    if (key == "flap")
        return seconds(s.flap_s);
    // Block numbers from 0 to 65535, or -1 for off.
    if (key == "tftp_drop_ack")
        return bounded(s.tftp_drop_ack, -1, 65535);
    if (key == "tftp_error_at")
        return bounded(s.tftp_error_at, -1, 65535);
    if (key == "tftp_silent_at")
        return bounded(s.tftp_silent_at, -1, 65535);
    if (key == "tftp_loss")
        return bounded(s.tftp_loss, 0, 100);
    if (key == "tftp_error_text")
        return text(s.tftp_error_text, kMaxTftpErrorText);
    return "unknown key: " + std::string(key);
}

AgentList BuildAgents(std::string_view file_text, int count, uint32_t utility_id) {
    AgentList out;

    // Lines as words; explicit addresses and MACs are reserved first, so that
    // an agent without ip= or mac= never takes one that a later line names.
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    std::set<uint32_t> reserved_ips;
    std::set<MacBytes> reserved_macs;
    int line_no = 0;
    std::size_t pos = 0;
    // A last line without '\n' is still read, because nl falls back to the text's end. A trailing
    // '\n' adds no empty line, since pos then equals the size. line_no counts blank and comment
    // lines too, so error numbers match the file.
    while (pos < file_text.size()) {
        std::size_t nl = file_text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = file_text.size();
        const std::string_view line = file_text.substr(pos, nl - pos);
        pos = nl + 1;
        ++line_no;
        auto words = SplitWords(line);
        if (!words) {
            out.error = "line " + std::to_string(line_no) + ": unterminated quote";
            return out;
        }
        // A line holding only "agent" is skipped like a blank one.
        if (!words->empty() && (*words)[0] == "agent")
            words->erase(words->begin());
        if (words->empty())
            continue;
        // Each word is tried on a fresh probe, so only valid ip= and mac= values are reserved;
        // invalid ones are skipped here and reported in the second pass.
        for (const std::string& w : *words) {
            AgentSettings probe;
            if (w.starts_with("ip=") && ApplySetting(probe, w).empty())
                reserved_ips.insert(probe.ip);
            if (w.starts_with("mac=") && ApplySetting(probe, w).empty())
                reserved_macs.insert(probe.mac);
        }
        lines.emplace_back(line_no, std::move(*words));
    }

    std::set<uint32_t> ips;
    std::set<MacBytes> macs;
    int next = 0;
    // next rises across calls, so each default index is tried at most once. A default is taken
    // only when neither its address nor its MAC is reserved or already used.
    auto next_default = [&]() {
        while (true) {
            AgentSettings s = DefaultAgent(next++, utility_id);
            if (!reserved_ips.count(s.ip) && !ips.count(s.ip) && !reserved_macs.count(s.mac) &&
                !macs.count(s.mac))
                return s;
        }
    };
    // Rejects an address or MAC already taken by an earlier agent; the message names the address
    // even when only the MAC repeats.
    auto add = [&](const AgentSettings& s, const std::string& where) {
        if (ips.count(s.ip) || macs.count(s.mac)) {
            out.error = where + "duplicate address or MAC " + FormatIpv4(s.ip);
            return false;
        }
        ips.insert(s.ip);
        macs.insert(s.mac);
        out.agents.push_back(Agent{s, {}});
        return true;
    };

    for (const auto& [number, words] : lines) {
        const std::string where = "line " + std::to_string(number) + ": ";
        AgentSettings s = next_default();
        for (const std::string& w : words) {
            const std::string err = ApplySetting(s, w);
            if (!err.empty()) {
                out.error = where + err;
                return out;
            }
        }
        if (!add(s, where))
            return out;
    }
    // Generated agents come after all configured ones and take the defaults still free.
    for (int i = 0; i < count; ++i) {
        if (!add(next_default(), "generated agent: "))
            return out;
    }
    return out;
}

} // namespace kestrel::sim
