/*
 * Runs a firmware upgrade on many agents side by side on top of FleetLoop. Each agent found gets
 * its own UpgradeRun and RediscoveryTimer, whose signals feed the loop's Release and Decide. An
 * agent gives back its place once the image is stored, and it is decided by its rediscovery's
 * outcome, or earlier when the run ends otherwise. Verdicts are printed as they come, each after
 * clearing the progress board, which is redrawn from the agents' last progress. After the loop
 * returns, agents under way at an interrupt and targets never started get verdicts of their own.
 */
#include "FleetUpgrade.h"

#include "ExitCodes.h"
#include "FleetBoard.h"
#include "FleetLoop.h"
#include "Progress.h"
#include "UpgradeEndWords.h"
#include "WorstExit.h"
#include "core/LocalNetworks.h"
#include "protocol/upgrade/UpgradeChecks.h"
#include "protocol/upgrade/UpgradeMessages.h"
#include "protocol/words/OutcomeWords.h"
#include "upgrade/RediscoveryTimer.h"
#include "upgrade/UpgradeRun.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <unistd.h>

namespace kestrel::cli {

namespace {

// Exit code recorded for targets that were never started.
constexpr int kSkipped = -1;

// One agent on its way: the run on the shared port, its own rediscovery,
// and what is known of it so far.
struct Agent {
    std::size_t index = 0;
    // Before the run: the run points at it until it goes.
    std::unique_ptr<RediscoveryTimer> rediscovery;
    std::unique_ptr<UpgradeRun> run;
    std::unique_ptr<Progress> progress; // one agent's lines (no board)
    std::optional<SendFailure> send_failure;
    TransferProgress last{};
    bool transferring = false;
    bool stored = false; // the last block was acknowledged
    bool ended = false;  // Ended came (after the wait, when stored)
};

class Fleet {
public:
    Fleet(CommandStage& stage, const std::vector<NamedTarget>& targets,
          const FleetUpgradeOptions& options)
        : stage_(stage), session_(stage.session), out_(stage.out), options_(options),
          loop_(stage.session, targets,
                {.kind = SetCommandKind::FirmwareUpgrade,
                 .lookup_ms = options.lookup_ms,
                 .places = options.parallel,
                 .stop_on_failure = options.stop_on_failure}),
          verdicts_(targets.size()), agents_(targets.size()) {
        for (std::size_t i = 0; i < targets.size(); ++i)
            verdicts_[i].target = targets[i].text;
        // A board only where there is a terminal to redraw, and more than
        // one bar to show.
        if (!out_.quiet() && options.parallel > 1 && targets.size() > 1 &&
            ::isatty(::fileno(stderr)) == 1) {
            board_.emplace(stderr);
            // Every other write first clears the board, and Say redraws it afterwards.
            stage.notifier.BeforeWrite([this] { board_->Clear(); });
        }
    }

    ~Fleet() {
        // The hook captures this, so it is removed before the object goes.
        stage_.notifier.BeforeWrite({});
        // The runs go before the station's sockets.
        for (auto& agent : agents_)
            if (agent)
                agent->run->Cancel();
    }

    std::vector<UpgradeVerdict> Run() {
        loop_.Run([this](std::size_t i, const ChosenAgent& chosen) { return Start(i, chosen); },
                  [this](std::size_t i, const Verdict& verdict) { Said(i, verdict); });
        if (loop_.Stopped())
            Interrupted();
        // not_started also covers agents that were found but put back when an interrupt came.
        for (const std::size_t i : loop_.not_started())
            Say(i, kSkipped,
                loop_.Stopped() ? "not started: interrupted"
                                : "not started: an earlier agent failed (--stop-on-failure)");
        if (board_)
            board_->Clear();
        return verdicts_;
    }

private:
    // The verdict's line or object, above the board.
    void Say(std::size_t i, int code, std::string message) {
        UpgradeVerdict& v = verdicts_[i];
        v.exit_code = code;
        // Newlines become spaces so each verdict stays on one line.
        std::replace(message.begin(), message.end(), '\n', ' ');
        v.message = std::move(message);
        v.ip = loop_.ip(i);
        v.mac = loop_.mac(i);
        if (board_)
            board_->Clear();
        PrintUpgradeVerdict(out_, v);
        Draw(true);
    }
    void Said(std::size_t i, const Verdict& verdict) { Say(i, verdict.code, verdict.words); }

