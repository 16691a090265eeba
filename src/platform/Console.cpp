/*
 * Writes user-facing lines to stdout under one mutex, so lines from different threads never mix,
 * and keeps a copy of each line while capturing is on.
 */
#include "Console.h"

#include <QMutex>
#include <cstdio>
#include <utility>

namespace {
QMutex s_mutex;
bool s_capturing = false;
QStringList s_captured;
} // namespace

void Console::print(const QString &line) {
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    QMutexLocker lock(&s_mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    if (s_capturing)
        s_captured.append(line);
}

QStringList Console::takeCaptured() {
    QMutexLocker lock(&s_mutex);
    return std::exchange(s_captured, {});
}

void Console::setCapturing(bool on) {
    QMutexLocker lock(&s_mutex);
    s_capturing = on;
    // Turning capture off drops any lines not yet taken.
    if (!on)
        s_captured.clear();
}
