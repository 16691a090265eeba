#pragma once
#include <QString>

// Shows a message the program cannot go on after, and waits until the user closes it.
void showFatalDialog(const QString &message);
