/*
 * Converts monitor-list records to and from two text forms, a JSON array of objects and
 * tab-separated lines under a header, and merges imported text into stored records. Writing goes
 * through a table of field accessors (kFields) plus a read-only version column, so both forms
 * carry the same keys in the same order. Reading first refuses any NUL byte and picks JSON or
 * lines by the first non-blank character. It yields records that map each key to its Latin-1 text.
 * ImportMonitorText then checks each value and refuses duplicate addresses and MACs. It lays the
 * values over the stored record with the same MAC or IP, or over a fresh record.
 */
#include "MonitorText.h"
#include "MacText.h"

#include "TerminalText.h"
#include "core/Latin1.h"
#include "protocol/lists/DeviceTables.h"
#include "protocol/lists/ListCommands.h"
#include "protocol/wire/HostAddress.h"
#include "protocol/wire/Ipv4Text.h"
#include "protocol/wire/PacketHeader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

namespace kestrel::cli {

namespace {

using namespace Qt::StringLiterals;

// One editable record field. It holds the field's key in both text forms and an accessor that
// gives its fixed character buffer. Address fields also hold a pointer to the numeric member that
// Store keeps in step with the text.
struct Field {
    const char* key;
    std::span<char> (*text)(DeviceRecord&);
    uint32_t DeviceRecord::*address; // the number beside an address text
};

// Editable fields, then the one written for reading only.
const Field kFields[] = {
    {"ip", [](DeviceRecord& r) { return std::span<char>(r.ip_text); }, &DeviceRecord::ip},
    {"mac", [](DeviceRecord& r) { return std::span<char>(r.mac_text); }, nullptr},
    {"product_name", [](DeviceRecord& r) { return std::span<char>(r.product_name); }, nullptr},
    {"system_name", [](DeviceRecord& r) { return std::span<char>(r.system_name); }, nullptr},
    {"location", [](DeviceRecord& r) { return std::span<char>(r.location); }, nullptr},
    {"subnet_mask", [](DeviceRecord& r) { return std::span<char>(r.subnet_mask_text); },
     &DeviceRecord::subnet_mask},
    {"gateway", [](DeviceRecord& r) { return std::span<char>(r.gateway_text); },
     &DeviceRecord::gateway},
    {"trap_ip", [](DeviceRecord& r) { return std::span<char>(r.trap_ip_text); },
     &DeviceRecord::trap_ip},
};
// Version is written from three record numbers but never read back. It is a known key, so readers
// accept it, but it has no kFields entry, so neither Check nor Store ever sees it.
constexpr const char* kVersion = "version";
// A NUL would end the field it lands in, silently dropping the rest.
constexpr const char* kNulRefused = "a NUL, which no field can hold";
// Every key either form may carry, in output order: the kFields keys, then version.
constexpr const char* kKeys[] = {"ip",          "mac",      "product_name",
                                 "system_name", "location", "subnet_mask",
                                 "gateway",     "trap_ip",  kVersion};

// A fixed buffer's text up to its first NUL, or the whole buffer when it has none: e.g.
// {'a','b',0,'x'} gives "ab".
std::string_view SpanText(std::span<const char> field) {
    const void* nul = std::memchr(field.data(), 0, field.size());
    return {field.data(),
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field.data())
                : field.size()};
}

std::vector<std::pair<std::string, std::string>> Values(const DeviceRecord& record) {
    // A copy, because the field accessors take a non-const record.
    DeviceRecord r = record;
    std::vector<std::pair<std::string, std::string>> values;
    for (const Field& f : kFields)
        values.emplace_back(f.key, std::string(SpanText(f.text(r))));
    values.emplace_back(kVersion,
                        FormatVersionText(r.protocol_version, r.sub_version, r.interface_version));
    return values;
}

// The known keys include version, so a version column or field passes strict mode and is then
// ignored on import.
bool Known(const QString& key) {
    for (const char* k : kKeys)
        if (key == QLatin1String(k))
            return true;
    return false;
}

// A value of the text as the record stores it: one byte a character.
std::optional<std::string> EightBit(const QString& value) {
    // Any character above U+00FF is refused; every other character maps to exactly one byte of the
    // record.
    for (const QChar c : value)
        if (c.unicode() > 0xFF)
            return std::nullopt;
    return Latin1Bytes(value);
}

// A cell of the lines form from a record's 8-bit text, as UTF-8: the
// separators and every other control character escaped, as the terminal
// would otherwise act on them.
std::string Escaped(const std::string& latin1) {
    std::string out;
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
            // C0 controls, DEL and the C1 range 0x80 to 0x9F become four-character escapes: e.g.
            // byte 0x1b is written as \x1b, which Unescaped reads back.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else if (c < 0x80) {
            out += ch;
        } else {
            // Bytes 0xA0 to 0xFF are Latin-1 characters re-encoded as two UTF-8 bytes, e.g. 0xE9
            // gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reverses Escaped. It accepts \\, \t, \n, \r, and \x followed by exactly two hex digits; any
// other escape, or a backslash that ends the cell, gives nullopt. A \x escape becomes the code
// point of its number, so \xe9 is U+00E9, which EightBit turns back into byte 0xE9.
std::optional<QString> Unescaped(const QString& cell) {
    QString out;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        if (cell[i] != u'\\') {
            out += cell[i];
            continue;
        }
        if (++i == cell.size())
            return std::nullopt;
        const char16_t c = cell[i].unicode();
        if (c == u'\\')
            out += u'\\';
        else if (c == u't')
            out += u'\t';
        else if (c == u'n')
            out += u'\n';
        else if (c == u'r')
            out += u'\r';
        else if (c == u'x' && i + 2 < cell.size() && HexDigit(cell[i + 1]) >= 0 &&
                 HexDigit(cell[i + 2]) >= 0) {
            // Two digits such as \x7f give 7*16+15 = 127.
            out += QChar(static_cast<char16_t>(HexDigit(cell[i + 1]) * 16 + HexDigit(cell[i + 2])));
            i += 2;
        } else
            return std::nullopt;
    }
    return out;
}

// The first record of a JSON array of records that names a field twice,
// which QJsonDocument would settle silently by keeping the last. The text
// is known to be valid JSON here.
std::string TwiceNamedField(const QByteArray& text) {
    // Scans the raw text by depth. Depth 1 is inside the outer array, so a '{' there opens the
    // next record and resets its key set. A string at depth 2 followed by ':' is one of that
    // record's keys. Strings are skipped whole, and each backslash skips the byte after it, so
    // brackets and quotes inside strings are never counted.
    int depth = 0;
    std::size_t record = 0;
    std::set<QString> keys;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[' || c == '{') {
            if (c == '{' && depth == 1) {
                ++record;
                keys.clear();
            }
            ++depth;
            continue;
        }
        if (c == ']' || c == '}') {
            --depth;
            continue;
        }
        if (c != '"')
            continue;
        const qsizetype start = i;
        for (++i; i < text.size() && text[i] != '"'; ++i)
            if (text[i] == '\\')
                ++i;
        qsizetype next = i + 1;
        while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])))
            ++next;
        if (depth != 2 || next >= text.size() || text[next] != ':')
            continue;
        // The key as JSON means it, escapes and all.
        const QJsonArray key =
            QJsonDocument::fromJson("[" + text.mid(start, i - start + 1) + "]").array();
        const QString name = key.isEmpty() ? QString() : key[0].toString();
        if (!keys.insert(name).second)
            return "record " + std::to_string(record) + ": field \"" +
                   TerminalText(name.toStdString()) + "\" twice";
    }
    return {};
}

