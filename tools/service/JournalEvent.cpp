/*
 * Builds the service's events from agent reports and delivers each one either to the systemd
 * journal as structured fields or to standard error as one escaped line. The builders convert
 * Latin-1 agent texts to UTF-8 only for MESSAGE, and keep ip, mac and trap text raw in the event.
 * JournalFields and StderrLine convert and escape those raw texts at output. EventSink picks its
 * destination once at construction, and Send falls back to standard error when the journal call
 * fails.
 */
#include "JournalEvent.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kestrel::serve {

namespace {

// Latin-1 to UTF-8: bytes below 0x80 are copied, and each other byte becomes two bytes. For
// example, 0xE9 becomes 0xC3 0xA9 (0xC0|3, 0x80|0x29). The input must be Latin-1, because UTF-8
// input would be encoded twice.
std::string Utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 in, one line out: C0 controls and DEL as \xHH, C1 controls (two
// bytes in UTF-8) as \xHH of their Latin-1 byte.
std::string OneLine(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // 0x100 lies outside any byte value and means "copy this byte unchanged".
        unsigned shown = 0x100;
        if (c < 0x20 || c == 0x7F)
            shown = c;
        else if (c == 0xC2 && i + 1 < utf8.size() &&
                 static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            // C1 controls U+0080 to U+009F arrive as 0xC2 followed by their Latin-1 byte. That
            // byte is shown, and i skips past it. For example, C2 9B becomes "\x9B".
            shown = static_cast<unsigned char>(utf8[i + 1]);
            ++i;
        }
        if (shown == 0x100) {
            out += utf8[i];
        } else {
            // Room for "\xHH" and its terminating NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", shown);
            out += hex;
        }
    }
    return out;
}

// Any value outside the four enumerators falls through to "info".
const char* PriorityWord(Priority p) {
    switch (p) {
    case Priority::Error:
        return "error";
    case Priority::Warning:
        return "warning";
    case Priority::Notice:
        return "notice";
    case Priority::Info:
        return "info";
    }
    return "info";
}

// ip and mac are kept as raw Latin-1. Callers pass a message they have already converted to UTF-8.
JournalEvent AgentEvent(Priority p, const char* event, std::string message, std::string_view ip,
                        std::string_view mac) {
    return {.priority = p,
            .event = event,
            .message = std::move(message),
            .ip = std::string(ip),
            .mac = std::string(mac),
            .trap_text = {}};
}

// Converts each word to UTF-8 and separates them with ", ". An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : ", ") + Utf8(w);
    return out;
}

} // namespace

JournalEvent LostEvent(std::string_view ip, std::string_view mac) {
    return AgentEvent(Priority::Warning, "lost", "Agent " + Utf8(ip) + " is not alive", ip, mac);
}

JournalEvent BackEvent(std::string_view ip, std::string_view mac) {
    return AgentEvent(Priority::Notice, "back", "Agent " + Utf8(ip) + " answers again", ip, mac);
}

JournalEvent TrapReceivedEvent(std::string_view ip, std::string_view mac, std::string_view text) {
    JournalEvent e =
        AgentEvent(Priority::Notice, "trap", "Trap from " + Utf8(ip) + ": " + Utf8(text), ip, mac);
    // Kept raw. JournalFields converts it and emits it only for the "trap" event.
    e.trap_text = std::string(text);
    return e;
}

// The MAC comes from the reply itself, and the IP text from the caller.
JournalEvent StatusEvent(const StatusReply& reply, std::string_view ip_text,
                         std::string_view words) {
    return AgentEvent(Priority::Error, "status",
                      "Agent " + Utf8(ip_text) + " answered command " +
                          std::to_string(reply.command) + " with status " +
                          std::to_string(reply.status) + ": " + Utf8(words),
                      ip_text, reply.mac_text);
}

