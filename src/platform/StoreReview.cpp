/*
 * Keeps one process-wide StoreReview. requestReview() passes each non-null window to the log, the
 * reviewRequested signal and the installed prompter, and also to the recorder while recording is
 * on.
 */
#include "StoreReview.h"
#include "Application.h"
#include "Bundle.h"
#include "Logging.h"

#include <QUrl>
#include <utility>

StoreReview &StoreReview::shared() {
    static StoreReview review;
    return review;
}

void StoreReview::requestReview(QWindow *window) {
    if (!window)
        return;
    StoreReview &self = shared();
    // The window is recorded before any prompter runs, so a recording shows it even when no
    // prompter is installed.
    if (self.m_recording)
        self.m_requests.append(window);
    qCDebug(lcPlatform) << "review requested";
    emit self.reviewRequested(window);
    if (self.m_prompter)
        self.m_prompter(window);
}

QString StoreReview::promptTitle() {
    return QStringLiteral("Enjoying Kelvandor?");
}

QString StoreReview::promptMessage() {
    return QStringLiteral("Tap Rate to leave a rating and a review in the store.");
}

QString StoreReview::notNowTitle() {
    return QStringLiteral("Not Now");
}

QString StoreReview::rateTitle() {
    return QStringLiteral("Rate");
}

bool StoreReview::rate() {
    return Application::shared().openURL(QUrl(Bundle::reviewURL()));
}

void StoreReview::setPrompter(std::function<void(QWindow *)> prompter) {
    m_prompter = std::move(prompter);
}

void StoreReview::setRecording(bool on) {
    // Switching recording on or off also drops what was recorded before.
    m_recording = on;
    m_requests.clear();
}

QList<QPointer<QWindow>> StoreReview::takeRequests() {
    // The recorded list is handed over and left empty.
    return std::exchange(m_requests, {});
}
