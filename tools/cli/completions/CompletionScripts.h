#pragma once
// kestrel-cli's completions for bash, zsh and fish, written from the same
// command table that parses its command line, so that they cannot drift.

#include <string>

namespace kestrel::cli {

std::string BashCompletion();
std::string ZshCompletion();
std::string FishCompletion();

} // namespace kestrel::cli
