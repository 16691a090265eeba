#pragma once
#include <QString>

class SingleInstance;

// Shows a message the program cannot go on after, and waits until the user closes it. With the
// profile's instance, a later launch brings the message to the front, and its --quit closes it.
void showFatalDialog(const QString &message, SingleInstance *instance = nullptr);
