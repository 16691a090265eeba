#pragma once
#include <QString>

// The login entry that starts the app without a window, so that weekly reminders fire after a
// reboot. It follows the user's own choice: written when reminders are saved with at least one day,
// removed when they are saved with none. A launch never writes it, so an entry the user deleted
// stays deleted until reminders are saved again.
namespace Autostart {
// $XDG_CONFIG_HOME/autostart/<app id>.desktop
QString path();
// The entry's text for a program at `program`.
QString entry(const QString &program);
// Writes (the running program's path) or removes the entry; false (with a warning) when that failed.
bool follow(bool remindersSet);
} // namespace Autostart
