/*
 * Turns acknowledged byte counts into progress text, either a terminal bar or plain tenth lines,
 * for the caller to write. shown_ holds what was last emitted, so Update returns text only on a
 * change. Complete or Finish closes a bar's open line.
 */
#include "ProgressText.h"

#include <cstdio>

namespace kestrel::cli {

namespace {

constexpr int kBarWidth = 40;

std::string Counted(int percent, uint32_t acknowledged, uint32_t size) {
    char text[64];
    std::snprintf(text, sizeof text, "%3d%% %u/%u bytes", percent, acknowledged, size);
    return text;
}

} // namespace

ProgressText::ProgressText(bool terminal, std::string label)
    : terminal_(terminal), label_(std::move(label)) {
    if (!label_.empty())
        label_ += ": ";
    // Plain mode starts at tenth 0, so its first line is 10 %, never 0 %; the terminal's -1 lets 0
    // % be drawn.
    if (!terminal_)
        shown_ = 0;
}

int ProgressText::Percent(uint32_t acknowledged, uint32_t size) {
    if (size == 0)
        return 0;
    if (acknowledged >= size)
        return 100;
    // The 64-bit product cannot overflow; for example, 1600 of 4000 gives 160000 / 4000 = 40.
    return static_cast<int>(uint64_t{acknowledged} * 100 / size);
}

std::string ProgressText::BarLine(const std::string& label, int percent, uint32_t acknowledged,
                                  uint32_t size) {
    // For example, 40 % fills 40 * 40 / 100 = 16 of the 40 cells.
    const auto filled = static_cast<std::size_t>(percent * kBarWidth / 100);
    return label + "[" + std::string(filled, '#') +
           std::string(static_cast<std::size_t>(kBarWidth) - filled, '.') + "] " +
           Counted(percent, acknowledged, size);
}

std::string ProgressText::Bar(int percent, uint32_t acknowledged, uint32_t size) {
    if (percent == shown_)
        return {};
    shown_ = percent;
    open_line_ = true;
    return "\r" + BarLine(label_, percent, acknowledged, size);
}

std::string ProgressText::Lines(int tenth, uint32_t acknowledged, uint32_t size) {
    std::string text;
    // Each tenth gets its line, also when one acknowledgement passes several.
    for (int t = shown_ + 1; t <= tenth; ++t)
        text += label_ + "Upgrade..." + Counted(t * 10, acknowledged, size) + "\n";
    // With shown_ at 2 and tenth at 5, the loop says 30, 40 and 50 %, all with the same counts;
    // shown_ never goes back.
    if (tenth > shown_)
        shown_ = tenth;
    return text;
}

std::string ProgressText::Update(uint32_t acknowledged, uint32_t size) {
    const int percent = Percent(acknowledged, size);
    if (terminal_)
        return Bar(percent, acknowledged, size);
    return Lines(percent / 10, acknowledged, size);
}

std::string ProgressText::Complete(uint32_t size) {
    if (!terminal_)
        return Lines(10, size, size);
    // Bar returns nothing when 100 % is already drawn, yet Finish still ends the line.
    std::string text = Bar(100, size, size);
    return text + Finish();
}

std::string ProgressText::Finish() {
    if (!open_line_)
        return {};
    open_line_ = false;
    return "\n";
}

} // namespace kestrel::cli
