/*
 * Writes or removes a desktop login entry that runs the current program with the hidden argument.
 * follow() removes the file when no reminders are set. Otherwise it builds the entry text and
 * compares it with the file's bytes, rewriting only on a difference. The write goes through
 * QSaveFile, so a failed write leaves any older entry as it was.
 */
#include "Autostart.h"

#include "Bundle.h"
#include "DesktopSession.h"
#include "Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace Autostart {

QString path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + Bundle::bundleIdentifier() + QStringLiteral(".desktop");
}

QString entry(const QString &program) {
    // Quoted for the Exec key.
    QString quoted = program;
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are
    // not doubled again: C:\a"b becomes C:\\a\"b.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Kelvandor\n"
                          "Comment=Delivers the weekly fasting reminders\n"
                          "Exec=\"%1\" %2\nIcon=%3\nTerminal=false\nNoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quoted, QLatin1String(DesktopSession::hiddenArgument), Bundle::bundleIdentifier());
}

bool follow(bool remindersSet) {
    const QString file = path();
    if (!remindersSet) {
        if (QFile::exists(file) && !QFile::remove(file)) {
            qCWarning(lcApp) << "The autostart entry could not be removed:" << file;
            return false;
        }
        return true;
    }
    const QByteArray text = entry(QCoreApplication::applicationFilePath()).toUtf8();
    QFile existing(file);
    // An entry that already holds the same bytes is left untouched, so a repeated save does not
    // rewrite it.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
        return true;
    existing.close();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    // QSaveFile replaces the target only on commit(), so any failure here keeps the previous file
    // intact.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) < 0 || !out.commit()) {
        qCWarning(lcApp) << "The autostart entry could not be written:" << file << out.errorString();
        return false;
    }
    return true;
}

} // namespace Autostart
