#include "DesktopSession.h"

#include "Bundle.h"
#include "Console.h"
#include "Logging.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QStandardPaths>

DesktopSession::DesktopSession(NotificationCenter &center, QObject *parent)
    : QObject(parent), m_center(center) {
    connect(&m_center, &NotificationCenter::pendingRequestsChanged, this, &DesktopSession::updateAutostart);
    connect(&m_center, &NotificationCenter::notificationActivated, this, &DesktopSession::openTimer);
}

DesktopSession::~DesktopSession() {
    if (m_window)
        m_window->removeEventFilter(this);
}

void DesktopSession::attachWindow(QQuickWindow *window) {
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

void DesktopSession::attachInstance(SingleInstance *instance) {
    connect(instance, &SingleInstance::requested, this, &DesktopSession::handleRequest);
}

void DesktopSession::handleRequest(SingleInstance::Request request) {
    if (request == SingleInstance::Quit) {
        emit quitRequested();
        return;
    }
    Console::print(QStringLiteral("Brought to the front by a later launch"));
    showWindow();
}

bool DesktopSession::keepsRunningWhenClosed() const {
    return m_center.notificationsAllowed() && !m_center.pendingRequests().isEmpty();
}

bool DesktopSession::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        if (keepsRunningWhenClosed()) {
            event->ignore();
            m_window->hide();
            Console::print(QStringLiteral("Kelvandor keeps running to deliver its notifications"));
            return true;
        }
        emit quitRequested();
    }
    return QObject::eventFilter(watched, event);
}

void DesktopSession::showWindow() {
    if (!m_window)
        return;
    if (m_window->windowState() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void DesktopSession::openTimer() {
    showWindow();
    if (!m_window)
        return;
    if (QObject *tabs = m_window->property("tabView").value<QObject *>())
        tabs->setProperty("selection", 0);
}

QString DesktopSession::autostartPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + Bundle::bundleIdentifier() + QStringLiteral(".desktop");
}

void DesktopSession::updateAutostart() {
    bool reminders = false;
    const QList<NotificationRequest> pending = m_center.pendingRequests();
    for (const NotificationRequest &request : pending)
        reminders = reminders || request.identifier.startsWith(QLatin1String(reminderPrefix));
    const QString path = autostartPath();
    if (!reminders) {
        if (QFile::exists(path) && !QFile::remove(path))
            qCWarning(lcApp) << "The autostart entry could not be removed:" << path;
        return;
    }
    // The running program's own path, quoted for the Exec key.
    QString program = QCoreApplication::applicationFilePath();
    program.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Kelvandor\n"
                                         "Comment=Delivers the weekly fasting reminders\n"
                                         "Exec=\"%1\" %2\nIcon=%3\nTerminal=false\nNoDisplay=true\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(program, QLatin1String(hiddenArgument), Bundle::bundleIdentifier());
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == entry.toUtf8())
        return;
    existing.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit())
        qCWarning(lcApp) << "The autostart entry could not be written:" << path << file.errorString();
}