    std::optional<Verdict> Start(std::size_t i, const ChosenAgent& chosen);
    void Connect(Agent& agent);
    void Interrupted();
    void Draw(bool force = false);

    CommandStage& stage_;
    CliSession& session_;
    const Output& out_;
    const FleetUpgradeOptions& options_;
    FleetLoop loop_;
    std::vector<UpgradeVerdict> verdicts_;
    std::vector<std::unique_ptr<Agent>> agents_; // by target, once started
    std::optional<FleetBoardWriter> board_;
};

void Fleet::Draw(bool force) {
    if (!board_)
        return;
    std::vector<BoardRow> rows;
    BoardTotal total{.agents = verdicts_.size()};
    for (std::size_t i = 0; i < agents_.size(); ++i) {
        if (loop_.decided(i))
            ++total.done;
        const Agent* agent = agents_[i].get();
        if (!agent)
            continue;
        // Totals cover every started agent, decided or not, and bars only those holding a place. A
        // stored agent counts in full: total 1000 with 990 acknowledged adds 1000.
        total.size += agent->last.total;
        total.acknowledged += agent->stored ? agent->last.total : agent->last.acknowledged;
        if (!loop_.holds_place(i))
            continue;
        ++total.running;
        rows.push_back({verdicts_[i].target, agent->last.acknowledged, agent->last.total});
    }
    board_->Draw(rows, total, force);
}

std::optional<Verdict> Fleet::Start(std::size_t i, const ChosenAgent& chosen) {
    DeviceTables& tables = session_.tables();
    if (const auto refusal = CheckUpgradeTarget(tables, chosen, ReadLocalNetworks())) {
        stage_.notifier.Show(*refusal);
        // A refusal decides the agent at once, and no run is made for it.
        return Verdict{kExitRefusedInput, std::string(refusal->text)};
    }
    auto agent = std::make_unique<Agent>();
    agent->index = i;
    // Built before the run, which follows it through FollowWith.
    agent->rediscovery = std::make_unique<RediscoveryTimer>(session_.settings(), tables.discovery,
                                                            session_.network().sockets(),
                                                            session_.lists(), session_.events());
    agent->run = session_.station().NewUpgradeRun();
    agent->run->SetTarget(tables, chosen);
    agent->run->FollowWith(&session_.station().eventLog(), agent->rediscovery.get());
    // Per-agent lines are made only when there is no board to show the bar.
    if (!board_)
        agent->progress = std::make_unique<Progress>(stderr, verdicts_[i].target, !out_.quiet());
    // Connected before Start, so the run's first signals already find their handlers.
    Connect(*agent);
    // Those started together share the one re-join before their triggers.
    agent->run->Start(options_.password, options_.firmware);
    // The handlers hold a reference to the Agent itself, which stays put when the unique_ptr moves
    // into agents_.
    agents_[i] = std::move(agent);
    Draw(true);
    // No verdict yet: Ended or the rediscovery's Finished decides it later.
    return std::nullopt;
}

void Fleet::Connect(Agent& agent) {
    const std::size_t i = agent.index;
    UpgradeRun& run = *agent.run;
    QObject::connect(&run, &UpgradeRun::SendFailed, [this, &agent](const SendFailure& failure) {
        std::string storage;
        stage_.notifier.Show(SendFailureMessage(failure, storage));
        // Kept for the verdict in case the run then ends without completing.
        agent.send_failure = failure;
    });
    QObject::connect(&run, &UpgradeRun::TransferStarted, [&agent] { agent.transferring = true; });
    QObject::connect(&run, &UpgradeRun::Progress, [this, &agent](const TransferProgress& p) {
        agent.last = p;
        if (agent.progress)
            agent.progress->Update(p.acknowledged, p.total);
        // Unforced, so a stream of progress redraws at most once per frame interval.
        Draw();
    });
    QObject::connect(&run, &UpgradeRun::Stored, [this, &agent, i] {
        agent.stored = true;
        if (agent.progress)
            agent.progress->Complete(agent.last.total);
        // The image is whole, so the place goes to the next agent while this one reboots.
        loop_.Release(i);
        Draw(true);
    });
    QObject::connect(&run, &UpgradeRun::Ended, [this, &agent, i](const UpgradeEnd& end) {
        agent.ended = true;
        if (end.kind != UpgradeEndKind::Completed) {
            if (agent.progress)
                agent.progress->Finish();
            // Decide ignores any rediscovery outcome that follows, since the agent is already
            // decided.
            loop_.Decide(i, EndedBeforeRediscovery(end, agent.send_failure, stage_.notifier));
            return;
        }
        UpgradeVerdict& v = verdicts_[i];
        v.image_stored = true;
        v.bytes = end.total;
        // Release does nothing when Stored has already released the place.
        loop_.Release(i);
        if (board_)
            board_->Clear();
        out_.Note(v.target + ": " + UpgradeCompleteText(end.total, end.total) +
                  "; waiting for the agent to come back");
        Draw(true);
    });
    QObject::connect(agent.rediscovery.get(), &RediscoveryTimer::Finished,
                     [this, i](Rediscovery::Outcome outcome) {
                         // A completed upgrade's verdict comes from whether the agent was seen
                         // again.
                         loop_.Decide(i, {RediscoveryExit(outcome),
                                          std::string(RediscoveryMessage(outcome).text)});
                     });
}

void Fleet::Interrupted() {
    for (const std::size_t i : loop_.under_way()) {
        Agent* agent = agents_[i].get();
        if (!agent)
            continue;
        UpgradeVerdict& v = verdicts_[i];
        const TftpTransfer& transfer = agent->run->transfer().transfer();
        // The finishing wait is the state after the last ACK.
        const bool stored = agent->stored || transfer.state() == TftpTransfer::State::Finishing;
        // bytes counts the whole image when stored, and otherwise only what was acknowledged.
        v.image_stored = stored;
        v.bytes = stored ? agent->last.total : agent->last.acknowledged;
        // Cancelled before Decide, so the run has stopped before its verdict is printed.
        agent->run->Cancel();
        if (agent->progress)
            agent->progress->Finish();
        std::string words;
        if (agent->ended)
            words = "interrupted while waiting for the agent to come back: the image was stored; "
                    "the agent may be rebooting";
        else if (stored)
            words = "interrupted after the last block was acknowledged: the image was stored; "
                    "the agent may be rebooting";
        else if (agent->transferring)
            words = "interrupted before the last block was acknowledged (" +
                    std::to_string(agent->last.acknowledged) + " of " +
                    std::to_string(agent->last.total) + " bytes): the image was not stored whole";
        else
            words = "interrupted before the agent's answer to the trigger: nothing sent over TFTP";
        // The words say how far the agent got, checked from the latest stage back: ended, stored,
        // transferring, then not yet answered.
        loop_.Decide(i, {kExitInterrupted, std::move(words)});
    }
}

} // namespace

std::vector<UpgradeVerdict> RunFleetUpgrade(CommandStage& stage,
                                            const std::vector<NamedTarget>& targets,
                                            const FleetUpgradeOptions& options) {
    Fleet fleet(stage, targets, options);
    // The fleet's destructor cancels any runs still going once the verdicts have been copied out.
    return fleet.Run();
}

} // namespace kestrel::cli
