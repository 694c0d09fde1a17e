// Any command line of kestrel-cli (words split at NUL bytes): parsed without
// a fault into a command to run, help, the version or a usage error, and a
// command to run always names one.
#include "CommandLine.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kestrel::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    QStringList arguments{QStringLiteral("kestrel-cli")};
    const char* word = reinterpret_cast<const char*>(data);
    const char* const end = word + size;
    for (const char* p = word; p <= end; ++p) {
        if (p == end || *p == '\0') {
            arguments << QString::fromUtf8(word, static_cast<qsizetype>(p - word));
            word = p + 1;
        }
    }
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (parsed.kind == ParsedCommandLine::Kind::Run && parsed.command == nullptr)
        std::abort();
    if (parsed.kind == ParsedCommandLine::Kind::Error && parsed.error.empty())
        std::abort();
    return 0;
}
