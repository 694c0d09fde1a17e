#pragma once
// Opt-in start-up timing for the benchmarks (scripts/bench-startup). With
// KESTREL_FIRST_FRAME=FILE in the environment, the CLOCK_MONOTONIC time in
// nanoseconds at which the first window of a given class has painted and
// flushed its first expose is written to FILE; with KESTREL_FIRST_FRAME_QUIT=1
// as well, every window is then closed, the ordinary way out. Without the
// variable nothing is installed and nothing changes.

#include <QObject>
#include <QString>

class QApplication;

namespace kestrel {

class FirstFrameReport : public QObject {
public:
    // window_class: the top-level widget's class name as its meta-object
    // gives it ("kestrel::MainWindow"), so that a box shown earlier is not it.
    static void InstallIfAsked(QApplication& app, const char* window_class);

    FirstFrameReport(QString path, const char* window_class, bool quit, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Report(long long nanoseconds) const;

    const QString path_;
    const char* const window_class_;
    const bool quit_;
    bool done_ = false;
};

} // namespace kestrel
