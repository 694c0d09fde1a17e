/*
 * Turns the shared code's message boxes into printed lines, filtered by quiet mode and routed by
 * icon to stderr or stdout.
 */
#include "CliNotifier.h"

#include <cstdio>

namespace kestrel::cli {

void CliNotifier::Show(const Message& message) {
    const bool problem = message.icon == MessageIcon::Error || message.icon == MessageIcon::Warning;
    if (quiet_ && !problem)
        return;
    const bool to_stderr = problem || info_to_stderr_;
    std::FILE* out = to_stderr ? stderr : stdout;
    if (before_write_)
        before_write_();
    // The words as the window shows them, one box per line.
    std::fprintf(out, "%.*s\n", static_cast<int>(message.text.size()), message.text.data());
    // Flushed at once so the lines keep their order against text written to the other stream.
    std::fflush(out);
}

void CliNotifier::Say(std::string_view text, MessageIcon icon) {
    // The caption is required by Message, but Show prints only the text.
    Show(Message{text, kErrorCaption, icon});
}

bool CliNotifier::Ask(const Message&) {
    return true;
}

} // namespace kestrel::cli
