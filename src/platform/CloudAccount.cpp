/*
 * Reports whether the cloud folder can be used and signals accountChanged when that changes. The
 * constructor and setFolder work out the status and watch the folder and its nearest existing
 * ancestor with a QFileSystemWatcher. A watched change sets the watch up again and emits only when
 * the status differs from m_lastStatus. setFolder and setEnabled emit on any real change of their
 * value. accountStatus answers on the main queue.
 */
#include "CloudAccount.h"
#include "CloudFolder.h"
#include "MainQueue.h"

#include <QFileInfo>
#include <QStandardPaths>

CloudAccount::CloudAccount(QObject *parent) : QObject(parent), m_folder(CloudFolder::path()) {
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &CloudAccount::onWatchedChange);
    // The baseline onWatchedChange compares against; left at CouldNotDetermine, the first watched
    // change would always emit.
    m_lastStatus = status();
    watch();
}

CloudAccount &CloudAccount::shared() {
    // Made on first use and never deleted.
    static CloudAccount *account = new CloudAccount;
    return *account;
}

QString CloudAccount::defaultFolder() {
    return CloudFolder::defaultPath();
}

void CloudAccount::setFolder(const QString &path) {
    // An empty path falls back to CloudFolder::path(); a relative one is made absolute, so the
    // same folder given two ways compares equal here.
    const QString folder = path.isEmpty() ? CloudFolder::path() : QFileInfo(path).absoluteFilePath();
    if (folder == m_folder)
        return;
    m_folder = folder;
    // Re-baselined, so the next watched change compares against the new folder's status.
    m_lastStatus = status();
    watch();
    emit accountChanged();
}

void CloudAccount::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_lastStatus = status();
    emit accountChanged();
}

CloudAccount::Status CloudAccount::status() const {
    if (!m_enabled)
        return NoAccount;
    const QFileInfo info(m_folder);
    return info.isDir() && info.isReadable() && info.isWritable() ? Available : NoAccount;
}

void CloudAccount::accountStatus(std::function<void(Status, const QString &)> completion) {
    // The status is read now, not when the completion runs; the error is always empty and the
    // status is only ever Available or NoAccount.
    const Status now = status();
    MainQueue::async([completion = std::move(completion), now] { completion(now, QString()); });
}

const char *CloudAccount::name(Status status) {
    switch (status) {
    case CouldNotDetermine:
        return "couldNotDetermine";
    case Available:
        return "available";
    case NoAccount:
        return "noAccount";
    }
    return "couldNotDetermine";
}

// The folder itself (its removal) and the nearest existing ancestor (its creation) are watched.
void CloudAccount::watch() {
    // Every watched path is dropped and chosen again, since the folder or its ancestors may have
    // appeared or gone.
    const QStringList old = m_watcher.directories();
    if (!old.isEmpty())
        m_watcher.removePaths(old);
    QStringList paths;
    QFileInfo info(m_folder);
    if (info.isDir())
        paths << m_folder;
    // Climbs to the nearest existing ancestor: for a missing /a/b/c with /a present, /a/b fails
    // and /a is watched; at the root the parent equals itself and the loop ends.
    QString up = m_folder;
    while (true) {
        const QString parent = QFileInfo(up).absolutePath();
        if (parent == up)
            break;
        up = parent;
        if (QFileInfo(up).isDir()) {
            paths << up;
            break;
        }
    }
    if (!paths.isEmpty())
        m_watcher.addPaths(paths);
}

void CloudAccount::onWatchedChange() {
    // The watch is redone first, because the change may be the folder being made or removed.
    watch();
    const Status now = status();
    if (now == m_lastStatus)
        return;
    m_lastStatus = now;
    emit accountChanged();
}
