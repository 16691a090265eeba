// The cost of one tick of the timer: TimerVM::updateProgress() with a fast running (progress, the
// remaining-time text through the shared formatter), the clock moved one second per tick. Printed as
// ns per tick, the median of several rounds, beside the formatter call alone.
#include "Clock.h"
#include "Formatters.h"
#include "MainQueue.h"
#include "Persistence.h"
#include "TimerVM.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Nothing of the user's own data is touched.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    PersistentContainer container(QStringLiteral("Kelvandor"));
    StoreError error;
    if (!container.loadPersistentStore(home.path() + "/Kelvandor.sqlite", &error)) {
        std::fprintf(stderr, "cannot open store: %s\n", qPrintable(error.description));
        return 1;
    }
    MainQueue::setManual(true);
    Clock::setFixed(QDateTime(QDate(2024, 3, 4), QTime(8, 0)));

    TimerView::TimerVM vm(container.viewContext());
    vm.backgroundTimer()->stop();
    vm.setFastingHours(16);
    vm.startFast();
    MainQueue::drain();

    constexpr int kTicks = 20000;
    constexpr int kRounds = 9;
    std::vector<double> tick;
    std::vector<double> formatter;
    qint64 sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Back to the start, so every round walks the same 20 000 seconds of the countdown.
        Clock::setFixed(QDateTime(QDate(2024, 3, 4), QTime(8, 0, 1)));
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kTicks; ++i) {
            Clock::advance(1000);
            vm.updateProgress();
        }
        tick.push_back(double(timer.nsecsElapsed()) / kTicks);
        sink += vm.remainingTime().size();

        timer.restart();
        for (int i = 0; i < kTicks; ++i)
            sink += Formatters::positionalTime(57600 - i).size();
        formatter.push_back(double(timer.nsecsElapsed()) / kTicks);
    }
    std::printf("timer_tick_ns %.0f\n", median(tick));
    std::printf("positional_formatter_ns %.0f\n", median(formatter));
    std::printf("(last text %s, checksum %lld)\n", qPrintable(vm.remainingTime()),
                static_cast<long long>(sink));
    return 0;
}
