#pragma once
#include <QString>
#include <QStringList>

// The user-facing console lines of the program: printed to stdout exactly as given (UTF-8), one per
// line, flushed at once.
namespace Console {
void print(const QString &line);
// Tests may capture the lines printed while capturing is on (they are still printed); takeCaptured
// returns them and forgets them.
QStringList takeCaptured();
void setCapturing(bool on);
} // namespace Console
