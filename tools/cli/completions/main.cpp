// Writes kestrel-cli's completion for one shell to a file; the build runs it
// for each shell that the package serves.

#include "CompletionScripts.h"

#include <cstdio>
#include <fstream>
#include <string_view>

int main(int argc, char* argv[]) {
    using namespace kestrel::cli;
    if (argc != 3) {
        std::fputs("usage: kestrel-cli-completions bash|zsh|fish FILE\n", stderr);
        return 1;
    }
    const std::string_view shell = argv[1];
    const std::string script = shell == "bash"   ? BashCompletion()
                               : shell == "zsh"  ? ZshCompletion()
                               : shell == "fish" ? FishCompletion()
                                                 : std::string();
    if (script.empty()) {
        std::fprintf(stderr, "kestrel-cli-completions: no shell %s\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << script;
    out.close();
    if (!out) {
        std::fprintf(stderr, "kestrel-cli-completions: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
