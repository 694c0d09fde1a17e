/*
 * Checks this computer's network cards, routes and reverse-path filter for the doctor. Cards lists
 * every interface but loopback, and each check walks that list: CheckCards grades each card by a
 * fixed order of tests and adds one fail when none is usable. CheckRoutes asks the ip tool which
 * card the broadcast address and the group leave by, reads the answer with RouteCard, and checks
 * that card with Usable. CheckReversePathFilter reads rp_filter from /proc for each usable card
 * and warns on strict mode. Each returns its own list of findings for the doctor to append.
 */
#include "DoctorCards.h"

#include "ToolRun.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>

#include <algorithm>

namespace kestrel::cli {

namespace {

// Loopback is left out of every card list here, which is why CheckRoutes accepts a route by lo on
// its own.
std::vector<QNetworkInterface> Cards() {
    std::vector<QNetworkInterface> cards;
    for (const QNetworkInterface& card : QNetworkInterface::allInterfaces())
        if (!card.flags().testFlag(QNetworkInterface::IsLoopBack))
            cards.push_back(card);
    return cards;
}

// Only IPv4 entries count; a card with addresses of other protocols alone has none here.
std::vector<QNetworkAddressEntry> Ipv4Of(const QNetworkInterface& card) {
    std::vector<QNetworkAddressEntry> entries;
    for (const QNetworkAddressEntry& e : card.addressEntries())
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
            entries.push_back(e);
    return entries;
}

// Usable needs only up and an IPv4 address; multicast and carrier are not required.
bool Usable(const QNetworkInterface& card) {
    return card.flags().testFlag(QNetworkInterface::IsUp) && !Ipv4Of(card).empty();
}

// Returns -1 when the file cannot be opened or its trimmed text is not a number, e.g. for a card
// name with no such folder.
int ReadRpFilter(const QString& card) {
    QFile f(QStringLiteral("/proc/sys/net/ipv4/conf/%1/rp_filter").arg(card));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int value = f.readAll().trimmed().toInt(&ok);
    return ok ? value : -1;
}

} // namespace

DoctorFindings CheckCards() {
    DoctorFindings findings;
    // Set once a card passes the up and IPv4 tests, so a card lacking multicast or carrier still
    // counts as usable and prevents the final fail.
    bool any_usable = false;
    for (const QNetworkInterface& card : Cards()) {
        const std::string name = card.name().toStdString();
        const std::string check = "card " + name;
        const auto flags = card.flags();
        // Each test continues on failure, so a card gets exactly one finding: the first problem in
        // the order down, no IPv4, no multicast, no carrier, or an ok.
        if (!flags.testFlag(QNetworkInterface::IsUp)) {
            findings.push_back(Warn(check, "down: no agent is reached through it",
                                    "sudo ip link set " + name + " up"));
            continue;
        }
        const auto ipv4 = Ipv4Of(card);
        if (ipv4.empty()) {
            findings.push_back(
                Warn(check, "up, but without an IPv4 address",
                     "give it one (DHCP, or sudo ip addr add A/N dev " + name + ")"));
            continue;
        }
        any_usable = true;
        std::string text = "up";
        for (const QNetworkAddressEntry& e : ipv4)
            text += ", " + e.ip().toString().toStdString() + "/" + std::to_string(e.prefixLength());
        if (!flags.testFlag(QNetworkInterface::CanMulticast)) {
            findings.push_back(Warn(check, text + ", multicast off: the group is not heard",
                                    "sudo ip link set " + name + " multicast on"));
            continue;
        }
        if (!flags.testFlag(QNetworkInterface::IsRunning)) {
            findings.push_back(Warn(check, text + ", but no carrier (no link)",
                                    "check the cable and the switch port"));
            continue;
        }
        findings.push_back(Ok(check, text + ", multicast"));
    }
    // One fail for the whole set, after the per-card lines; with no card but loopback it is the
    // only finding.
    if (!any_usable)
        findings.push_back(Fail("cards", "no card is up with an IPv4 address",
                                "bring the card to the agents' network up with an address"));
    return findings;
}

// Takes dev from the first route object; empty when the JSON is not an array, the array is empty,
// or the first entry has no dev string.
std::string RouteCard(const std::string& ip_json) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(ip_json));
    const QJsonArray routes = doc.array();
    if (routes.isEmpty())
        return {};
    return routes.at(0).toObject().value(QStringLiteral("dev")).toString().toStdString();
}

DoctorFindings CheckRoutes(const std::string& group) {
    DoctorFindings findings;
    // The limited broadcast address and then the configured group, each giving exactly one
    // finding.
    const struct {
        std::string destination;
        std::string check;
    } routes[] = {{"255.255.255.255", "route broadcast"}, {group, "route group " + group}};
    for (const auto& r : routes) {
        // Runs `ip -j route get DEST`, whose JSON answer RouteCard reads.
        const ToolRun run = RunTool(QStringLiteral("ip"),
                                    {QStringLiteral("-j"), QStringLiteral("route"),
                                     QStringLiteral("get"), QString::fromStdString(r.destination)});
        // started false means the tool could not be run at all, which is a warn rather than a
        // fail.
        if (!run.started) {
            findings.push_back(Warn(r.check, "cannot tell: the ip tool is not installed",
                                    "sudo apt install iproute2"));
            continue;
        }
        // A failing run and an empty or unreadable answer both count as no route.
        const std::string card = run.ok() ? RouteCard(run.out) : std::string();
        if (card.empty()) {
            findings.push_back(Fail(
                r.check, "no route for " + r.destination,
                "add one through the agents' card: sudo ip route add " +
                    std::string(r.destination == group ? "224.0.0.0/4" : "default") + " dev CARD"));
            continue;
        }
        const auto cards = Cards();
        const auto it = std::find_if(cards.begin(), cards.end(), [&](const QNetworkInterface& c) {
            return c.name().toStdString() == card;
        });
        // A route by lo passes even though Cards leaves loopback out; any other card must be
        // listed and Usable, else the route fails.
        if (card != "lo" && (it == cards.end() || !Usable(*it))) {
            findings.push_back(Fail(r.check, "leaves by " + card + ", which is down or has no IPv4",
                                    "bring " + card + " up, or route " + r.destination +
                                        " through the agents' card"));
            continue;
        }
        findings.push_back(Ok(r.check, "leaves by " + card));
    }
    return findings;
}

DoctorFindings CheckReversePathFilter() {
    DoctorFindings findings;
    // Read once for all cards; -1 when unreadable, so the card's own value then decides.
    const int all = ReadRpFilter(QStringLiteral("all"));
    for (const QNetworkInterface& card : Cards()) {
        if (!Usable(card))
            continue;
        const std::string name = card.name().toStdString();
        // The kernel applies the higher of the two values.
        const int value = std::max(all, ReadRpFilter(card.name()));
        const std::string check = "rp_filter " + name;
        // Only when both files are unreadable does the max stay negative, and the card then gets
        // no finding.
        if (value < 0)
            continue;
        // 1 is strict and warns; any other value is ok, 0 shown as off and the rest as loose, e.g.
        // 2 gives "2 (loose)".
        if (value == 1)
            findings.push_back(
                Warn(check,
                     "strict (1): answers from agents whose address is not routed back through " +
                         name + " are dropped",
                     "sudo sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf." + name +
                         ".rp_filter=2"));
        else
            findings.push_back(
                Ok(check, std::to_string(value) + (value == 0 ? " (off)" : " (loose)")));
    }
    return findings;
}

} // namespace kestrel::cli
