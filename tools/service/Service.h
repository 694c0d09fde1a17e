#pragma once
// The service (kestrel-cli serve): the window's watching without a window. define.ecf,
// the one-instance guard, monitor.cfg, the three sockets, then polling, the
// alive check and the keep-alive in the window's order; metrics over HTTP,
// events to the journal, syslog.log as ever. SIGHUP reloads the monitor
// list, SIGTERM ends it.

#include "ServeOptions.h"

namespace kestrel::serve {

// The exit status: 0 after SIGTERM, 130 after SIGINT, 2 when it could not
// start (files, sockets, the metrics port, the ports held by another program).
int RunService(const ServeOptions& options);

} // namespace kestrel::serve
