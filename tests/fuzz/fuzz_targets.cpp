// Any --targets text (a file or standard input): lines read within their
// bounds, each a target or refused, and a refusal's words short and free of
// anything a terminal would act on.
#include "TargetList.h"
#include "TargetLookup.h"
#include "protocol/wire/Ipv4Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kestrel;
using namespace kestrel::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TargetLines read = ReadTargetLines(text);
    if (!read.error.empty() && !read.lines.empty())
        std::abort();
    if (read.lines.size() > kMaxTargets)
        std::abort();
    for (const TargetLine& line : read.lines) {
        if (line.text.empty() || line.text.size() > kMaxTargetLineBytes || line.number == 0)
            std::abort();
        const auto target = ParseTarget(line.text);
        if (target && target->ip && FormatIpv4(*target->ip) != line.text)
            std::abort(); // an address is taken in one form only
        if (target)
            continue;
        const std::string why = NotATarget(line.text);
        if (why.size() > 400)
            std::abort();
        for (const char c : why) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f)
                std::abort();
        }
    }
    return 0;
}
