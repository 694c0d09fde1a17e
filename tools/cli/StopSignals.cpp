#include "StopSignals.h"

namespace kestrel::cli {

StopSignals::StopSignals() {
    connect(&pipe_, &SignalPipe::arrived, this, [this](const std::vector<int>& numbers) {
        stopped_ = true;
        signal_ = numbers.back();
        Q_EMIT Stop();
    });
}

StopSignals& StopSignals::Instance() {
    // Kept to the end: the handlers stay as long as the process runs.
    static StopSignals* const instance = new StopSignals;
    return *instance;
}

bool StopSignals::Received() {
    return SignalPipe::Received(SIGINT) || SignalPipe::Received(SIGTERM);
}

} // namespace kestrel::cli
