// Any monitor.cfg, loaded at start-up and by "Monitor load": no fault, never
// more than a table, and every agent taken has its addresses in the one form
// the lists match on.
#include "monitor/MonitorFile.h"
#include "protocol/lists/DeviceTables.h"
#include "protocol/wire/Ipv4Text.h"
#include "support/FakeListHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

using namespace kestrel;

namespace {

std::filesystem::path ScratchFile() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrel-fuzz-cfg-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir / "monitor.cfg";
}

void Sound(const DeviceTable& monitor) {
    if (monitor.count() < 0 || monitor.count() > kTableCapacity)
        std::abort();
    for (const DeviceRecord& r : monitor.InUse())
        for (const std::string_view text : {FieldText(r.ip_text), FieldText(r.subnet_mask_text),
                                            FieldText(r.gateway_text), FieldText(r.trap_ip_text)})
            if (!text.empty() && !ParseIpv4(text))
                std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::filesystem::path file = ScratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto tables = std::make_unique<DeviceTables>();
    FakeListHooks rows(*tables);
    (void)LoadMonitorAtStartUp(file, tables->monitor, rows, {});
    Sound(tables->monitor);
    // The same file added to what it gave: every agent is a duplicate then,
    // or the list fills up.
    const int before = tables->monitor.count();
    (void)AddMonitorFile(file, tables->monitor, rows, {});
    Sound(tables->monitor);
    if (tables->monitor.count() < before || !rows.faults.empty() ||
        rows.monitor_rows.size() != static_cast<std::size_t>(tables->monitor.count()))
        std::abort();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return 0;
}
