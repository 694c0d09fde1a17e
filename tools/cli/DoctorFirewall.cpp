/*
 * Checks the packet filter for rules that drop the utility's UDP ports, the base port through base
 * + 6. nftables is asked first, and iptables only when nft could not be started at all.
 * FirewallRules finds the dropping rules; Report turns them into one fail each, or a single ok
 * when there are none.
 */
#include "DoctorFirewall.h"

#include "FirewallRules.h"
#include "ToolRun.h"

namespace kestrel::cli {

namespace {

std::string PortsText(const PortSpan& ports) {
    return std::to_string(ports.first) + "-" + std::to_string(ports.last);
}

const char* kAcceptFix = "sudo ufw allow \"Kestrel Utility\", or sudo firewall-cmd "
                         "--add-service=kestrel-utility";

// tool names the source in every line, as "nft" or "iptables".
DoctorFindings Report(const std::vector<DroppingRule>& rules, const PortSpan& ports,
                      const std::string& tool) {
    DoctorFindings findings;
    for (const DroppingRule& r : rules)
        findings.push_back(
            Fail("firewall", tool + " " + r.where + ": " + r.what,
                 r.removal + " (or accept UDP ports " + PortsText(ports) + " before it)"));
    if (rules.empty())
        findings.push_back(
            Ok("firewall", "no " + tool + " rule drops UDP ports " + PortsText(ports)));
    return findings;
}

// Matches the error text of a refused run; the first letter is left off so either capital matches.
bool NotAllowed(const ToolRun& run) {
    return run.err.find("ermission denied") != std::string::npos ||
           run.err.find("ot permitted") != std::string::npos;
}

} // namespace

DoctorFindings CheckFirewall(const ProtocolSettings& settings) {
    // Example: base port 5000 gives the span 5000-5006.
    const PortSpan ports{settings.base_port, static_cast<uint16_t>(settings.base_port + 6)};
    const ToolRun nft =
        RunTool(QStringLiteral("nft"),
                {QStringLiteral("-j"), QStringLiteral("list"), QStringLiteral("ruleset")});
    if (nft.ok()) {
        DoctorFindings findings = Report(NftDroppingRules(nft.out, ports), ports, "nft");
        // Each chain whose policy drops gets a warn beside the rule lines, since whatever no rule
        // accepts, these ports included, is dropped there.
        for (const std::string& chain : NftDroppingPolicies(nft.out))
            findings.push_back(
                Warn("firewall", "nft " + chain + " drops what no rule accepts",
                     "accept UDP ports " + PortsText(ports) + " in it: " + kAcceptFix));
        return findings;
    }
    // nft ran but failed: a warn, and iptables is not tried.
    if (nft.started)
        return {Warn("firewall", "cannot read the nftables rules: " + nft.err,
                     NotAllowed(nft) ? "run it as root: sudo kestrel-cli doctor"
                                     : "run nft -j list ruleset to see why")};
    const ToolRun iptables = RunTool(QStringLiteral("iptables"), {QStringLiteral("-S")});
    if (iptables.ok())
        return Report(IptablesDroppingRules(iptables.out, ports), ports, "iptables");
    if (iptables.started)
        return {Warn("firewall", "cannot read the iptables rules: " + iptables.err,
                     "run it as root: sudo kestrel-cli doctor")};
    // Reached only when neither tool could be started.
    return {Ok("firewall", "neither nft nor iptables is installed: no rules to check")};
}

} // namespace kestrel::cli
