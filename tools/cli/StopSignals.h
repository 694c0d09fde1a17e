#pragma once
// SIGINT and SIGTERM end a command cleanly: they come through the signal
// pipe, and the event loop asks the command to stop.

#include "core/SignalPipe.h"

#include <QObject>

namespace kestrel::cli {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // The one for the whole run, installed by main() once the application
    // object exists, so an interrupt at any moment is caught.
    static StopSignals& Instance();

    StopSignals();

    bool stopped() const { return stopped_; }
    // The signal that stopped the command, 0 before.
    int signal() const { return signal_; }

    // Whether SIGINT or SIGTERM came while the handlers were installed,
    // even if no event loop has seen it yet: main() then exits 130.
    static bool Received();

Q_SIGNALS:
    void Stop();

private:
    SignalPipe pipe_{SIGINT, SIGTERM};
    bool stopped_ = false;
    int signal_ = 0;
};

} // namespace kestrel::cli
