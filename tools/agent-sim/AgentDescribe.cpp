/*
 * Renders an agent's settings as one line of key=value words in the agents file's format, for the
 * "show" control line. Texts are quoted with the same two backslash escapes that SplitWords
 * undoes, the field mask is written as four comma-separated hex words, and flags are written as 1
 * or 0. Each setting has its own fixed key, and the keys always come in the same order.
 */
#include "AgentConfig.h"

#include "protocol/wire/Ipv4Text.h"
#include "protocol/wire/TlvCodec.h"

#include <cstdio>

namespace kestrel::sim {

// Settings written back in the agents file's format, for "show".

namespace {

// Wraps the text in double quotes and puts a backslash before each quote or backslash inside it.
// For example, the text a"b\c becomes "a\"b\\c".
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Writes uppercase hex with a 0x prefix. The 16-byte buffer is enough for the longest value,
// 0xFFFFFFFF, which is ten characters plus the terminator.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

} // namespace

std::string DescribeAgent(const AgentSettings& s) {
    std::string d = "ip=" + FormatIpv4(s.ip) + " mac=" + FormatMacText(s.mac);
    d += " product=" + Quoted(s.product_name) + " name=" + Quoted(s.system_name);
    d += " location=" + Quoted(s.location) + " password=" + Quoted(s.password);
    d += " iface=" + std::to_string(s.interface_version);
    d += " mask=" + Hex(s.field_mask[0]) + ',' + Hex(s.field_mask[1]) + ',' + Hex(s.field_mask[2]) +
         ',' + Hex(s.field_mask[3]);
    d += " dhcp=";
    // DHCP has three states, so NotReported is written as "none" instead of 1 or 0.
    d += s.dhcp == DhcpReport::NotReported ? "none" : s.dhcp == DhcpReport::Enabled ? "1" : "0";
    d += " group=" + std::to_string(s.group_interval);
    d += " subnet=" + FormatIpv4(s.subnet_mask) + " gateway=" + FormatIpv4(s.gateway);
    d += " trap=" + FormatIpv4(s.trap_ip);
    d += " loader=" + std::string(s.loader ? "1" : "0");
    d += " proto=" + std::to_string(s.protocol_version) + " utility=" + Hex(s.utility_id);
    d += " silent=" + std::string(s.silent ? "1" : "0");
    d += " dhcp_fail=" + std::string(s.dhcp_refresh_fails ? "1" : "0");
    d += " silent_after=" + std::to_string(s.silent_after_s);
    d += " trap_every=" + std::to_string(s.trap_every_s);
    d += " reboot=" + std::to_string(s.reboot_s);
    d += " dup=" + std::string(s.dup ? "1" : "0");
    d += " delay_ms=" + std::to_string(s.delay_ms);
    d += " reorder=" + std::string(s.reorder ? "1" : "0");
    d += " wrong_seq=" + std::string(s.wrong_seq ? "1" : "0");
    d += " status=" + std::to_string(s.status) + " burst=" + std::to_string(s.burst);
    d += " claim=" + FormatIpv4(s.claim_ip);
    d += " hostile=" + std::string(s.hostile ? "1" : "0");
    d += " flap=" + std::to_string(s.flap_s);
    d += " set_silent=" + std::string(s.set_silent ? "1" : "0");
    d += " tftp_drop_ack=" + std::to_string(s.tftp_drop_ack);
    d += " tftp_error_at=" + std::to_string(s.tftp_error_at);
    d += " tftp_silent_at=" + std::to_string(s.tftp_silent_at);
    d += " tftp_loss=" + std::to_string(s.tftp_loss);
    d += " tftp_error_text=" + Quoted(s.tftp_error_text);
    // An empty link is written as a bare '-' instead of an empty quoted text.
    d += " link=" + (s.link.empty() ? std::string("-") : Quoted(s.link));
    return d;
}

} // namespace kestrel::sim