// Accepts only an array of objects whose values are all strings. Parse errors report Qt's byte
// offset, and records are numbered from 1. Without strict, unknown keys are skipped. Known keys
// must hold Latin-1 text without a NUL.
TextRead ReadJson(const QByteArray& text, bool strict) {
    TextRead read;
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) {
        read.error = "not valid JSON at byte " + std::to_string(parse.offset) + ": " +
                     parse.errorString().toStdString();
        return read;
    }
    if (!doc.isArray()) {
        read.error = "JSON: an array of records was expected";
        return read;
    }
    if (read.error = TwiceNamedField(text); !read.error.empty())
        return read;
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        TextRecord record;
        record.where = "record " + std::to_string(i + 1);
        if (!array[i].isObject()) {
            read.error = record.where + ": not an object";
            return read;
        }
        const QJsonObject object = array[i].toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::string key = it.key().toStdString();
            if (!Known(it.key())) {
                if (!strict)
                    continue;
                read.error = record.where + ": unknown field \"" + key + "\"";
                return read;
            }
            if (!it.value().isString()) {
                read.error = record.where + ": " + key + ": not a text";
                return read;
            }
            if (it.value().toString().contains(QChar(u'\0'))) {
                read.error = record.where + ": " + key + ": " + kNulRefused;
                return read;
            }
            const auto value = EightBit(it.value().toString());
            if (!value) {
                read.error = record.where + ": " + key +
                             ": a character beyond Latin-1, which agents cannot store";
                return read;
            }
            record.values[key] = *value;
        }
        read.records.push_back(std::move(record));
    }
    return read;
}

