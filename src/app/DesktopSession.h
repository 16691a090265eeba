#pragma once
#include "SingleInstance.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QQuickWindow;
class QWindow;
class NotificationCenter;

// The app as a desktop citizen: one window that closing hides while notifications are still to be
// delivered (the process keeps running to deliver them on time) and quits otherwise; a later launch
// or a click on a notification brings it back; an autostart entry while weekly reminders are set, so
// that they fire after a reboot.
class DesktopSession : public QObject {
    Q_OBJECT
public:
    static constexpr const char *reminderPrefix = "dailyReminder";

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

    // $XDG_CONFIG_HOME/autostart/<app id>.desktop
    static QString autostartPath();
    // Written while a weekly reminder is pending, removed when none is.
    void updateAutostart();

    // The program started for autostart: `--hidden`.
    static constexpr const char *hiddenArgument = "--hidden";

signals:
    // Closing the window ended the session (nothing left to deliver), or Quit was asked for.
    void quitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleRequest(SingleInstance::Request request);

    NotificationCenter &m_center;
    // As a window, not a Qt Quick one: it is still asked about events while it is taken apart.
    QPointer<QWindow> m_window;
};
