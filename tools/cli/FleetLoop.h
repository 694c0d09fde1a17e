#pragma once
// The loop that set, passwd, dhcp-refresh and upgrade share over their
// targets. Each target, in order, is looked up and checked as the window
// checks a click on its row, then handed to the command's step while a
// place is free. A step decides at once (a set waits for its answer) or
// later, through Decide (upgrades run side by side). The loop keeps the
// places, stops starting agents after a failure with --stop-on-failure or
// at an interrupt, and leaves to the command how it words each verdict and
// the agents it did not start.

#include "CliSession.h"
#include "TargetList.h"
#include "Verdict.h"
#include "protocol/set/DeviceSelection.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::cli {

class FleetLoop {
public:
    struct Options {
        SetCommandKind kind = SetCommandKind::Configuration;
        int lookup_ms = 3000;
        int places = 1; // agents under way at once
        bool stop_on_failure = false;
    };
    // What the step makes of a found agent: its verdict now, or none when it
    // is under way and decided later.
    using Step = std::function<std::optional<Verdict>(std::size_t index, const ChosenAgent& agent)>;
    // Each verdict, as it is known.
    using Decided = std::function<void(std::size_t index, const Verdict& verdict)>;

    FleetLoop(CliSession& session, const std::vector<NamedTarget>& targets, Options options);

    // Runs until every agent started has its verdict, or an interrupt comes
    // (agents may then be under way: under_way()).
    void Run(const Step& step, const Decided& decided);

    // An agent under way is decided; its place, if it still holds one, is
    // free again.
    void Decide(std::size_t index, Verdict verdict);
    // An agent under way gives back its place before its verdict.
    void Release(std::size_t index);

    bool Stopped() const;
    // The targets not started (not tried), in order.
    std::vector<std::size_t> not_started() const;
    bool decided(std::size_t index) const { return state_[index] == State::Decided; }
    bool holds_place(std::size_t index) const { return state_[index] == State::Holding; }
    // Started agents still without a verdict.
    std::vector<std::size_t> under_way() const;
    // The agent's address and MAC as it answered the lookup (empty before).
    const std::string& ip(std::size_t index) const { return ip_[index]; }
    const std::string& mac(std::size_t index) const { return mac_[index]; }
    bool failed() const { return failed_; }

private:
    enum class State { Waiting, Holding, Released, Decided };

    int PlacesHeld() const;
    bool MayStart() const;
    // Finds and checks these targets at once; decides those that fail and
    // returns the others with their agents.
    std::vector<std::pair<std::size_t, ChosenAgent>> LookUp(const std::vector<std::size_t>& batch);
    // The agent with this MAC in the same list again; false when it is gone.
    bool Refind(ChosenAgent& agent, const std::string& mac) const;

    CliSession& session_;
    const std::vector<NamedTarget>& targets_;
    Options options_;
    Decided decided_;
    std::vector<State> state_;
    std::vector<std::string> ip_;
    std::vector<std::string> mac_;
    std::size_t next_ = 0;
    bool failed_ = false;
    unsigned changes_ = 0; // places freed and verdicts, for the wait
};

} // namespace kestrel::cli