TextRead ReadLines(const QByteArray& text, bool strict) {
    TextRead read;
    // Invalid UTF-8 decodes to U+FFFD, which EightBit then refuses; that is the reason for the "or
    // not UTF-8" in its message.
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    QStringList header;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // CRLF line ends are accepted.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const std::string where = "line " + std::to_string(n + 1);
        // Blank lines and lines starting with # are skipped wherever they appear, and the first
        // other line becomes the header.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList cells = line.split(u'\t');
        if (header.isEmpty()) {
            header = cells;
            for (qsizetype c = 0; c < header.size(); ++c) {
                const QString& column = header[c];
                if (strict && !Known(column)) {
                    read.error =
                        where + ": unknown column \"" + TerminalText(column.toStdString()) + "\"";
                    return read;
                }
                // indexOf returns the first occurrence, so a known column whose first index is not
                // c also appears earlier. Repeated unknown columns pass and are ignored.
                if (Known(column) && header.indexOf(column) != c) {
                    read.error = where + ": column \"" + column.toStdString() + "\" twice";
                    return read;
                }
            }
            continue;
        }
        // Each data line needs exactly one cell per header column: e.g. 3 cells under a 9-column
        // header are refused.
        if (cells.size() != header.size()) {
            read.error = where + ": " + std::to_string(cells.size()) + " values for " +
                         std::to_string(header.size()) + " columns";
            return read;
        }
        TextRecord record;
        record.where = where;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (!Known(header[c]))
                continue;
            const std::string key = header[c].toStdString();
            const auto unescaped = Unescaped(cells[c]);
            if (!unescaped) {
                read.error = where + ": " + key + ": a backslash that escapes nothing";
                return read;
            }
            if (unescaped->contains(QChar(u'\0'))) {
                read.error = where + ": " + key + ": " + kNulRefused;
                return read;
            }
            const auto value = EightBit(*unescaped);
            if (!value) {
                read.error = where + ": " + key +
                             ": a character beyond Latin-1 (or not UTF-8), which agents cannot "
                             "store";
                return read;
            }
            record.values[key] = *value;
        }
        read.records.push_back(std::move(record));
    }
    // A file with no header line, or whose header names neither ip nor mac, is refused, but only
    // when no earlier error was found.
    if (read.error.empty() && !header.contains(u"ip"_s) && !header.contains(u"mac"_s))
        read.error = "no header line naming the columns (ip, mac, ...)";
    return read;
}

std::string Quoted(const std::string& value) {
    return "\"" + TerminalText(value) + "\"";
}

