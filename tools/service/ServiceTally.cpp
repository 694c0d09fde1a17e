/*
 * Keeps per-address answer, loss and trap state, plus the totals, as core events arrive. Snapshot
 * walks the monitor table and joins each address to its tally entry.
 */
#include "ServiceTally.h"

#include "protocol/lists/RowTexts.h"

#include <set>

namespace kestrel::serve {

void ServiceTally::Answered(std::string_view ip, Clock::time_point at) {
    // operator[] makes an entry for an address seen the first time.
    Agent& a = agents_[std::string(ip)];
    a.answered = true;
    a.lost = false;
    a.last_answer = at;
}

void ServiceTally::Dropped(DropReason reason) {
    const auto i = static_cast<std::size_t>(reason);
    // A reason beyond the totals array is not counted, rather than written past its end.
    if (i < totals_.dropped.size())
        ++totals_.dropped[i];
}

void ServiceTally::SendFailed(SendKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    if (i < totals_.send_errors.size())
        ++totals_.send_errors[i];
}

ServiceMetrics ServiceTally::Snapshot(const DeviceTable& monitor, Clock::time_point now) const {
    ServiceMetrics m = totals_;
    m.agents.reserve(static_cast<std::size_t>(monitor.count()));
    std::set<std::string_view, std::less<>> seen;
    for (const DeviceRecord& r : monitor.InUse()) {
        // Two records may come to claim one address; one series per address.
        if (!seen.insert(FieldText(r.ip_text)).second)
            continue;
        AgentMetrics a{.ip = std::string(FieldText(r.ip_text)),
                       .mac = std::string(FieldText(r.mac_text)),
                       .system_name = std::string(FieldText(r.system_name)),
                       .product = std::string(FieldText(r.product_name)),
                       .up = false,
                       .polls_missed = r.missed_polls,
                       .seconds_since_answer = std::nullopt,
                       .traps = 0,
                       .version = VersionText(r),
                       .interface_version = r.interface_version};
        // An address with no tally entry has had no event: it shows as down, with no time since
        // answer and no traps.
        if (const auto it = agents_.find(a.ip); it != agents_.end()) {
            const Agent& t = it->second;
            // Up needs an answer since watching began and no loss after it; a lost agent stays
            // down until Answered or Back clears lost.
            a.up = t.answered && !t.lost;
            a.traps = t.traps;
            if (t.answered)
                a.seconds_since_answer = std::chrono::duration<double>(now - t.last_answer).count();
        }
        m.agents.push_back(std::move(a));
    }
    return m;
}

} // namespace kestrel::serve
