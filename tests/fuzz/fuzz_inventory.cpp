// Any saved inventory (monitor export or discover --json, read leniently as
// inventory diff reads it), compared with any other: no fault, and one
// agent compared with itself shows no change.
#include "InventoryDiff.h"
#include "MonitorText.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace kestrel::cli;

namespace {

std::optional<std::vector<InventoryAgent>> Agents(const QByteArray& text) {
    const TextRead read = ReadMonitorText(text, false);
    if (!read.error.empty())
        return std::nullopt;
    std::vector<InventoryAgent> agents;
    for (const TextRecord& r : read.records)
        agents.push_back({r.values});
    return agents;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The first half is the saved inventory, the rest the agents of now.
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype half = all.size() / 2;
    const auto saved = Agents(all.left(half));
    const auto now = Agents(all.mid(half));
    // One agent compared with itself is the same agent. (With more, a MAC
    // or address given twice may pair records off another way.)
    if (saved && saved->size() == 1 && !DiffInventory(*saved, *saved).empty())
        std::abort();
    if (saved && now)
        (void)DiffInventory(*saved, *now);
    return 0;
}