// An address in the padded form only: the answers of its agent would never
// match it, so it is refused with the one form to use.
std::string PaddedAddress(const std::string& value) {
    // Non-empty only for text that ParsePaddedIpv4 accepts and ParseIpv4 refuses; the message
    // offers the plain form that FormatIpv4 writes.
    const auto padded = ParsePaddedIpv4(value);
    if (!padded || ParseIpv4(value))
        return {};
    return Quoted(value) + " is written with leading zeros: give it as " + FormatIpv4(*padded);
}

// The value checked for its field; an error text when refused.
std::string Check(const Field& field, std::string& value) {
    // Check may rewrite value: a MAC is replaced by its MacDigits form, and duplicates are
    // compared and stored in that form. The ip field must be a legal, non-zero host address. Other
    // address fields may be empty. Text fields must fit their buffer with room left for a NUL.
    const std::string_view key = field.key;
    if (key == "ip") {
        if (const std::string padded = PaddedAddress(value); !padded.empty())
            return padded;
        const auto ip = ParseIpv4(value);
        if (!ip || *ip == 0 || !IsLegalHostAddress(*ip))
            return Quoted(value) + " is no legal host address (IP address is illegal)";
        return {};
    }
    if (key == "mac") {
        if (value.empty())
            return {};
        const auto mac = MacDigits(value);
        if (!mac)
            return Quoted(value) + " is no MAC address of 12 hex digits";
        value = *mac;
        return {};
    }
    if (field.address) {
        if (const std::string padded = PaddedAddress(value); !padded.empty())
            return padded;
        if (!value.empty() && !ParseIpv4(value))
            return Quoted(value) + " is no IPv4 address";
        return {};
    }
    DeviceRecord probe{};
    // The buffer size minus one for the terminating NUL, e.g. a 32-byte buffer takes 31
    // characters.
    const std::size_t room = field.text(probe).size() - 1;
    if (value.size() > room)
        return "longer than " + std::to_string(room) + " characters";
    return {};
}

// Writes a checked value, zero-filling the buffer first so that no old bytes remain after the new
// text.
void Store(const Field& field, DeviceRecord& r, const std::string& value) {
    const std::span<char> text = field.text(r);
    const std::string_view now = SpanText(text);
    // An unchanged value keeps the field's bytes, also those past its end.
    if (now == value)
        return;
    // A MAC given as digits keeps the stored spelling when the stored text has the same digits.
    if (std::string_view(field.key) == "mac" && MacDigits(now) == value)
        return;
    std::memset(text.data(), 0, text.size());
    std::memcpy(text.data(), value.data(), std::min(value.size(), text.size() - 1));
    // The number follows its address text; empty text gives 0.
    if (field.address)
        r.*field.address = value.empty() ? 0 : ParseIpv4(value).value_or(0);
}

} // namespace

// The output key order, kFields keys and then version.
std::span<const char* const> MonitorTextFields() {
    return kKeys;
}

// The Values pairs as a map. InventoryCommand builds current agents and saved ones from this same
// key-to-text form.
std::map<std::string, std::string> MonitorTextValues(const DeviceRecord& record) {
    std::map<std::string, std::string> values;
    for (auto& [key, value] : Values(record))
        values[key] = std::move(value);
    return values;
}

std::string MonitorTextJson(std::span<const DeviceRecord> records) {
    QJsonArray array;
    for (const DeviceRecord& r : records) {
        QJsonObject object;
        for (const auto& [key, value] : Values(r))
            object.insert(QString::fromStdString(key), Latin1(value));
        array.append(object);
    }
    return JsonText(QJsonDocument(array), QJsonDocument::Indented);
}

