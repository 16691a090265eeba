#pragma once
#include <QString>
#include <QStringList>

class QQuickWindow;

// `kelvandor --self-test`: shows every tab once, then quits; any QML warning or error fails it.
namespace SelfTest {
bool requested(int argc, char **argv);
void installMessageHandler();
int run(QQuickWindow *window);
int problemCount();
// Notices about the session the app runs in (an unset XDG_RUNTIME_DIR), which are not counted.
bool isEnvironmentNotice(const QString &message);
// The warnings and errors counted so far, and the environment notices left out, as logged.
QStringList countedMessages();
QStringList ignoredMessages();
// What run() prints: every counted message, every notice left out, then the summary line.
QString report(int tabs);
// Forgets what was logged (tests).
void reset();
} // namespace SelfTest
