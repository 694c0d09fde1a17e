#include "FleetLoop.h"

#include "ExitCodes.h"
#include "TargetLookup.h"
#include "protocol/wire/DeviceRecord.h"

#include <algorithm>

namespace kestrel::cli {

FleetLoop::FleetLoop(CliSession& session, const std::vector<NamedTarget>& targets,
                     Options options)
    : session_(session), targets_(targets), options_(options),
      state_(targets.size(), State::Waiting), ip_(targets.size()), mac_(targets.size()) {}

bool FleetLoop::Stopped() const {
    return session_.signals().stopped() || StopSignals::Received();
}

int FleetLoop::PlacesHeld() const {
    return static_cast<int>(std::count(state_.begin(), state_.end(), State::Holding));
}

bool FleetLoop::MayStart() const {
    return next_ < targets_.size() && !Stopped() && !(options_.stop_on_failure && failed_);
}

std::vector<std::size_t> FleetLoop::not_started() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < state_.size(); ++i)
        if (state_[i] == State::Waiting)
            out.push_back(i);
    return out;
}

std::vector<std::size_t> FleetLoop::under_way() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < next_; ++i)
        if (state_[i] == State::Holding || state_[i] == State::Released)
            out.push_back(i);
    return out;
}

void FleetLoop::Decide(std::size_t i, Verdict verdict) {
    if (state_[i] == State::Decided)
        return;
    state_[i] = State::Decided;
    if (!verdict.ok())
        failed_ = true;
    ++changes_;
    if (decided_)
        decided_(i, verdict);
    session_.Wake();
}

void FleetLoop::Release(std::size_t i) {
    if (state_[i] != State::Holding)
        return;
    state_[i] = State::Released;
    ++changes_;
    session_.Wake();
}

std::optional<Verdict> FleetLoop::Lookup(std::size_t i, ChosenAgent& agent) {
    const Verdict looked =
        SelectTarget(session_, targets_[i].target, options_.kind, options_.lookup_ms, agent);
    if (Stopped())
        return Verdict{kExitInterrupted, "interrupted while looking for the agent; nothing sent"};
    if (!looked.ok())
        return Verdict{looked.code, looked.words.empty() ? "not found" : looked.words};
    const DeviceRecord& record = agent.Record(session_.tables());
    ip_[i] = std::string(FieldText(record.ip_text));
    mac_[i] = std::string(FieldText(record.mac_text));
    return std::nullopt;
}

bool FleetLoop::Refind(ChosenAgent& agent, const std::string& mac) const {
    const DeviceTable& table =
        agent.in_monitor() ? session_.tables().monitor : session_.tables().discovery;
    const auto records = table.InUse();
    for (std::size_t n = 0; n < records.size(); ++n)
        if (FieldText(records[n].mac_text) == mac) {
            agent.index = static_cast<int>(n);
            return true;
        }
    return false;
}

void FleetLoop::Run(const Step& step, const Decided& decided) {
    decided_ = decided;
    while (true) {
        // The agents for the free places are found first, then started
        // together.
        std::vector<std::pair<std::size_t, ChosenAgent>> found;
        // (A found agent holds its place already.)
        while (MayStart() && PlacesHeld() < options_.places) {
            const std::size_t i = next_++;
            state_[i] = State::Holding;
            ChosenAgent agent;
            if (std::optional<Verdict> failed = Lookup(i, agent)) {
                Decide(i, std::move(*failed));
                if (Stopped())
                    break;
                continue;
            }
            found.emplace_back(i, agent);
        }
        for (auto& [i, agent] : found) {
            if (Stopped()) {
                state_[i] = State::Waiting; // found, but never started
                continue;
            }
            // The lookups after this one ran the event loop, and a
            // rediscovery may have renumbered or emptied the list since.
            if (!Refind(agent, mac_[i]))
                if (std::optional<Verdict> failed = Lookup(i, agent)) {
                    Decide(i, std::move(*failed));
                    continue;
                }
            std::optional<Verdict> verdict = step(i, agent);
            if (verdict) {
                // A step that ends under an interrupt was cut short by it.
                if (Stopped() && verdict->code != kExitInterrupted)
                    verdict = Verdict{kExitInterrupted,
                                      verdict->words.empty() ? "Interrupted" : verdict->words};
                Decide(i, std::move(*verdict));
            }
        }
        if (Stopped())
            return;
        if (!MayStart() && under_way().empty())
            return;
        if (MayStart() && PlacesHeld() < options_.places)
            continue;
        // Until a place is freed or a verdict comes.
        const unsigned seen = changes_;
        session_.WaitUntil([&] { return changes_ != seen; }, -1);
    }
}

} // namespace kestrel::cli
