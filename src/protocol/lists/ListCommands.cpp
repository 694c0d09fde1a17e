/*
 * Carries out the list commands on the two device tables and mirrors each change into the list
 * rows through the ListHooks; notes and the delete question go through the ListVoice. Moving and
 * deleting clear records in place while they walk, and close the table gaps only once at the end,
 * so indices found during the walk stay valid.
 */
#include "protocol/lists/ListCommands.h"

#include "protocol/lists/ListMessages.h"
#include "protocol/wire/HostAddress.h"
#include "protocol/wire/Ipv4Text.h"

namespace kestrel {

namespace {
// Another discovered agent with the same address. Records already moved by
// this command are cleared; they are no agents.
bool SharesDiscoveryAddress(const DeviceTable& discovery, int index) {
    const DeviceRecord& agent = discovery.records[static_cast<std::size_t>(index)];
    const auto in_use = discovery.InUse();
    for (std::size_t j = 0; j < in_use.size(); ++j) {
        const DeviceRecord& other = in_use[j];
        if (static_cast<int>(j) != index && !FieldText(other.mac_text).empty() &&
            other.ip == agent.ip)
            return true;
    }
    return false;
}
} // namespace

// Each MAC is looked up afresh, because earlier moves in this loop leave cleared records behind; a
// MAC no longer found is skipped without a note.
void ListCommands::MoveToMonitor(std::span<const std::string> discovery_macs) {
    DeviceTable& found_in = tables_.discovery;
    DeviceTable& monitor = tables_.monitor;
    for (const std::string& mac : discovery_macs) {
        const FindResult d = FindDiscoveryRecord(found_in, mac, KeyKind::Mac);
        if (!d.found)
            continue;
        DeviceRecord& agent = found_in.records[static_cast<std::size_t>(d.index)];
        // Refused when the monitor list already holds this address text or another discovered
        // agent has the same numeric address.
        if (FindMonitorRecord(monitor, FieldText(agent.ip_text), KeyKind::Ip).found ||
            SharesDiscoveryAddress(found_in, d.index)) {
            Tell(ListNote::MoveDuplicateIp);
            continue;
        }
        DeviceRecord moved = agent;
        moved.status_image = kImageNone;
        moved.row_state = kRowNew;
        // On a full table the break leaves this agent and every later one in discovery, while
        // those moved before stay moved; the gaps are still closed below.
        if (!monitor.Append(moved)) {
            // The monitor table holds 256 agents; the rest stay where they are.
            Tell(ListNote::MoveMonitorFull);
            break;
        }
        lists_.RefreshMonitorRow(monitor.count() - 1);
        lists_.RemoveDiscoveryRow(FieldText(agent.mac_text));
        // Cleared rather than erased, so the discovery indices stay put for the rest of the loop.
        ClearRecord(agent);
    }
    CloseDiscoveryGaps(found_in);
}

bool ListCommands::MonitorHasRoom() {
    if (!tables_.monitor.full())
        return true;
    Tell(ListNote::AddMonitorFull);
    return false;
}

// Address 0 is refused before the host-address check; the text comes from FormatIpv4, the form the
// lists match agents by.
Checked<DeviceRecord> ReadRemoteAddress(uint32_t address) {
    if (address == 0 || !IsLegalHostAddress(address))
        return kIllegalIpAddress;
    DeviceRecord r = ZeroRecord();
    SetFieldText(r.ip_text, FormatIpv4(address));
    r.ip = address;
    r.utility_id = kBuiltInUtilityId;
    r.row_state = kRowNew;
    r.status_image = kImageNone;
    return r;
}

void ListCommands::AddByAddress(const DeviceRecord& added) {
    // Room is checked again because the list may have filled while the dialog was open, which lets
    // the Append result go unchecked.
    if (!MonitorHasRoom())
        return;
    const std::string_view ip_text = FieldText(added.ip_text);
    if (FindMonitorRecord(tables_.monitor, ip_text, KeyKind::Ip).found ||
        FindDiscoveryRecord(tables_.discovery, ip_text, KeyKind::Ip).found) {
        Tell(ListNote::AddDuplicateIp);
        return;
    }
    tables_.monitor.Append(added);
    lists_.RefreshMonitorRow(tables_.monitor.count() - 1);
}

void ListCommands::DeleteMonitored(std::span<const RowKey> rows) {
    // Without a confirm_delete handler nothing is deleted.
    if (rows.empty() || !voice_.confirm_delete || !voice_.confirm_delete())
        return;
    // The rows were named before the question; replies that arrived while
    // it was open may have moved records, so each is looked up again.
    DeviceTable& monitor = tables_.monitor;
    for (const RowKey& row : rows) {
        const FindResult r = FindRecordOfRow(monitor, row);
        if (r.found)
            ClearRecord(monitor.records[static_cast<std::size_t>(r.index)]);
    }
    // Rows are removed after the gaps are closed, by key and fallback rather than by index.
    CloseMonitorGaps(monitor);
    for (const RowKey& row : rows)
        lists_.RemoveMonitorRow(row.key, row.fallback);
}

} // namespace kestrel
