#pragma once
// define.ecf on disk: loaded once at start-up, its keep-alive entries
// rewritten by the Group Interval dialog, created by the ecf tool.

#include "protocol/settings/ProtocolSettings.h"
#include "protocol/settings/SettingsCodec.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kestrel {

inline constexpr std::size_t kLoaderMaxBytes = 256;
inline constexpr std::size_t kRewriterMaxBytes = 1024;

// What reading or rewriting define.ecf has to tell, as it happens; the front
// end words it (SettingsNotesShownOn gives the window's boxes).
struct SettingsNote {
    enum class Kind {
        NotFound,      // loading: no file
        OpenFailed,    // loading: unreadable or not a regular file
        TooLarge,      // loading: over the loader's size
        ChecksumError, // loading: the trailer does not match
        BasePortError, // loading: its ports do not fit in 16 bits (base_port)
        OpenFilePlain, // rewriting: the file could not be read
        ChecksumPlain, // rewriting: a bad trailer, repaired by the rewrite
        FormatError,   // rewriting: the keep-alive entries are not there
        TooLargePlain, // rewriting: the result or the file is too large
        CreatedFail,   // rewriting: the file could not be replaced
    };
    Kind kind = Kind::NotFound;
    uint32_t base_port = 0;
    bool operator==(const SettingsNote&) const = default;
};
using SettingsNotes = std::function<void(const SettingsNote&)>;

// define.ecf inside a cfg folder.
inline std::filesystem::path SettingsFilePath(const std::filesystem::path& cfg_dir) {
    return cfg_dir / "define.ecf";
}

// Loads the five values into settings. On false (missing, unreadable,
// not a regular file, over-long, bad checksum, a base port whose ports do
// not fit in 16 bits) its note has been told and settings are untouched.
[[nodiscard]] bool LoadSettingsFile(const std::filesystem::path& path, const SettingsNotes& notes,
                                    ProtocolSettings& settings);

// Rewrites entries 4 to 6 with the flag ('0' or '1') and the period value
// (1 to 9 decimal digits), body and trailer together, replacing the file
// whole or not at all. False after its note (nothing is told for invalid
// arguments).
[[nodiscard]] bool SaveMulticastTimer(const std::filesystem::path& path, std::string_view value,
                                      char flag, const SettingsNotes& notes);

// Appends the 2-byte checksum trailer to the file. False after its note
// (OpenFilePlain, TooLargePlain).
[[nodiscard]] bool AppendSettingsChecksum(const std::filesystem::path& path,
                                          const SettingsNotes& notes);

// Writes a complete, valid file with the given values, replacing any old one
// whole. False when the values fail CheckSettingsValues or the write fails.
[[nodiscard]] bool CreateSettingsFile(const std::filesystem::path& path,
                                      const ProtocolSettings& values);

} // namespace kestrel
