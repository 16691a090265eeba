#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <functional>

// The store's rating prompt. A request over a window shows a small in-app prompt ("Enjoying
// Kelvandor?", "Not Now", "Rate"); Rate opens the build's write-review link. Whether a prompt is shown
// is the platform's business: the caller neither learns it nor records anything. Without a window
// nothing at all happens.
class StoreReview : public QObject {
    Q_OBJECT
public:
    static StoreReview &shared();

    static void requestReview(QWindow *window);

    // The prompt's texts.
    static QString promptTitle();
    static QString promptMessage();
    static QString notNowTitle();
    static QString rateTitle();
    // The Rate action: opens Bundle::reviewURL() through the application object.
    static bool rate();

    // How the prompt is shown over a window; the app's presenter installs it. Without one a request
    // is only logged.
    void setPrompter(std::function<void(QWindow *window)> prompter);

    // The recorder (tests): the windows of the requests made while recording, in order.
    void setRecording(bool on);
    int requestCount() const { return int(m_requests.size()); }
    QList<QPointer<QWindow>> takeRequests();

signals:
    void reviewRequested(QWindow *window);

private:
    StoreReview() = default;
    std::function<void(QWindow *)> m_prompter;
    bool m_recording = false;
    QList<QPointer<QWindow>> m_requests;
};
