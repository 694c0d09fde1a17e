// What the doctor reads from the administrators' tools and the kernel:
// nft's JSON, iptables -S lines, /proc/net/udp and file capabilities, from
// literal samples of each.

#include "DoctorReport.h"
#include "FileCapability.h"
#include "FirewallRules.h"
#include "PortHolder.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

using namespace kestrel::cli;

namespace {

// Feeds literal output of nft, iptables, /proc/net/udp and a capability attribute to the doctor's
// parsers and checks what each reports. Firewall parsers return findings carrying where a rule
// sits, what it matches and the command that removes it. The span is inclusive at both ends: 5016
// counts and 5017 does not, and a range ending at 5010 overlaps it.
const PortSpan kPorts{5010, 5016};

// Metainfo and table objects come before the rule, so the parser must skip entries that are not
// rules. Table "fw", chain "input" and handle 7 are what the where and removal expectations are
// built from.
std::string NftRule(const std::string& match, const std::string& verdict) {
    return R"({"nftables":[{"metainfo":{"version":"1.0.6","json_schema_version":1}},)"
           R"({"table":{"family":"inet","name":"fw","handle":1}},)"
           R"({"rule":{"family":"inet","table":"fw","chain":"input","handle":7,"expr":[)" +
           match + "," + verdict + "]}}]}";
}

// The right side is spliced in as raw JSON, so it can be a number, a range object or a set; the
// operator defaults to equality.
std::string Match(const std::string& protocol, const std::string& field, const std::string& right,
                  const std::string& op = "==") {
    return R"({"match":{"op":")" + op + R"(","left":{"payload":{"protocol":")" + protocol +
           R"(","field":")" + field + R"("}},"right":)" + right + "}}";
}

// A rule counts only with protocol udp or th, a dport or sport that touches the span (directly,
// through a range, or through one set member), the == operator, and a drop or reject verdict. A
// range or set appears in what as its JSON. Output that is not JSON yields no rules rather than an
// error.
TEST(DoctorFirewall, NftRulesThatDropTheUtilitysPorts) {
    const struct {
        const char* name;
        std::string json;
        std::string what; // empty: not a dropping rule of ours
    } cases[] = {
        {"agent port", NftRule(Match("udp", "dport", "5012"), R"({"drop":null})"),
         "udp dport 5012 drop"},
        {"answers by source", NftRule(Match("udp", "sport", "5012"), R"({"reject":null})"),
         "udp sport 5012 reject"},
        {"any transport", NftRule(Match("th", "dport", "5016"), R"({"drop":null})"),
         "th dport 5016 drop"},
        {"range", NftRule(Match("udp", "dport", R"({"range":[5000,5010]})"), R"({"drop":null})"),
         R"(udp dport {"range":[5000,5010]} drop)"},
        {"set",
         NftRule(Match("udp", "dport", R"({"set":[53,{"range":[5015,5020]}]})", "=="),
                 R"({"drop":null})"),
         R"(udp dport {"set":[53,{"range":[5015,5020]}]} drop)"},
        {"other port", NftRule(Match("udp", "dport", "5017"), R"({"drop":null})"), ""},
        {"tcp", NftRule(Match("tcp", "dport", "5012"), R"({"drop":null})"), ""},
        {"accepted", NftRule(Match("udp", "dport", "5012"), R"({"accept":null})"), ""},
        {"not equal", NftRule(Match("udp", "dport", "5012", "!="), R"({"drop":null})"), ""},
        {"not json", "nft: Operation not permitted", ""},
    };
    for (const auto& c : cases) {
        const auto rules = NftDroppingRules(c.json, kPorts);
        if (c.what.empty()) {
            EXPECT_TRUE(rules.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(rules.size(), 1u) << c.name;
        EXPECT_EQ(rules[0].where, "inet fw input") << c.name;
        EXPECT_EQ(rules[0].what, c.what) << c.name;
        EXPECT_EQ(rules[0].removal, "sudo nft delete rule inet fw input handle 7") << c.name;
    }
}

// Only the input chain is expected: the forward chain also drops by policy but is not listed, and
// the output chain accepts.
TEST(DoctorFirewall, NftChainsThatDropByPolicy) {
    const std::string json =
        R"({"nftables":[{"chain":{"family":"inet","table":"fw","name":"input","handle":1,)"
        R"("type":"filter","hook":"input","prio":0,"policy":"drop"}},)"
        R"({"chain":{"family":"inet","table":"fw","name":"forward","handle":2,)"
        R"("type":"filter","hook":"forward","prio":0,"policy":"drop"}},)"
        R"({"chain":{"family":"ip","table":"nat","name":"out","handle":3,)"
        R"("type":"filter","hook":"output","prio":0,"policy":"accept"}}]})";
    EXPECT_EQ(NftDroppingPolicies(json), std::vector<std::string>{"inet fw input"});
}

// The -P policy line, the out-of-span port, the tcp rule and the ACCEPT rule are skipped. The
// multiport range 5014:5020 overlaps the span, so REJECT in OUTPUT is found. Findings keep input
// order.
TEST(DoctorFirewall, IptablesLines) {
    const std::string rules = "-P INPUT ACCEPT\n"
                              "-A INPUT -p udp -m udp --sport 5012 -j DROP\n"
                              "-A OUTPUT -p udp -m multiport --dports 53,5014:5020 -j REJECT\n"
                              "-A INPUT -p udp -m udp --dport 5017 -j DROP\n"
                              "-A INPUT -p tcp -m tcp --dport 5012 -j DROP\n"
                              "-A INPUT -p udp -m udp --dport 5012 -j ACCEPT\n";
    const auto found = IptablesDroppingRules(rules, kPorts);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].where, "INPUT");
    EXPECT_EQ(found[0].what, "-p udp -m udp --sport 5012 -j DROP");
    // The removal repeats the rule with -A turned into -D after sudo iptables.
    EXPECT_EQ(found[0].removal, "sudo iptables -D INPUT -p udp -m udp --sport 5012 -j DROP");
    EXPECT_EQ(found[1].where, "OUTPUT");
}

