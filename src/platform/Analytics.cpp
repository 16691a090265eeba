#include "Analytics.h"
#include "AtomicFile.h"
#include "Clock.h"
#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString s_appID;
bool s_configured = false;
QStringList s_sent;

// One field of a log line: no tabs or line breaks inside.
QString field(QString text) {
    for (QChar &c : text) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}
} // namespace

void Analytics::configure(const QString &appID) {
    s_appID = appID;
    s_configured = true;
    if (appID.isEmpty())
        qCWarning(lcPlatform) << "Analytics configured without an app id";
    else
        qCInfo(lcPlatform).noquote() << "Analytics configured for" << appID;
}

void Analytics::send(const QString &signal) {
    if (!s_configured)
        qCWarning(lcPlatform).noquote() << "Analytics signal before configure:" << signal;
    s_sent.append(signal);
    qCInfo(lcPlatform).noquote() << "Analytics signal" << signal;
    const QString line = Clock::now().toUTC().toString(Qt::ISODateWithMs) + '\t' + field(s_appID) + '\t' +
                         field(signal) + '\n';
    const QString path = logPath();
    QFile file(path);
    AtomicFile::tighten(path);
    if (!AtomicFile::makePrivateFolder(QFileInfo(path).absolutePath()) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(line.toUtf8()) < 0 || !file.flush()) {
        qCWarning(lcPlatform).noquote() << "Could not append to" << path << file.errorString();
    }
}

QString Analytics::appID() {
    return s_appID;
}

bool Analytics::isConfigured() {
    return s_configured;
}

QStringList Analytics::sentSignals() {
    return s_sent;
}

void Analytics::resetSentSignals() {
    s_sent.clear();
}

QString Analytics::logPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kelvandor/analytics.log";
}
