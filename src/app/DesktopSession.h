#pragma once
#include "SingleInstance.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QQuickWindow;
class QWindow;
class NotificationCenter;

// The app as a desktop citizen: one window that closing hides while notifications are still to be
// delivered (the process keeps running to deliver them on time) and quits otherwise; a quit asked for
// (Ctrl+Q, a later launch's `--quit`) always ends the process; a later launch or a click on a
// notification brings the window back.
class DesktopSession : public QObject {
    Q_OBJECT
public:
    explicit DesktopSession(NotificationCenter &center, QObject *parent = nullptr);
    ~DesktopSession() override;

    void attachWindow(QQuickWindow *window);
    void attachInstance(SingleInstance *instance);

    // While any request is pending and notifications are allowed.
    bool keepsRunningWhenClosed() const;
    // Shows, raises and activates the window.
    void showWindow();
    // The window back with the timer tab in front (a click on a notification).
    void openTimer();

    // The program started for autostart: `--hidden`.
    static constexpr const char *hiddenArgument = "--hidden";

signals:
    // Closing the window ended the session (nothing left to deliver), or Quit was asked for.
    void quitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Set once the application is asked to quit: Qt closes every window before it quits, and a
    // refused close would cancel the quit. Told by a filter of its own on the application, which
    // sees every event, so that the window's close is not handled twice.
    bool m_quitting = false;
    class QuitWatcher : public QObject {
    public:
        explicit QuitWatcher(bool &quitting) : m_quitting(quitting) {}
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        bool &m_quitting;
    };
    QuitWatcher m_quitWatcher{m_quitting};
    void handleRequest(SingleInstance::Request request);

    NotificationCenter &m_center;
    // As a window, not a Qt Quick one: it is still asked about events while it is taken apart.
    QPointer<QWindow> m_window;
};
