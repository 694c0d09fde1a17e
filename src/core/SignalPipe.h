#pragma once
// Unix signals into the event loop: the handler only writes the signal's
// number to a pipe, and the loop reads it. A pipe rather than a blocked mask
// and signalfd: the keep-alive's helper is a child process, and a blocked
// mask would be handed down to it. One pipe at a time per process (the
// command line's and the service's each make one).

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kestrel {

class SignalPipe : public QObject {
    Q_OBJECT
public:
    explicit SignalPipe(std::initializer_list<int> signal_numbers, QObject* parent = nullptr);
    // Puts the handlers that were there before back.
    ~SignalPipe() override;
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    bool ok() const { return notifier_ != nullptr; }

    // Whether the signal came while a pipe was installed, even if no event
    // loop has read it yet.
    static bool Received(int signal_number);

Q_SIGNALS:
    // The signals read at one wake-up, in the order they came.
    void arrived(const std::vector<int>& signal_numbers);

private:
    void OnReadable();

    int pipe_[2] = {-1, -1};
    std::vector<int> numbers_;
    std::vector<struct sigaction> before_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kestrel
