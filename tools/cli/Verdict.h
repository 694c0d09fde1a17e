#pragma once
// One agent's result in a command: its exit status (ExitCodes.h) and the
// words that say why, made from the typed outcome where it is decided.

#include "ExitCodes.h"

#include <string>

namespace kestrel::cli {

struct Verdict {
    int code = kExitOk;
    std::string words; // UTF-8, one line or several; may be empty
    bool ok() const { return code == kExitOk; }
};

} // namespace kestrel::cli
