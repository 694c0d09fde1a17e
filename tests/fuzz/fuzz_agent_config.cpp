// Any configuration file of kestrel-agent-sim: read without a fault into
// agents or one error, and every agent it makes described in the file's
// own format, which reads back to the same agent.
#include "AgentConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrel::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte: how many generated agents follow the file's (0-7).
    const int count = data[0] & 7;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const AgentList list = BuildAgents(text, count, 0x4B455354);
    if (!list.error.empty())
        return 0;
    for (const Agent& agent : list.agents) {
        const std::string line = DescribeAgent(agent.s);
        const AgentList again = BuildAgents(line, 0, 0x4B455354);
        if (!again.error.empty() || again.agents.size() != 1 ||
            DescribeAgent(again.agents[0].s) != line)
            std::abort();
    }
    return 0;
}
