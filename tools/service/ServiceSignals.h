#pragma once
// SIGTERM and SIGINT end the service, SIGHUP reloads its monitor list; all
// three come through the signal pipe.

#include "core/SignalPipe.h"

#include <QObject>

namespace kestrel::serve {

class ServiceSignals : public QObject {
    Q_OBJECT
public:
    ServiceSignals();
    bool ok() const { return pipe_.ok(); }

Q_SIGNALS:
    void Stop(int signal);
    void Reload();

private:
    SignalPipe pipe_{SIGTERM, SIGINT, SIGHUP};
};

} // namespace kestrel::serve
