/*
 * Reads, rewrites and creates define.ecf through the FileBytes helpers and the settings codec.
 * Each entry point reads the file under its own size cap, checks or builds the checksum trailer,
 * and reports every failure through the optional notes callback before returning false. Loading
 * decodes and checks everything before copying into settings. Rewriting unscrambles the body,
 * replaces the timer entries, scrambles it back and appends a fresh trailer, then replaces the
 * file in one write.
 */
#include "protocol/settings/SettingsFile.h"

#include "protocol/files/FileBytes.h"

#include <string>

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// Views the string's characters as mutable bytes so Scramble and Unscramble can work in place; the
// span is valid only while the string is not resized.
std::span<uint8_t> Bytes(std::string& s) {
    return {reinterpret_cast<uint8_t*>(s.data()), s.size()};
}

// Notes are optional: an empty std::function is skipped, which is how a quiet load stays silent.
// base_port only carries meaning for BasePortError.
void Tell(const SettingsNotes& notes, SettingsNote::Kind kind, uint32_t base_port = 0) {
    if (notes)
        notes({kind, base_port});
}

} // namespace

bool LoadSettingsFile(const fs::path& path, const SettingsNotes& notes,
                      ProtocolSettings& settings) {
    const FileRead file = ReadFileBytes(path, kLoaderMaxBytes, false);
    // Every status other than Ok returns before decoding; Unreadable and NotRegular share one
    // note.
    switch (file.status) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::Missing:
        Tell(notes, SettingsNote::Kind::NotFound);
        return false;
    case ReadStatus::Unreadable:
    case ReadStatus::NotRegular:
        Tell(notes, SettingsNote::Kind::OpenFailed);
        return false;
    case ReadStatus::TooLarge:
        Tell(notes, SettingsNote::Kind::TooLarge);
        return false;
    }

    // The checksum is tested before any decoded entry is trusted.
    const DecodedSettings decoded = DecodeSettingsImage(file.bytes);
    if (!decoded.checksum_ok) {
        Tell(notes, SettingsNote::Kind::ChecksumError);
        return false;
    }
    const SettingsEntries& e = decoded.entries;
    // A port past 65535 would wrap to a low port, 0 to a random one.
    if (!BasePortFits(e.base_port)) {
        Tell(notes, SettingsNote::Kind::BasePortError, e.base_port);
        return false;
    }
    // Only reached after every check has passed, so on any false return settings keep their old
    // values.
    settings.utility_id = e.utility_id;
    settings.base_port = e.base_port;
    settings.multicast_group = e.multicast_group;
    settings.multicast_timer_flag = e.multicast_timer_flag;
    settings.multicast_timer = e.multicast_timer;
    return true;
}

bool SaveMulticastTimer(const fs::path& path, std::string_view value, char flag,
                        const SettingsNotes& notes) {
    // Invalid arguments are refused before the file is opened, and no note is told for them.
    if ((flag != '0' && flag != '1') || !IsTimerValueText(value))
        return false;

    const FileRead file = ReadFileBytes(path, kRewriterMaxBytes, true);
    if (file.status != ReadStatus::Ok) {
        Tell(notes, SettingsNote::Kind::OpenFilePlain);
        return false;
    }
    // A bad trailer is reported, then repaired by the rewrite.
    if (file.bytes.size() < 2 || SettingsChecksum(file.bytes) != 0xFF)
        Tell(notes, SettingsNote::Kind::ChecksumPlain);

    // The body is copied into a string so it can be unscrambled in place and handed to the
    // text-based rewrite.
    std::string text(file.bytes.begin(), file.bytes.end());
    Unscramble(Bytes(text));
    std::optional<std::string> body = RewriteTimerEntries(text, value, flag);
    if (!body) {
        // Without the three keys there is nothing we could rewrite safely.
        Tell(notes, SettingsNote::Kind::FormatError);
        return false;
    }
    Scramble(Bytes(*body));

    std::vector<uint8_t> image(body->begin(), body->end());
    // The cap is checked on the rewritten body before the trailer is added, so the written image
    // may be up to the trailer's size over kRewriterMaxBytes.
    if (image.size() > kRewriterMaxBytes) {
        Tell(notes, SettingsNote::Kind::TooLargePlain);
        return false;
    }
    // The trailer is computed over the scrambled bytes, as they will lie on disk.
    const auto trailer = SettingsTrailer(image);
    image.insert(image.end(), trailer.begin(), trailer.end());
    if (!ReplaceFileContents(path, image)) {
        Tell(notes, SettingsNote::Kind::CreatedFail);
        return false;
    }
    return true;
}

bool AppendSettingsChecksum(const fs::path& path, const SettingsNotes& notes) {
    const FileRead file = ReadFileBytes(path, kRewriterMaxBytes, false);
    if (file.status == ReadStatus::TooLarge) {
        Tell(notes, SettingsNote::Kind::TooLargePlain);
        return false;
    }
    if (file.status != ReadStatus::Ok) {
        Tell(notes, SettingsNote::Kind::OpenFilePlain);
        return false;
    }
    // Nothing looks for an existing trailer: the new one is computed over every byte read and
    // appended after them.
    std::vector<uint8_t> image = file.bytes;
    const auto trailer = SettingsTrailer(file.bytes);
    image.insert(image.end(), trailer.begin(), trailer.end());
    // A failed replace is told as OpenFilePlain here, where SaveMulticastTimer tells CreatedFail.
    if (!ReplaceFileContents(path, image)) {
        Tell(notes, SettingsNote::Kind::OpenFilePlain);
        return false;
    }
    return true;
}

bool CreateSettingsFile(const fs::path& path, const ProtocolSettings& values) {
    // A truthy result from CheckSettingsValues means a problem, so the file is left untouched.
    if (CheckSettingsValues(values))
        return false;
    return ReplaceFileContents(path, BuildSettingsImage(values));
}

} // namespace kestrel
