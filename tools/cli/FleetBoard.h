#pragma once
// A fleet upgrade's progress on a terminal: one bar per running agent and
// the fleet's total under them, redrawn in place. The text is made here; the
// writer (FleetBoardWriter) decides when. Other lines (verdicts, errors) go
// above the board: it is cleared before they are written and drawn again
// after.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <QElapsedTimer>

namespace kestrel::cli {

struct BoardRow {
    std::string label; // the target as named
    uint32_t acknowledged = 0;
    uint32_t size = 0;
};

struct BoardTotal {
    std::size_t agents = 0;
    std::size_t done = 0;    // a verdict is known
    std::size_t running = 0; // holding a place on the link
    uint64_t acknowledged = 0;
    uint64_t size = 0; // of the agents started so far
};

// "fleet: 3 of 50 agents done, 16 transferring; 12.3 of 50.0 MiB acknowledged"
std::string BoardTotalLine(const BoardTotal& total);

// The control text that erases `drawn` lines drawn last (the cursor stands
// below them) and leaves the cursor where the first one began.
std::string BoardErase(int drawn);
// Erase, then the rows and the total, each on a line of its own.
std::string BoardFrame(int drawn, const std::vector<BoardRow>& rows, const BoardTotal& total);

class FleetBoardWriter {
public:
    // At most one frame in this many milliseconds, unless forced.
    static constexpr int kFrameMs = 100;

    explicit FleetBoardWriter(std::FILE* out) : out_(out) {}

    // Draws when the last frame is old enough, or always when forced.
    void Draw(const std::vector<BoardRow>& rows, const BoardTotal& total, bool force = false);
    // Removes the board, so that a line can be written where it stood.
    void Clear();
    int drawn() const { return drawn_; }

private:
    std::FILE* out_;
    int drawn_ = 0;
    QElapsedTimer last_;
};

} // namespace kestrel::cli
