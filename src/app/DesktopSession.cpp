/*
 * Decides what closing the window does and brings the window forward for later launches and
 * notification clicks. Two event filters cooperate: QuitWatcher on the application raises
 * m_quitting on a Quit event, and the session's own filter on the window reads that flag to let a
 * quit's close through. Otherwise the close is refused and the window hidden while notifications
 * are pending, and quitRequested is emitted when none are. Closes are seen only after
 * attachWindow; the QPointer empties when the window is destroyed.
 */
#include "DesktopSession.h"

#include "Console.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

DesktopSession::DesktopSession(NotificationCenter &center, QObject *parent)
    : QObject(parent), m_center(center) {
    // A click on a notification brings up the timer tab.
    connect(&m_center, &NotificationCenter::notificationActivated, this, &DesktopSession::openTimer);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(&m_quitWatcher);
}

DesktopSession::~DesktopSession() {
    // Both filters are removed so neither stays installed on an object that outlives the session.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(&m_quitWatcher);
    if (m_window)
        m_window->removeEventFilter(this);
}

void DesktopSession::attachWindow(QQuickWindow *window) {
    // The old window loses the filter, so only the current window's closes are handled.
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
        // A later launch's quit goes through the same signal as closing with nothing left to
        // deliver.
        emit quitRequested();
        return;
    }
    Console::print(QStringLiteral("Brought to the front by a later launch"));
    showWindow();
}

bool DesktopSession::keepsRunningWhenClosed() const {
    return m_center.notificationsAllowed() && !m_center.pendingRequests().isEmpty();
}

bool DesktopSession::QuitWatcher::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        m_quitting = true;
    return false;
}

bool DesktopSession::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        // The window closes as part of the quit: let it.
        if (m_quitting)
            return QObject::eventFilter(watched, event);
        if (keepsRunningWhenClosed()) {
            // The close is refused and the window only hidden, so it can be shown again by a later
            // launch or a notification click.
            event->ignore();
            m_window->hide();
            Console::print(QStringLiteral("Kelvandor keeps running to deliver its notifications"));
            return true;
        }
        // The close still goes ahead after asking for the quit.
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
    // Works only when the window's root exposes a tabView object; selection 0 is its first tab.
    if (QObject *tabs = m_window->property("tabView").value<QObject *>())
        tabs->setProperty("selection", 0);
}