// A header naming every key, then one tab-separated, escaped line per record in the same order;
// the first cell (ip) has no leading tab.
std::string MonitorTextLines(std::span<const DeviceRecord> records) {
    std::string out;
    for (const char* key : kKeys)
        out += std::string(out.empty() ? "" : "\t") + key;
    out += '\n';
    for (const DeviceRecord& r : records) {
        std::string line;
        for (const auto& [key, value] : Values(r))
            line += std::string(line.empty() && key == "ip" ? "" : "\t") + Escaped(value);
        out += line + '\n';
    }
    return out;
}

TextRead ReadMonitorText(const QByteArray& text, bool strict) {
    // A NUL anywhere refuses the whole text before either parser runs, and the error gives its
    // 1-based byte position.
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0) {
        TextRead read;
        read.error = "byte " + std::to_string(nul + 1) + ": " + kNulRefused;
        return read;
    }
    // The first non-whitespace byte picks the parser: [ or { means JSON, where a lone object then
    // fails as not an array; anything else means the lines form.
    const QByteArray start = text.trimmed().left(1);
    if (start == "[" || start == "{")
        return ReadJson(text, strict);
    return ReadLines(text, strict);
}

ImportResult ImportMonitorText(const std::vector<TextRecord>& text,
                               std::span<const DeviceRecord> current) {
    ImportResult result;
    // Capacity is checked first, so an oversized text is refused before any of its records is
    // examined.
    if (text.size() > static_cast<std::size_t>(kTableCapacity)) {
        result.error = std::to_string(text.size()) + " records: the monitor list holds at most " +
                       std::to_string(kTableCapacity);
        return result;
    }
    std::vector<std::map<std::string, std::string>> checked;
    std::map<std::string, std::string> seen; // "ip 1.2.3.4" -> where
    for (const TextRecord& record : text) {
        std::map<std::string, std::string> values = record.values;
        if (!values.contains("ip")) {
            result.error = record.where + ": ip: missing (every record needs its address)";
            return result;
        }
        for (const Field& field : kFields) {
            const auto it = values.find(field.key);
            if (it == values.end())
                continue;
            if (const std::string why = Check(field, it->second); !why.empty()) {
                result.error = record.where + ": " + field.key + ": " + why;
                return result;
            }
            if (std::string_view(field.key) != "ip" &&
                (std::string_view(field.key) != "mac" || it->second.empty()))
                continue;
            const std::string id = std::string(field.key) + " " + it->second;
            if (const auto twin = seen.find(id); twin != seen.end()) {
                result.error = record.where + ": " + field.key + ": " + it->second + " is in " +
                               twin->second + " too";
                return result;
            }
            seen[id] = record.where;
        }
        checked.push_back(std::move(values));
    }

    // Each stored record can be the base of at most one imported record; used marks the ones
    // already taken.
    std::vector<bool> used(current.size(), false);
    const auto take = [&](const auto& matches) -> std::optional<DeviceRecord> {
        for (std::size_t i = 0; i < current.size(); ++i)
            if (!used[i] && matches(current[i])) {
                used[i] = true;
                return current[i];
            }
        return std::nullopt;
    };
    for (const auto& values : checked) {
        const std::string& ip = values.at("ip");
        const auto mac = values.find("mac");
        std::optional<DeviceRecord> base;
        if (mac != values.end() && !mac->second.empty())
            base = take([&](const DeviceRecord& r) {
                return MacDigits(FieldText(r.mac_text)) == mac->second;
            });
        if (!base)
            base = take([&](const DeviceRecord& r) { return FieldText(r.ip_text) == ip; });
        if (!base) {
            // As "Add item" makes one: the rest comes with the agent's answers.
            base = ZeroRecord();
            base->utility_id = kBuiltInUtilityId;
            base->row_state = kRowNew;
            base->status_image = kImageNone;
        }
        // Only fields present in the text overwrite the base; absent fields keep their stored or
        // zeroed values.
        for (const Field& field : kFields)
            if (const auto it = values.find(field.key); it != values.end())
                Store(field, *base, it->second);
        // The output follows the text's order, not the stored order.
        result.records.push_back(*base);
    }
    return result;
}

} // namespace kestrel::cli
