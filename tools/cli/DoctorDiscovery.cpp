/*
 * Runs one discovery through its own CommandStage, as discover does, and sorts the agents that
 * answered by the card whose subnet holds their address. Every card that is up, has IPv4 and is
 * not loopback gets a finding even without answers, and agents in no card's subnet are counted
 * together. A single fail is added when nobody answered at all. Opening or sending failures return
 * one fail each that points at the earlier lines.
 */
#include "DoctorDiscovery.h"

#include "CommandStage.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <map>

namespace kestrel::cli {

namespace {

// The card whose network holds the agent's address; empty when none does.
std::string CardOf(uint32_t ip) {
    // The first card in allInterfaces order whose IPv4 subnet holds the address wins; loopback and
    // down cards are not skipped here.
    const QHostAddress agent(ip);
    for (const QNetworkInterface& card : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& e : card.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                agent.isInSubnet(e.ip(), e.prefixLength()))
                return card.name().toStdString();
    return {};
}

bool HasIpv4(const QNetworkInterface& card) {
    for (const QNetworkAddressEntry& e : card.addressEntries())
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return true;
    return false;
}

} // namespace

DoctorFindings CheckDiscovery(const CommandArgs& args, int timeout_ms) {
    CommandStage stage(args);
    if (!stage.session.Open())
        return {Fail("discovery", "the sockets could not be opened (see above)",
                     "fix the failing lines above first")};
    if (!stage.session.Discover(timeout_ms))
        return {Fail("discovery", "the request could not be sent",
                     "fix the card and route lines above first")};
    // Seeded with zero so a card with no answers still gets its warn.
    std::map<std::string, int> per_card;
    for (const QNetworkInterface& card : QNetworkInterface::allInterfaces())
        if (!card.flags().testFlag(QNetworkInterface::IsLoopBack) &&
            card.flags().testFlag(QNetworkInterface::IsUp) && HasIpv4(card))
            per_card[card.name().toStdString()] = 0;
    int elsewhere = 0;
    // operator[] below adds a card not seeded above, such as a down card whose subnet holds the
    // address, so it gets a line too.
    for (const DeviceRecord& r : stage.session.tables().discovery.InUse()) {
        const std::string card = CardOf(r.ip);
        if (card.empty())
            ++elsewhere;
        else
            ++per_card[card];
    }
    DoctorFindings findings;
    // Starts from the agents outside every subnet, so they count toward the total that decides the
    // final fail.
    int total = elsewhere;
    for (const auto& [card, count] : per_card) {
        total += count;
        const std::string check = "discovery " + card;
        if (count > 0)
            findings.push_back(Ok(check, std::to_string(count) + " agent(s) answered"));
        else
            findings.push_back(Warn(check, "no agent answered from its networks",
                                    "check the cable and the agents; an agent on another "
                                    "network answers only by broadcast on the same link"));
    }
    if (elsewhere > 0)
        findings.push_back(Warn("discovery",
                                std::to_string(elsewhere) +
                                    " agent(s) answered from outside every card's "
                                    "network",
                                "set with kestrel-cli set TARGET --ip A --mask A"));
    // Example: two silent cards and one agent elsewhere give two warns and the elsewhere warn, but
    // no fail, since total is 1.
    if (total == 0)
        findings.push_back(Fail("discovery", "no agent answered within the time",
                                "fix the lines above; then try a longer --timeout"));
    return findings;
}

} // namespace kestrel::cli
