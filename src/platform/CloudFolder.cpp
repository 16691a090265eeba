/*
 * Resolves the cloud folder: the environment variable, then the setting, then the generic data
 * location. A leading "~/" becomes the home folder, and a relative path is resolved against the
 * current directory and cleaned, without following links.
 */
#include "CloudFolder.h"
#include "UserDefaults.h"

#include <QDir>
#include <QStandardPaths>

QString CloudFolder::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kelvandor/Cloud/iCloud.com.Brannotick.Kelvandor");
}

QString CloudFolder::path() {
    QString chosen = qEnvironmentVariable(environmentVariable);
    if (chosen.isEmpty())
        chosen = UserDefaults::standard()->value(QString::fromLatin1(settingsKey)).toString();
    if (chosen.isEmpty())
        return defaultPath();
    if (chosen.startsWith(QStringLiteral("~/")))
        chosen = QDir::homePath() + chosen.mid(1);
    return QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(chosen));
}