JournalEvent SetConfirmedEvent(std::string_view ip, std::string_view mac) {
    return AgentEvent(Priority::Info, "set", "Agent " + Utf8(ip) + " confirmed a set request", ip,
                      mac);
}

// Has no IP, so the message names the agent by its MAC.
JournalEvent TriggerEvent(std::string_view mac) {
    return AgentEvent(Priority::Info, "trigger",
                      "Agent " + Utf8(mac) + " accepted the upgrade trigger", {}, mac);
}

// Carries no agent fields, so the output has no ip or mac.
JournalEvent SendFailureEvent(std::string_view words) {
    return {.priority = Priority::Error,
            .event = "send-failure",
            .message = Utf8(words),
            .ip = {},
            .mac = {},
            .trap_text = {}};
}

// Example: added {a, b} and removed {c} give "monitor.cfg reloaded: 2 added (a, b), 1 removed
// (c)". Two empty lists give "no change".
JournalEvent ReloadEvent(const std::vector<std::string>& added,
                         const std::vector<std::string>& removed) {
    std::string message = "monitor.cfg reloaded: ";
    if (added.empty() && removed.empty())
        message += "no change";
    if (!added.empty())
        message += std::to_string(added.size()) + " added (" + Joined(added) + ")";
    if (!removed.empty())
        message += std::string(added.empty() ? "" : ", ") + std::to_string(removed.size()) +
                   " removed (" + Joined(removed) + ")";
    return {.priority = Priority::Notice,
            .event = "reload",
            .message = std::move(message),
            .ip = {},
            .mac = {},
            .trap_text = {}};
}

std::vector<std::string> JournalFields(const JournalEvent& e) {
    // MESSAGE is used as is because the builders already made it UTF-8. PRIORITY is the enum's
    // number, for example "4" for Warning.
    std::vector<std::string> fields{
        "MESSAGE=" + e.message,
        "PRIORITY=" + std::to_string(static_cast<int>(e.priority)),
        "SYSLOG_IDENTIFIER=kestrel-cli",
        "KESTREL_EVENT=" + e.event,
    };
    if (!e.ip.empty())
        fields.push_back("KESTREL_AGENT_IP=" + Utf8(e.ip));
    if (!e.mac.empty())
        fields.push_back("KESTREL_AGENT_MAC=" + Utf8(e.mac));
    // Emitted for every trap event, even when the text is empty.
    if (e.event == "trap")
        fields.push_back("KESTREL_TRAP_TEXT=" + Utf8(e.trap_text));
    return fields;
}

std::string StderrLine(const JournalEvent& e) {
    std::string line =
        std::string(PriorityWord(e.priority)) + ": " + OneLine(e.message) + " (event=" + e.event;
    if (!e.ip.empty())
        line += " ip=" + OneLine(Utf8(e.ip));
    if (!e.mac.empty())
        line += " mac=" + OneLine(Utf8(e.mac));
    return line + ")";
}

EventSink::EventSink() {
    std::error_code error;
    // Decided once, for the object's lifetime. The error_code overload makes a filesystem error
    // count as false rather than throw.
    journal_ = std::getenv("JOURNAL_STREAM") != nullptr &&
               std::filesystem::exists("/run/systemd/journal/socket", error);
}

void EventSink::Send(const JournalEvent& event) const {
    if (journal_) {
        const std::vector<std::string> fields = JournalFields(event);
        std::vector<iovec> parts;
        parts.reserve(fields.size());
        for (const std::string& f : fields)
            parts.push_back({const_cast<char*>(f.data()), f.size()});
        // Binary-safe, unlike sd_journal_send's format strings: a trap's
        // text may hold anything.
        if (sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) >= 0)
            return;
    }
    // Reached when the journal is not used or sd_journal_sendv returned a negative error. The
    // flush writes each event out at once.
    std::fprintf(stderr, "%s\n", StderrLine(event).c_str());
    std::fflush(stderr);
}

} // namespace kestrel::serve
