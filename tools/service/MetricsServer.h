#pragma once
// The HTTP side: GET /metrics answers the exposition text, anything else 404.

#include "ServeOptions.h"

#include <QHttpServer>
#include <QString>

#include <functional>
#include <string>

namespace kestrel::serve {

class MetricsServer {
public:
    explicit MetricsServer(std::function<std::string()> body);
    // Empty when listening; else why not.
    QString Listen(const ListenAddress& address);

private:
    QHttpServer server_;
    std::function<std::string()> body_;
};

} // namespace kestrel::serve
