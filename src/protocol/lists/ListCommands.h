#pragma once
// The list commands, without widgets: moving agents to the monitor list,
// adding one by address, deleting monitored agents. Rows are named by their
// key texts and changed through the ListHooks; boxes go through the Notifier.

#include "protocol/lists/DeviceTables.h"
#include "protocol/lists/ListRows.h"
#include "protocol/seams/Checked.h"
#include "protocol/seams/Notifier.h"
#include "protocol/seams/Seams.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace kestrel {

// Written into records the program makes itself; stored and saved, never sent.
inline constexpr uint32_t kBuiltInUtilityId = 0x4B455354;

// What "Add item" makes of a typed address: the record of a new monitored
// agent, or the refusal of an address that is no legal host.
Checked<DeviceRecord> ReadRemoteAddress(uint32_t address);

// What the list commands tell, and the one question they ask; the front end
// words them (ListVoiceOn gives the window's boxes).
enum class ListNote { MoveDuplicateIp, MoveMonitorFull, AddMonitorFull, AddDuplicateIp };
struct ListVoice {
    std::function<void(ListNote)> tell;
    // Before a delete: true to go on.
    std::function<bool()> confirm_delete;
};

class ListCommands {
public:
    ListCommands(DeviceTables& tables, ListHooks& lists, ListVoice voice)
        : tables_(tables), lists_(lists), voice_(std::move(voice)) {}

    // "Add to monitor list": the agents of the given discovery rows (their
    // MAC texts, top down). An agent whose address is monitored already or
    // shared with another discovered agent stays, with a note each; a full
    // monitor list stops the move.
    void MoveToMonitor(std::span<const std::string> discovery_macs);

    // "Add item", before the Remote IP dialog opens: false, after its note,
    // when the monitor list is full.
    bool MonitorHasRoom();
    // "Add item", with the record the dialog filled: appended unless the list
    // filled up meanwhile or its address is listed already.
    void AddByAddress(const DeviceRecord& added);

    // "Delete item": the given monitor rows (MonitorRowKey of their IP and
    // MAC texts), after one question.
    void DeleteMonitored(std::span<const RowKey> rows);

private:
    DeviceTables& tables_;
    void Tell(ListNote note) const {
        if (voice_.tell)
            voice_.tell(note);
    }

    ListHooks& lists_;
    ListVoice voice_;
};

} // namespace kestrel