TEST(DoctorProc, UdpSocketsOfAPort) {
    const std::string table =
        "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode ref pointer drops\n"
        "  123: 00000000:1392 00000000:0000 07 00000000:00000000 00:00000000 00000000     0    "
        "    0 41234 2 0000000000000000 0\n"
        "  124: 0100007F:1394 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000    "
        "    0 41240 2 0000000000000000 0\n"
        "  125: 00000000:1398 00000000:0000 07 00000000:00000000 00:00000000 00000000     0    "
        "    0 41299 2 0000000000000000 0\n";
    // Port 5011 is in no row, so it yields nothing; each other port yields only its row's inode,
    // whatever the row's address or uid.
    EXPECT_EQ(UdpSocketInodes(table, 5010), std::vector<unsigned long>{41234});
    EXPECT_EQ(UdpSocketInodes(table, 5012), std::vector<unsigned long>{41240});
    EXPECT_TRUE(UdpSocketInodes(table, 5011).empty());
}

TEST(DoctorCapability, NetRawInTheFileAttribute) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string bytes;
        bool net_raw;
    } cases[] = {
        // revision 2, effective flag, permitted = 1 << 13 (cap_net_raw+ep)
        {"v2 net_raw",
         "\x01\x00\x00\x02\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
         "\x00\x00\x00\x00"s,
         true},
        // revision 3 carries the root id after the two words
        {"v3 net_raw",
         "\x01\x00\x00\x03\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
         "\x00\x00\x00\x00\x00\x00\x00\x00"s,
         true},
        // cap_net_admin (12) only
        {"v2 net_admin",
         "\x01\x00\x00\x02\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
         "\x00\x00\x00\x00"s,
         false},
        {"unknown revision", "\x01\x00\x00\x07\x00\x20\x00\x00\x00\x00\x00\x00"s, false},
        {"short", "\x01\x00\x00\x02\x00\x20"s, false},
    };
    // An unknown revision or truncated bytes give false rather than an error.
    for (const auto& c : cases)
        EXPECT_EQ(CapabilityGrantsNetRaw(c.bytes), c.net_raw) << c.name;
}

TEST(DoctorReport, LinesJsonAndStatus) {
    const DoctorFindings findings = {
        Ok("define.ecf", "base port 5010"),
        Warn("card kdoc0", "down", "sudo ip link set kdoc0 up"),
    };
    // The status is padded to five columns, and the fix goes on its own line, indented to match.
    EXPECT_EQ(DoctorText(findings), "ok   define.ecf: base port 5010\n"
                                    "warn card kdoc0: down\n"
                                    "     fix: sudo ip link set kdoc0 up\n");
    // A warning alone still exits 0; only a failure raises the status, to 2. A finding without a
    // fix has no "fix" key in JSON.
    EXPECT_EQ(DoctorExit(findings), 0);
    const QJsonArray json = DoctorJson(findings);
    ASSERT_EQ(json.size(), 2);
    EXPECT_EQ(json[1].toObject().value(QStringLiteral("status")).toString().toStdString(), "warn");
    EXPECT_FALSE(json[0].toObject().contains(QStringLiteral("fix")));
    EXPECT_EQ(DoctorExit({Fail("ports", "held", "close it")}), 2);
}

} // namespace
