// Times whole processes, two commands alternately, on one clock
// (CLOCK_MONOTONIC, taken just before fork()):
//   bench_time_start [OPTION]... RUNS LABEL_A LABEL_B COMMAND_A... :: COMMAND_B...
// By default a run lasts from fork() to the end of the process. With
// --frame, each command is also given KESTREL_FIRST_FRAME=FILE and
// KESTREL_FIRST_FRAME_QUIT=1, and the run's start-up is fork() to the time
// the program wrote there (controls/FirstFrameReport.h).
// Options:
//   --warmup N            N untimed runs of each command first (default 3)
//   --fresh-dir VAR=SEED  a new folder per run, with SEED's files copied in,
//                         given to the command as VAR and removed afterwards
//   --log FILE            the commands' output appended here (default: none)
//   --timeout SECONDS     a run taking longer is killed and fails (default 30)
// Prints, for each command and each measure ("exit", and "frame" with
// --frame):
//   result MEASURE LABEL MEDIAN_MS MIN_MS P90_MS RUNS
// The runs alternate A B, B A, ... so that neither side always goes first.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

long long Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Options {
    int runs = 0;
    int warmup = 3;
    bool frame = false;
    std::string fresh_var;
    fs::path fresh_seed;
    std::string log = "/dev/null";
    unsigned timeout = 30;
};

struct Command {
    std::string label;
    std::vector<std::string> words;
    std::vector<char*> argv; // into words, ready before fork()
    std::vector<double> exit_ms;
    std::vector<double> frame_ms;
};

struct Run {
    double exit_ms = 0;
    std::optional<double> frame_ms;
};

volatile pid_t g_child = 0;

void KillChild(int) {
    if (g_child > 0)
        kill(g_child, SIGKILL);
}

[[noreturn]] void Usage() {
    std::fputs("usage: bench_time_start [--warmup N] [--frame] [--fresh-dir VAR=SEED] "
               "[--log FILE] [--timeout SECONDS] RUNS LABEL_A LABEL_B COMMAND_A... :: "
               "COMMAND_B...\n",
               stderr);
    std::exit(2);
}

// Between fork() and exec: system calls only, nothing that allocates.
[[noreturn]] void Child(const Command& command, int log_fd) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    execvp(command.argv[0], command.argv.data());
    _exit(127);
}

std::optional<Run> RunOnce(const Options& options, const Command& command) {
    fs::path fresh;
    if (!options.fresh_var.empty()) {
        std::string pattern = (fs::temp_directory_path() / "bench-start-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return std::nullopt;
        }
        fresh = pattern;
        for (const auto& entry : fs::directory_iterator(options.fresh_seed))
            fs::copy(entry.path(), fresh / entry.path().filename(), fs::copy_options::recursive);
        setenv(options.fresh_var.c_str(), fresh.c_str(), 1);
    }
    const fs::path frame_file = (fresh.empty() ? fs::temp_directory_path() : fresh) /
                                ("bench-start-frame-" + std::to_string(getpid()));
    if (options.frame) {
        fs::remove(frame_file);
        setenv("KESTREL_FIRST_FRAME", frame_file.c_str(), 1);
        setenv("KESTREL_FIRST_FRAME_QUIT", "1", 1);
    }
    const int log_fd = open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd < 0) {
        std::perror(options.log.c_str());
        return std::nullopt;
    }
    // The children's environment is ready; from here on the clock runs.
    const long long start = Now();
    const pid_t pid = fork();
    if (pid == 0)
        Child(command, log_fd);
    if (pid < 0) {
        std::perror("fork");
        close(log_fd);
        return std::nullopt;
    }
    g_child = pid;
    alarm(options.timeout);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const long long end = Now();
    alarm(0);
    g_child = 0;
    close(log_fd);

    Run run;
    run.exit_ms = static_cast<double>(end - start) / 1e6;
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok)
        std::fprintf(stderr, "%s: %s %d\n", command.label.c_str(),
                     WIFSIGNALED(status) ? "killed by signal" : "exit status",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    if (options.frame) {
        long long shown = 0;
        std::ifstream in(frame_file);
        if (in >> shown && shown >= start) {
            run.frame_ms = static_cast<double>(shown - start) / 1e6;
        } else {
            std::fprintf(stderr, "%s: no first frame reported\n", command.label.c_str());
            ok = false;
        }
        fs::remove(frame_file);
    }
    if (!fresh.empty())
        fs::remove_all(fresh);
    if (!ok)
        return std::nullopt;
    return run;
}

void Print(const char* measure, const std::string& label, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))];
    };
    std::printf("result %s %s %.3f %.3f %.3f %zu\n", measure, label.c_str(), at(0.5), ms.front(),
                at(0.9), ms.size());
}

} // namespace

int main(int argc, char* argv[]) {
    Options options;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        const bool has_value = option != "--frame";
        if (has_value && i + 1 >= argc)
            Usage();
        if (option == "--frame") {
            options.frame = true;
        } else if (option == "--warmup") {
            options.warmup = std::atoi(argv[++i]);
        } else if (option == "--log") {
            options.log = argv[++i];
        } else if (option == "--timeout") {
            options.timeout = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (option == "--fresh-dir") {
            const std::string value = argv[++i];
            const auto eq = value.find('=');
            if (eq == std::string::npos || eq == 0)
                Usage();
            options.fresh_var = value.substr(0, eq);
            options.fresh_seed = value.substr(eq + 1);
        } else {
            Usage();
        }
    }
    if (argc - i < 6)
        Usage();
    options.runs = std::atoi(argv[i++]);
    Command commands[2];
    commands[0].label = argv[i++];
    commands[1].label = argv[i++];
    for (int side = 0; i < argc; ++i) {
        if (side == 0 && std::strcmp(argv[i], "::") == 0)
            side = 1;
        else
            commands[side].words.emplace_back(argv[i]);
    }
    if (options.runs < 1 || commands[0].words.empty() || commands[1].words.empty())
        Usage();
    for (Command& command : commands) {
        for (std::string& word : command.words)
            command.argv.push_back(word.data());
        command.argv.push_back(nullptr);
    }

    struct sigaction action {};
    action.sa_handler = KillChild;
    sigaction(SIGALRM, &action, nullptr);

    for (int n = 0; n < options.warmup; ++n)
        for (const Command& command : commands)
            if (!RunOnce(options, command))
                return 1;
    for (int n = 0; n < options.runs; ++n) {
        for (int k = 0; k < 2; ++k) {
            Command& command = commands[(n + k) % 2];
            const std::optional<Run> run = RunOnce(options, command);
            if (!run)
                return 1;
            command.exit_ms.push_back(run->exit_ms);
            if (run->frame_ms)
                command.frame_ms.push_back(*run->frame_ms);
        }
    }
    for (const Command& command : commands) {
        if (options.frame)
            Print("frame", command.label, command.frame_ms);
        Print("exit", command.label, command.exit_ms);
    }
    return 0;
}
