/*
 * Walks the targets in order, keeping one State per target. A target is Waiting until taken into a
 * batch, Holding a place while started, Released when its place is given back before the verdict,
 * and Decided once the verdict is known. Run fills free places with a batch, looks the batch up
 * together through SelectTargets, finds each agent again by MAC and hands it to the step. Decide
 * and Release, called later by the step's owner, bump changes_ and wake the session so that Run's
 * wait ends. Run returns on an interrupt, or when nothing may start and nothing is under way.
 */
#include "FleetLoop.h"

#include "ExitCodes.h"
#include "TargetLookup.h"
#include "protocol/wire/DeviceRecord.h"

#include <algorithm>

namespace kestrel::cli {

FleetLoop::FleetLoop(CliSession& session, const std::vector<NamedTarget>& targets, Options options)
    : session_(session), targets_(targets), options_(options),
      state_(targets.size(), State::Waiting), ip_(targets.size()), mac_(targets.size()) {}

bool FleetLoop::Stopped() const {
    // Either the session's own stop or a signal caught process-wide counts.
    return session_.signals().stopped() || StopSignals::Received();
}

int FleetLoop::PlacesHeld() const {
    // Released agents are still under way but no longer count against places.
    return static_cast<int>(std::count(state_.begin(), state_.end(), State::Holding));
}

bool FleetLoop::MayStart() const {
    // With stop_on_failure, one failed verdict stops further starts, while agents under way carry
    // on.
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
    // Later verdicts for an already decided agent are dropped, so callers may decide it from
    // several paths.
    if (state_[i] == State::Decided)
        return;
    state_[i] = State::Decided;
    if (!verdict.ok())
        failed_ = true;
    ++changes_;
    // decided_ is set only by Run, so a Decide before Run only changes state.
    if (decided_)
        decided_(i, verdict);
    // Wakes the session so that the WaitUntil in Run checks changes_ again.
    session_.Wake();
}

void FleetLoop::Release(std::size_t i) {
    if (state_[i] != State::Holding)
        return;
    state_[i] = State::Released;
    ++changes_;
    session_.Wake();
}

std::vector<std::pair<std::size_t, ChosenAgent>>
FleetLoop::LookUp(const std::vector<std::size_t>& batch) {
    std::vector<Target> targets;
    for (const std::size_t i : batch)
        targets.push_back(targets_[i].target);
    std::vector<ChosenAgent> chosen;
    const std::vector<Verdict> looked =
        SelectTargets(session_, targets, options_.kind, options_.lookup_ms, chosen);
    std::vector<std::pair<std::size_t, ChosenAgent>> found;
    for (std::size_t k = 0; k < batch.size(); ++k) {
        const std::size_t i = batch[k];
        if (Stopped()) {
            Decide(i, {kExitInterrupted, "interrupted while looking for the agent; nothing sent"});
        } else if (!looked[k].ok()) {
            // A failed lookup with no reason reads as not found.
            Decide(i, {looked[k].code, looked[k].words.empty() ? "not found" : looked[k].words});
        } else {
            const DeviceRecord& record = chosen[k].Record(session_.tables());
            // Kept for the verdicts and for Refind, which matches by MAC.
            ip_[i] = std::string(FieldText(record.ip_text));
            mac_[i] = std::string(FieldText(record.mac_text));
            found.emplace_back(i, chosen[k]);
        }
    }
    return found;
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
        // The agents for the free places are looked up together, then
        // started together.
        std::vector<std::size_t> batch;
        while (MayStart() && PlacesHeld() < options_.places) {
            batch.push_back(next_);
            // Taken places count at once, so the while stops at places: with places 4 and one
            // held, three targets are taken.
            state_[next_++] = State::Holding;
        }
        for (auto& [i, agent] : LookUp(batch)) {
            if (Stopped()) {
                // Put back to Waiting so that not_started reports it as never tried.
                state_[i] = State::Waiting; // found, but never started
                continue;
            }
            // The steps before this one may have run the event loop, and a
            // rediscovery may have renumbered or emptied the list since.
            if (!Refind(agent, mac_[i])) {
                const auto again = LookUp({i});
                // LookUp has already decided the target when it is not found again.
                if (again.empty())
                    continue;
                agent = again.front().second;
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
        // Steps that decided at once, or lookups that failed, freed places; these are filled
        // before any wait.
        if (MayStart() && PlacesHeld() < options_.places)
            continue;
        // Until a place is freed or a verdict comes.
        const unsigned seen = changes_;
        // The wait ends at the next Decide or Release, each of which changes changes_ away from
        // this snapshot.
        session_.WaitUntil([&] { return changes_ != seen; }, -1);
    }
}

} // namespace kestrel::cli
