// Any text given to monitor import (JSON or tab-separated lines): read and
// imported without a fault, refused whole or taken whole, and what is taken
// goes out again as either form and comes back byte for byte.
#include "MonitorText.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kestrel;
using namespace kestrel::cli;

namespace {

bool SameBytes(const std::vector<DeviceRecord>& a, const std::vector<DeviceRecord>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(DeviceRecord)) == 0);
}

void ComesBack(const std::vector<DeviceRecord>& records, const std::string& text) {
    const TextRead again = ReadMonitorText(QByteArray::fromStdString(text), true);
    if (!again.error.empty())
        std::abort();
    const ImportResult back = ImportMonitorText(again.records, records);
    if (!back.error.empty() || !SameBytes(back.records, records))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const bool strict : {true, false}) {
        const TextRead read = ReadMonitorText(text, strict);
        if (!read.error.empty())
            continue;
        const ImportResult imported = ImportMonitorText(read.records, {});
        if (!imported.error.empty()) {
            if (!imported.records.empty())
                std::abort(); // refused means nothing taken
            continue;
        }
        if (imported.records.size() != read.records.size())
            std::abort();
        ComesBack(imported.records, MonitorTextLines(imported.records));
        ComesBack(imported.records, MonitorTextJson(imported.records));
    }
    return 0;
}
