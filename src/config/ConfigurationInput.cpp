/*
 * Turns the Configuration setting form into a set request and back. FormFromRecord fills the form
 * from an agent's record. ReadConfiguration runs the checks in a fixed order and returns the first
 * failure's message, or a working record plus the DHCP change. The address checks use
 * HostPartValid, MaskContiguous and TakenByOther, the last comparing the typed address with the
 * monitor and discovery tables up to the given row counts. The working record starts cleared and
 * takes its field mask and interface version from the agent's own record, so what is sent follows
 * that agent's layout.
 */
#include "config/ConfigurationInput.h"

#include "config/ConfigMessages.h"
#include "protocol/set/DeviceSelection.h"
#include "protocol/set/SetMessages.h"
#include "protocol/wire/HostAddress.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kestrel {

bool HostPartValid(uint32_t ip, uint32_t mask) {
    if (mask == 0xFFFFFFFF)
        return true;
    const uint32_t host = ip & ~mask;
    return host != 0 && host != ~mask;
}

bool MaskContiguous(uint32_t mask) {
    // A contiguous mask is ones then zeros: its inverse plus one is a power
    // of two (or wraps to zero for 0.0.0.0).
    const uint32_t inverse = ~mask;
    return (inverse & (inverse + 1)) == 0;
}

ConfigurationForm FormFromRecord(const DeviceRecord& r) {
    ConfigurationForm form;
    form.product_name = FieldText(r.product_name);
    form.mac_text = FieldText(r.mac_text);
    form.system_name = FieldText(r.system_name);
    form.location = FieldText(r.location);
    form.ip = r.ip;
    form.subnet_mask = r.subnet_mask;
    form.gateway = r.gateway;
    form.trap_ip = r.trap_ip;
    // Any other DHCP state leaves both boxes unchecked.
    form.dhcp_enable_checked = r.dhcp_state == kDhcpEnabled;
    form.dhcp_disable_checked = r.dhcp_state == kDhcpDisabled;
    // -1 means the agent reports no group interval, so the text stays empty.
    form.group_interval_enabled = r.group_interval != -1;
    if (form.group_interval_enabled)
        form.group_interval_text = std::to_string(r.group_interval);
    return form;
}

namespace {

// True when ip already belongs to another row. For a monitor-list agent, its own row (agent.index)
// is skipped in the monitor table and the whole discovery table is searched as well.
bool TakenByOther(uint32_t ip, const DeviceTables& tables, const ChosenAgent& agent,
                  ListRowCounts rows) {
    const auto uses = [ip](const DeviceTable& table, int count, int except) {
        // Clamping to 0..kTableCapacity keeps a negative or oversized row count from indexing past
        // the table.
        const int n = std::clamp(count, 0, kTableCapacity);
        for (int i = 0; i < n; ++i) {
            if (i != except && table.records[static_cast<std::size_t>(i)].ip == ip)
                return true;
        }
        return false;
    };
    if (agent.in_monitor())
        return uses(tables.monitor, rows.monitor, agent.index) ||
               uses(tables.discovery, rows.discovery, -1);
    // Another discovery-list agent may share the address: only the monitor
    // list is searched.
    return uses(tables.monitor, rows.monitor, -1);
}

// An empty text passes, and ReadConfiguration reads it as 0.
bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

Checked<ConfigurationRequest> ReadConfiguration(const ConfigurationForm& form,
                                                const DeviceTables& tables,
                                                const ChosenAgent& agent, ListRowCounts rows) {
    const auto fail = [](const Message& m) { return Checked<ConfigurationRequest>(m); };
    ConfigurationRequest request;
    DeviceRecord& w = request.working;
    // Everything not taken from the form below stays as ClearRecord left it, apart from the
    // defaults set on the next two lines.
    ClearRecord(w);
    w.dhcp_state = kDhcpNotReported;
    w.group_interval = -1;
    // Disable wins if both are checked. With neither checked the state stays not reported, and the
    // address checks still run.
    if (form.dhcp_disable_checked)
        w.dhcp_state = kDhcpDisabled;
    else if (form.dhcp_enable_checked)
        w.dhcp_state = kDhcpEnabled;

    SetFieldText(w.product_name, form.product_name);
    SetFieldText(w.system_name, form.system_name);
    SetFieldText(w.location, form.location);

    // The password must be 1 to 20 bytes. It is checked before any address, so its failure is
    // reported first.
    if (form.password.empty() || form.password.size() > 20)
        return fail(kPasswordLength);
    SetFieldText(w.password, form.password);
    SetFieldText(w.mac_text, form.mac_text);

    // The address controls are in use unless DHCP is switched on.
    if (w.dhcp_state != kDhcpEnabled) {
        w.ip = form.ip;
        // An empty IP control gives 0, which is refused here.
        if (w.ip == 0)
            return fail(kIllegalSetIp);
        if (TakenByOther(w.ip, tables, agent, rows))
            return fail(kSetIpExists);
        w.subnet_mask = form.subnet_mask;
        w.gateway = form.gateway;
        if (!HostPartValid(w.ip, w.subnet_mask))
            return fail(kSubnetMaskIllegal);
        if (w.gateway != 0 && (w.ip & w.subnet_mask) != (w.gateway & w.subnet_mask))
            return fail(kGatewayNotInNet);
        if (!MaskContiguous(w.subnet_mask))
            return fail(kInvalidSubnet);
    }

    w.trap_ip = form.trap_ip;
    // A trap address of 0 means no trap destination and is not checked.
    if (w.trap_ip != 0 && !IsLegalHostAddress(w.trap_ip))
        return fail(kErrorTrapIp);

    if (form.group_interval_enabled) {
        const std::string& text = form.group_interval_text;
        if (!AllDigits(text))
            return fail(kGroupIntervalDigits);
        // The box holds four digits; a longer text is out of range anyway.
        const int32_t value = text.empty()      ? 0
                              : text.size() > 5 ? 99999
                                                : static_cast<int32_t>(std::stol(text));
        // 0 turns the interval off; any other value must lie within 120..1225. The 99999 given for
        // an over-long text always fails here.
        if (value != 0 && (value < 120 || value > 1225))
            return fail(kGroupIntervalRange);
        w.group_interval = value;
    }

    // The agent's current record supplies the layout fields, and its DHCP state decides whether a
    // change is requested.
    const DeviceRecord& device = agent.Record(tables);
    std::memcpy(w.field_mask, device.field_mask, sizeof w.field_mask);
    // TLV_DHCP is one byte for an interface-version-1 agent: a 16-bit value
    // would shift every field after it.
    w.interface_version = device.interface_version;
    // A DHCP change is set only when the form's state differs from the one the agent reports;
    // otherwise dhcp_change is left as the request was built.
    if (w.dhcp_state == kDhcpDisabled && device.dhcp_state != kDhcpDisabled)
        request.dhcp_change = DhcpChange::SwitchOff;
    else if (w.dhcp_state == kDhcpEnabled && device.dhcp_state != kDhcpEnabled)
        request.dhcp_change = DhcpChange::SwitchOn;
    return request;
}

} // namespace kestrel
