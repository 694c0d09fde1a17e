#include "ServiceSignals.h"

namespace kestrel::serve {

ServiceSignals::ServiceSignals() {
    connect(&pipe_, &SignalPipe::arrived, this, [this](const std::vector<int>& numbers) {
        // A stop wins over a reload that came with it.
        int stop = 0;
        bool reload = false;
        for (const int number : numbers) {
            if (number == SIGHUP)
                reload = true;
            else
                stop = number;
        }
        if (stop)
            Q_EMIT Stop(stop);
        else if (reload)
            Q_EMIT Reload();
    });
}

} // namespace kestrel::serve
