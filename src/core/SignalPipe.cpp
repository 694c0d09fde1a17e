#include "core/SignalPipe.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrel {

namespace {

int g_write_end = -1;
std::array<volatile std::sig_atomic_t, 65> g_received{};

extern "C" void OnPipedSignal(int number) {
    const int saved = errno;
    if (number > 0 && static_cast<std::size_t>(number) < g_received.size())
        g_received[static_cast<std::size_t>(number)] = 1;
    const auto byte = static_cast<unsigned char>(number);
    // Nothing else is safe here; a full pipe already holds a signal to act on.
    [[maybe_unused]] const ssize_t n = ::write(g_write_end, &byte, 1);
    errno = saved;
}

} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signal_numbers, QObject* parent)
    : QObject(parent), numbers_(signal_numbers) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_write_end = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalPipe::OnReadable);
    struct sigaction action {};
    action.sa_handler = OnPipedSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    before_.resize(numbers_.size());
    for (std::size_t i = 0; i < numbers_.size(); ++i)
        sigaction(numbers_[i], &action, &before_[i]);
}

SignalPipe::~SignalPipe() {
    if (notifier_)
        for (std::size_t i = 0; i < numbers_.size(); ++i)
            sigaction(numbers_[i], &before_[i], nullptr);
    if (g_write_end == pipe_[1])
        g_write_end = -1;
    notifier_.reset();
    for (const int fd : pipe_)
        if (fd >= 0)
            ::close(fd);
}

bool SignalPipe::Received(int signal_number) {
    return signal_number > 0 && static_cast<std::size_t>(signal_number) < g_received.size() &&
           g_received[static_cast<std::size_t>(signal_number)] != 0;
}

void SignalPipe::OnReadable() {
    std::vector<int> read;
    unsigned char byte = 0;
    while (::read(pipe_[0], &byte, 1) == 1)
        read.push_back(byte);
    if (!read.empty())
        Q_EMIT arrived(read);
}

} // namespace kestrel
