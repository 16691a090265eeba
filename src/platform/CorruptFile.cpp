#include "CorruptFile.h"
#include "Clock.h"
#include "Logging.h"

#include <QDir>
#include <QFileInfo>

// Renames a damaged file beside itself with a UTC timestamp suffix, trying numbered suffixes until
// a name is free.
QString CorruptFile::setAside(const QString &path, const QString &reason) {
    const QString stem = path + ".corrupt-" + Clock::now().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    QString target = stem;
    // A dangling link reports as not existing, so links are checked too and the rename never lands
    // on an existing entry.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = stem + '-' + QString::number(n);
    if (!QDir().rename(path, target)) {
        qCWarning(lcPlatform).noquote() << "Could not set aside" << path << "(" + reason + ")";
        return {};
    }
    qCWarning(lcPlatform).noquote() << "Set aside" << path << "as" << target << "(" + reason + ")";
    return target;
}
