/*
 * Reports a start-up time through an application-wide event filter, installed only when
 * KESTREL_FIRST_FRAME names a file. On the first Expose for an exposed window whose top-level
 * widget inherits the given class, the filter delivers the event at once. It then writes the
 * monotonic time to the file. done_ then stops further checks. With the quit variable set to 1,
 * all windows are closed from the event loop.
 */
#include "FirstFrameReport.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <QWindow>

#include <ctime>
#include <utility>

namespace kestrel {

namespace {

// The same clock as the benchmark's runner, which takes it before fork().
long long MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, tv_sec 5 and tv_nsec 250 give 5000000250.
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

QWidget* WidgetOf(const QWindow* window) {
    // Windows with no top-level widget of their own give nullptr and are passed over by the
    // filter.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

} // namespace

void FirstFrameReport::InstallIfAsked(QApplication& app, const char* window_class) {
    const QString path = qEnvironmentVariable("KESTREL_FIRST_FRAME");
    if (path.isEmpty())
        return;
    const bool quit = qEnvironmentVariable("KESTREL_FIRST_FRAME_QUIT") == QLatin1String("1");
    // The filter is parented to the application, which deletes it.
    app.installEventFilter(new FirstFrameReport(path, window_class, quit, &app));
}

FirstFrameReport::FirstFrameReport(QString path, const char* window_class, bool quit,
                                   QObject* parent)
    : QObject(parent), path_(std::move(path)), window_class_(window_class), quit_(quit) {}

bool FirstFrameReport::eventFilter(QObject* watched, QEvent* event) {
    // done_ is tested first, so once the report is made each event costs only this test.
    if (done_ || event->type() != QEvent::Expose)
        return false;
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || !window->isExposed())
        return false;
    const QWidget* widget = WidgetOf(window);
    if (!widget || !widget->inherits(window_class_))
        return false;
    // done_ is set before sendEvent because the re-delivered Expose passes through this filter
    // again; with done_ still false, it would recurse.
    done_ = true;
    // A widget window paints and flushes its backing store while it handles
    // the expose, so the frame is out once this delivery returns.
    QCoreApplication::sendEvent(watched, event);
    Report(MonotonicNanoseconds());
    if (quit_)
        QMetaObject::invokeMethod(qApp, &QApplication::closeAllWindows, Qt::QueuedConnection);
    // Returning true stops the original delivery, since the event has already been handled by
    // sendEvent; otherwise the window would handle it twice.
    return true;
}

void FirstFrameReport::Report(long long nanoseconds) const {
    QFile file(path_);
    // Truncate leaves only this value in the file; if the file cannot be opened, nothing is
    // written and nothing is said.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(nanoseconds) + '\n');
}

} // namespace kestrel
