// The DHCP refresh rule is one rule: kestrel-cli dhcp-refresh refuses
// exactly the agents for which the window's DHCP Refresh button stays
// disabled, with its reason.

#include "DhcpRefreshCheck.h"
#include "ListsFixture.h"

using namespace kestrel;

namespace {

class DhcpRefreshRuleTest : public ListsFixture {};

// Each case sets the DHCP state and interface version of a fresh agent and selects it in the
// monitor list. The test then checks that the button's enabled state and the command's refusal
// both agree with takes.
TEST_F(DhcpRefreshRuleTest, TheCommandRefusesWhatTheWindowsButtonRefuses) {
    const struct {
        const char* name;
        uint16_t dhcp_state;
        uint16_t interface_version;
        bool takes; // the refresh may be sent
        const char* reason;
    } cases[] = {
        {"DHCP on, version 3", kDhcpEnabled, 3, true, ""},
        {"DHCP on, version 4", kDhcpEnabled, 4, true, ""},
        {"DHCP on, version 2", kDhcpEnabled, 2, false, "interface version 2"},
        {"DHCP on, version 1", kDhcpEnabled, 1, false, "interface version 1"},
        {"DHCP off", kDhcpDisabled, 3, false, "does not run DHCP"},
        {"DHCP not reported", kDhcpNotReported, 3, false, "does not run DHCP"},
    };
    // Numbers each case so that agents get distinct MAC and IP text: the third case gives MAC
    // 001122334403 and IP 10.0.0.3. A two-digit n would make the MAC thirteen characters.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        DeviceRecord agent =
            Agent("00112233440" + std::to_string(n), "10.0.0." + std::to_string(n));
        agent.dhcp_state = c.dhcp_state;
        agent.interface_version = c.interface_version;
        Monitored(agent);
        // Selects the newly added last row, so the button reflects this agent alone.
        ClickRow(monitor(), monitor().topLevelItemCount() - 1);
        ASSERT_EQ(SelectedRows(monitor()).size(), 1);

        const std::optional<std::string> refusal = cli::DhcpRefreshRefusal(agent);
        EXPECT_EQ(dhcp().isEnabled(), c.takes);
        EXPECT_EQ(!refusal.has_value(), c.takes);
        if (refusal) {
            // The reason only has to appear somewhere in the refusal text.
            EXPECT_NE(refusal->find(c.reason), std::string::npos) << *refusal;
        }
    }
}

} // namespace
