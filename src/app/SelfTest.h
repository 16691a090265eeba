#pragma once

class QQuickWindow;

// `kelvandor --self-test`: shows every tab once, then quits; any QML warning or error fails it.
namespace SelfTest {
bool requested(int argc, char **argv);
void installMessageHandler();
int run(QQuickWindow *window);
int problemCount();
} // namespace SelfTest
