#pragma once
// Monitor-list files (monitor.cfg and files saved under other names): raw
// 300-byte DeviceRecords one after another, in monitor-table order, with no
// header or trailer.

#include "protocol/lists/DeviceTables.h"
#include "protocol/seams/Seams.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kestrel {

inline constexpr std::string_view kMonitorFileName = "monitor.cfg";
// A load never reads more than a full table.
inline constexpr std::size_t kMaxMonitorFileBytes = kTableCapacity * kRecordSize;

// What a load or save has to tell, as it happens; the front end words it.
struct MonitorFileNote {
    enum class Kind {
        Unreadable,      // not a readable regular file of whole records
        BadAddress,      // a record's address text not in the one form: record, field, text
        DuplicateIp,     // an agent of the file skipped: its address is listed
        DuplicateDevice, // an agent of the file skipped: its MAC is listed
        ListFull,        // the list is full: the rest of the file is not added
        SaveFailed,      // the file was not replaced; error: the system's errno
    };
    Kind kind = Kind::Unreadable;
    std::filesystem::path file;
    int error = 0;
    int record = 0;    // counted from 1
    std::string field; // "ip", "subnet_mask", "gateway", "trap_ip"
    std::string text;  // the field's bytes as the file holds them
    bool operator==(const MonitorFileNote&) const = default;
};
using MonitorNotes = std::function<void(const MonitorFileNote&)>;

// monitor.cfg inside the cfg directory.
std::filesystem::path MonitorFilePath(const std::filesystem::path& cfg_dir);

// Start-up: replaces the monitor table with the records of the file and shows
// each through RefreshMonitorRow. A missing file leaves the list empty without
// a note; anything that is not a readable regular file, or a length that
// is not a whole number of records, is noted Unreadable and leaves the list
// empty, as does a record with an address text in another form than
// FormatIpv4's (noted BadAddress). False when the file could not be taken.
bool LoadMonitorAtStartUp(const std::filesystem::path& file, DeviceTable& monitor, ListHooks& hooks,
                          const MonitorNotes& notes);

// "Monitor load": appends the file's agents that are not monitored yet, with
// a note for each one skipped as a duplicate. Stops with a note when the
// list is full; never writes past the last record of the table. False when
// the file could not be taken (Unreadable, BadAddress; nothing is added).
bool AddMonitorFile(const std::filesystem::path& file, DeviceTable& monitor, ListHooks& hooks,
                    const MonitorNotes& notes);

// "Monitor save" and "Monitor save as": writes records 0..count-1 in table
// order. The file is replaced whole or not at all; a failure is noted with
// the system's reason and leaves the old file as it was. True when saved.
bool SaveMonitorFile(const std::filesystem::path& file, const DeviceTable& monitor,
                     const MonitorNotes& notes);

} // namespace kestrel
