/*
 * Finds packet-filter rules that would drop traffic on a span of ports, from nft's JSON ruleset or
 * from iptables -S lines, and pairs each with the command that deletes it. For nft, each rule's
 * expressions are scanned for a port match (MatchOf, ValueHits) and a drop or reject verdict, and
 * base chains with a dropping policy are listed on their own. For iptables, each appended UDP rule
 * that jumps to DROP or REJECT has its port options parsed against the span. Both readers share
 * Overlaps, an inclusive range intersection.
 */
#include "FirewallRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <sstream>

namespace kestrel::cli {

namespace {

// Inclusive intersection: 5010..5016 against 5012..5012 gives 5010 <= 5012 and 5016 >= 5012, a
// hit.
bool Overlaps(long first, long last, const PortSpan& ports) {
    return first <= ports.last && last >= ports.first;
}

// A match's right side: a number, a range, an anonymous set of either.
bool ValueHits(const QJsonValue& value, const PortSpan& ports) {
    // A plain number is tested as a one-port range.
    if (value.isDouble()) {
        const long v = value.toInteger();
        return Overlaps(v, v, ports);
    }
    const QJsonObject o = value.toObject();
    if (o.contains(QStringLiteral("range"))) {
        const QJsonArray r = o.value(QStringLiteral("range")).toArray();
        return r.size() == 2 && Overlaps(r[0].toInteger(), r[1].toInteger(), ports);
    }
    if (o.contains(QStringLiteral("set"))) {
        const QJsonValue set = o.value(QStringLiteral("set"));
        // A set holding a single element is tested as that element; an array set hits when any of
        // its elements, numbers or ranges, hits.
        if (!set.isArray())
            return ValueHits(set, ports);
        for (const QJsonValue& v : set.toArray())
            if (ValueHits(v, ports))
                return true;
    }
    return false;
}

struct PortMatch {
    bool hit = false;
    std::string text;
};

PortMatch MatchOf(const QJsonObject& match, const PortSpan& ports) {
    const QString op = match.value(QStringLiteral("op")).toString();
    // Only equality and set membership can select a port; any other operator gives no hit.
    if (op != QStringLiteral("==") && op != QStringLiteral("in"))
        return {};
    const QJsonObject payload =
        match.value(QStringLiteral("left")).toObject().value(QStringLiteral("payload")).toObject();
    const QString protocol = payload.value(QStringLiteral("protocol")).toString();
    const QString field = payload.value(QStringLiteral("field")).toString();
    // th is the transport header of any protocol, so it is taken alongside udp.
    if ((protocol != QStringLiteral("udp") && protocol != QStringLiteral("th")) ||
        (field != QStringLiteral("dport") && field != QStringLiteral("sport")))
        return {};
    const QJsonValue right = match.value(QStringLiteral("right"));
    if (!ValueHits(right, ports))
        return {};
    // The text shows a number as is, or an object as compact JSON, e.g. udp dport
    // {"range":[5010,5016]}.
    QString value =
        right.isDouble()
            ? QString::number(right.toInteger())
            : QString::fromUtf8(QJsonDocument(right.toObject()).toJson(QJsonDocument::Compact));
    return {true, (protocol + QLatin1Char(' ') + field + QLatin1Char(' ') + value).toStdString()};
}

QJsonArray Items(const std::string& nft_json) {
    // Input that does not parse gives an empty document, so an empty array and no findings.
    return QJsonDocument::fromJson(QByteArray::fromStdString(nft_json))
        .object()
        .value(QStringLiteral("nftables"))
        .toArray();
}

// "family table chain": a rule names its chain "chain", a chain itself "name".
std::string Where(const QJsonObject& o) {
    const QString chain = o.contains(QStringLiteral("chain"))
                              ? o.value(QStringLiteral("chain")).toString()
                              : o.value(QStringLiteral("name")).toString();
    return (o.value(QStringLiteral("family")).toString() + QLatin1Char(' ') +
            o.value(QStringLiteral("table")).toString() + QLatin1Char(' ') + chain)
        .toStdString();
}

} // namespace

std::vector<DroppingRule> NftDroppingRules(const std::string& nft_json, const PortSpan& ports) {
    std::vector<DroppingRule> rules;
    for (const QJsonValue& item : Items(nft_json)) {
        const QJsonObject rule = item.toObject().value(QStringLiteral("rule")).toObject();
        if (rule.isEmpty())
            continue;
        // The last hitting match and the last verdict in the rule are kept; a rule is reported
        // only when it has both.
        std::string matched;
        std::string verdict;
        for (const QJsonValue& e : rule.value(QStringLiteral("expr")).toArray()) {
            const QJsonObject expr = e.toObject();
            if (expr.contains(QStringLiteral("match"))) {
                const PortMatch m = MatchOf(expr.value(QStringLiteral("match")).toObject(), ports);
                if (m.hit)
                    matched = m.text;
            } else if (expr.contains(QStringLiteral("drop"))) {
                verdict = "drop";
            } else if (expr.contains(QStringLiteral("reject"))) {
                verdict = "reject";
            }
        }
        if (matched.empty() || verdict.empty())
            continue;
        const std::string where = Where(rule);
        // The handle names one rule for deletion, e.g. sudo nft delete rule inet filter input
        // handle 7.
        const std::string handle = std::to_string(rule.value(QStringLiteral("handle")).toInteger());
        rules.push_back({where, matched + " " + verdict,
                         "sudo nft delete rule " + where + " handle " + handle});
    }
    return rules;
}

std::vector<std::string> NftDroppingPolicies(const std::string& nft_json) {
    std::vector<std::string> chains;
    for (const QJsonValue& item : Items(nft_json)) {
        const QJsonObject chain = item.toObject().value(QStringLiteral("chain")).toObject();
        const QString hook = chain.value(QStringLiteral("hook")).toString();
        // Regular chains have no hook and are skipped; only input and output base chains with a
        // drop policy are listed.
        if ((hook == QStringLiteral("input") || hook == QStringLiteral("output")) &&
            chain.value(QStringLiteral("policy")).toString() == QStringLiteral("drop"))
            chains.push_back(Where(chain));
    }
    return chains;
}

std::vector<DroppingRule> IptablesDroppingRules(const std::string& iptables_s,
                                                const PortSpan& ports) {
    // Matches --dport, --sport and the multiport --dports and --sports, capturing the port list
    // after them.
    static const QRegularExpression port_option(QStringLiteral(R"(--(?:d|s)ports? ([\d:,]+))"));
    static const QRegularExpression verdict(QStringLiteral(R"(-j (DROP|REJECT)\b)"));
    std::vector<DroppingRule> rules;
    std::istringstream lines(iptables_s);
    std::string line;
    while (std::getline(lines, line)) {
        const QString l = QString::fromStdString(line);
        // Only appended rules (-A lines) that jump to DROP or REJECT and name -p udp are
        // considered; -P and -N lines are skipped.
        if (!l.startsWith(QStringLiteral("-A ")) || !verdict.match(l).hasMatch() ||
            !l.contains(QStringLiteral("-p udp")))
            continue;
        bool hit = false;
        for (auto it = port_option.globalMatch(l); it.hasNext();) {
            // "5012", "5010:5016" or a multiport list "5010,5012:5014".
            for (const QString& part : it.next().captured(1).split(QLatin1Char(','))) {
                const long first = part.section(QLatin1Char(':'), 0, 0).toLong();
                const QString end = part.section(QLatin1Char(':'), 1, 1);
                // A part without a colon is a single port: 5012 gives first = last = 5012, while
                // 5010:5014 gives 5010 to 5014.
                hit = hit || Overlaps(first, end.isEmpty() ? first : end.toLong(), ports);
            }
        }
        if (!hit)
            continue;
        const QString chain = l.section(QLatin1Char(' '), 1, 1);
        // For -A INPUT -p udp --dport 5012 -j DROP: where is INPUT, what is the rest from -p on,
        // and the removal repeats the rule after -D.
        rules.push_back({chain.toStdString(), l.section(QLatin1Char(' '), 2).toStdString(),
                         "sudo iptables -D " + l.mid(3).toStdString()});
    }
    return rules;
}

} // namespace kestrel::cli
