/*
 * Serves the metrics over HTTP. The constructor registers a GET /metrics route that calls the
 * stored body function at every request, and Listen binds a TCP listener to the server.
 */
#include "MetricsServer.h"

#include "MetricsText.h"

#include <QHostAddress>
#include <QHttpServerResponse>
#include <QTcpServer>

#include <memory>

namespace kestrel::serve {

MetricsServer::MetricsServer(std::function<std::string()> body) : body_(std::move(body)) {
    // Captures this, so the object must outlive the server's use of the route. body_ is called
    // afresh for each scrape.
    server_.route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
        const std::string text = body_();
        return QHttpServerResponse(QByteArray(kMetricsContentType.data(),
                                              static_cast<qsizetype>(kMetricsContentType.size())),
                                   QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    });
}

QString MetricsServer::Listen(const ListenAddress& address) {
    auto tcp = std::make_unique<QTcpServer>();
    if (!tcp->listen(QHostAddress(QString::fromStdString(address.host)), address.port))
        return tcp->errorString();
    // Released only after listen succeeded. On failure, the unique_ptr deletes the listener.
    server_.bind(tcp.release()); // the HTTP server takes it as its child
    return {};
}

} // namespace kestrel::serve
