#pragma once
#include <QString>
#include <QStringList>

// Usage analytics: named events without payload, appended to a local log; nothing leaves the machine.
// Each line of the log: the UTC time (ISO 8601), a tab, the app id, a tab, the signal name.
class Analytics {
public:
    static void configure(const QString &appID); // an empty id is allowed
    static void send(const QString &signal);
    static QString appID();
    static bool isConfigured();
    static QStringList sentSignals(); // this process's signals, in order (tests)
    static void resetSentSignals();   // tests
    static QString logPath();         // $XDG_DATA_HOME/Kelvandor/analytics.log
};
