/*
 * Builds the fleet board's text (bar rows, a total line and the control codes that erase the
 * previous frame) and writes it through FleetBoardWriter. The writer throttles redraws and tracks
 * how many lines stand on screen, so that the next frame or a Clear can remove them.
 */
#include "FleetBoard.h"

#include "ProgressText.h"

namespace kestrel::cli {

namespace {

std::string MiB(uint64_t bytes) {
    char text[32];
    // One decimal of mebibytes: 12,897,485 bytes give 12.3.
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace

std::string BoardTotalLine(const BoardTotal& total) {
    return "fleet: " + std::to_string(total.done) + " of " + std::to_string(total.agents) +
           " agents done, " + std::to_string(total.running) + " transferring; " +
           MiB(total.acknowledged) + " of " + MiB(total.size) + " MiB acknowledged";
}

std::string BoardErase(int drawn) {
    if (drawn <= 0)
        return {};
    // Up to the first line, then everything below the cursor goes.
    return "\x1b[" + std::to_string(drawn) + "F\x1b[J";
}

std::string BoardFrame(int drawn, const std::vector<BoardRow>& rows, const BoardTotal& total) {
    std::string text = BoardErase(drawn);
    for (const BoardRow& row : rows)
        text += ProgressText::BarLine(row.label + ": ",
                                      ProgressText::Percent(row.acknowledged, row.size),
                                      row.acknowledged, row.size) +
                "\n";
    text += BoardTotalLine(total) + "\n";
    return text;
}

void FleetBoardWriter::Draw(const std::vector<BoardRow>& rows, const BoardTotal& total,
                            bool force) {
    // An invalid timer (no frame yet, or just cleared) never holds a draw back.
    if (!force && last_.isValid() && last_.elapsed() < kFrameMs)
        return;
    last_.start();
    const std::string text = BoardFrame(drawn_, rows, total);
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
    // Each row plus the total line, so the next erase goes up exactly that far.
    drawn_ = static_cast<int>(rows.size()) + 1;
}

void FleetBoardWriter::Clear() {
    if (drawn_ == 0)
        return;
    std::fputs(BoardErase(drawn_).c_str(), out_);
    std::fflush(out_);
    drawn_ = 0;
    last_.invalidate(); // what was cleared comes back at the next chance
}

} // namespace kestrel::cli
