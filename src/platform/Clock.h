#pragma once
#include <QDateTime>

// The one source of "now". Tests fix it; the app leaves it on the system clock. now() is always in
// local time, whatever time spec the fixed moment was given in.
class Clock {
public:
    static QDateTime now();
    // The same instant as milliseconds since the epoch, without now()'s local-time conversion.
    static qint64 nowMSecsSinceEpoch();
    static void setFixed(const QDateTime &moment); // freeze the clock at this instant
    static void advance(qint64 msecs);             // move a fixed clock forward (or back)
    static void useSystem();                       // back to the real clock
    static bool isFixed();
};
