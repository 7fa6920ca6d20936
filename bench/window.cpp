// The record browser window on a large table, measured from inside its event
// loop.

#include "app/ui/mainwindow.h"
#include "common/prompt.h"
#include "db/catalogue.h"
#include "db/ui/cataloguewindow.h"
#include "grid/grid.h"
#include "grid/ui/gridview.h"
#include "records/ui/recordbrowserwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

using namespace morvane;

namespace {

class QuietPrompt final : public Prompt {
public:
    void inform(const QString& title, const QString& text, Icon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    bool ask(const QString&, const QString&, Icon) override { return false; }
};

// Notes when a widget has been drawn.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(const QElapsedTimer& clock) : clock_(clock) {}
    qint64 firstPaintNs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && firstPaintNs < 0) {
            watched->removeEventFilter(this);
            // Counted once the paint is done: the event goes on to the widget first.
            QTimer::singleShot(0, this, [this] { firstPaintNs = clock_.nsecsElapsed(); });
        }
        return false;
    }

private:
    const QElapsedTimer& clock_;
};

// Runs the event loop, as the program does, until done() holds; deferred
// deletions happen too.
bool processUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start();
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

// The real record browser window on the table "bench" of a database
// (offscreen unless a platform is chosen): when its first screen is drawn
// next to the whole fill, the longest wait of the event loop during the fill,
// and what is left after a window closed during its fill.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = argc >= 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir appDir;
    QuietPrompt prompt;
    MainWindowSetup setup;
    setup.appDir = appDir.path();
    setup.commandLinePath = path;
    setup.prompt = &prompt;
    MainWindow frame(setup);
    frame.resize(1200, 800);
    frame.show();
    frame.activateWindow();
    if (!processUntil([&] { return frame.catalogue() != nullptr; }, 20000)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    const Grid& list = frame.catalogue()->grid();
    int position = -1;
    for (int r = 1; r < list.rows(); ++r)
        if (list.textMatrix(r, catalogue::Name) == u"bench")
            position = list.textMatrix(r, catalogue::Position).toInt();
    processUntil([] { return false; }, 300);

    // The event loop's pulse: a timer every 10 ms; a long gap between two
    // beats is a time the window could not answer.
    QElapsedTimer clock;
    qint64 lastBeat = 0, longestGap = 0, longestAt = 0;
    QTimer pulse;
    pulse.setInterval(10);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - lastBeat > longestGap) {
            longestGap = now - lastBeat;
            longestAt = now;
        }
        lastBeat = now;
    });

    PaintWatch watch(clock);
    clock.start();
    pulse.start();
    QPointer<RecordBrowserWindow> w = frame.browseTable(QStringLiteral("bench"), position);
    if (!w)
        return 1;
    // The browse command itself is one wait of the event loop.
    if (clock.nsecsElapsed() - lastBeat > longestGap) {
        longestGap = clock.nsecsElapsed() - lastBeat;
        longestAt = clock.nsecsElapsed();
    }
    lastBeat = clock.nsecsElapsed();
    w->view()->viewport()->installEventFilter(&watch);
    w->view()->viewport()->update();
    bool finished = !w->isFilling();
    QObject::connect(w, &RecordBrowserWindow::fillFinished, [&] { finished = true; });
    processUntil([&] { return finished; }, 600000);
    const double fillS = double(clock.nsecsElapsed()) / 1e9;
    processUntil([&] { return watch.firstPaintNs >= 0; }, 5000);
    pulse.stop();
    const double paintS = double(watch.firstPaintNs) / 1e9;
    const int rows = w->browser().grid.rows() - 1;

    // Closing a second window during its fill.
    w->parentWidget()->close();
    processUntil([&] { return w.isNull(); }, 5000);
    const int threadsBefore = threadCount();
    QPointer<RecordBrowserWindow> second = frame.browseTable(QStringLiteral("bench"), position);
    const bool wasFilling = second && second->isFilling();
    if (second)
        second->parentWidget()->close();
    processUntil([&] { return second.isNull(); }, 5000);
    processUntil([] { return false; }, 200);
    const int threadsAfter = threadCount();

    std::printf("rows: %d\n", rows);
    std::printf("window fill:                  %7.3f s\n", fillS);
    std::printf("first screen drawn:           %7.3f s  ratio to the fill %.3f\n", paintS,
                paintS / fillS);
    std::printf("longest wait of the event loop during the fill: %.0f ms (ending at %.3f s)\n",
                double(longestGap) / 1e6, double(longestAt) / 1e9);
    std::printf("closed during the fill: %s; window gone: %s; threads before %d, after %d\n",
                wasFilling ? "yes" : "no (it had finished)", second.isNull() ? "yes" : "no",
                threadsBefore, threadsAfter);
    return 0;
}
