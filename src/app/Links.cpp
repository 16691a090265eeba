/*
 * Opens a link through the application, and shows a one-button alert only when the hand-off
 * reports failure. The alert gives the reported reason, or a stock one when none came, and carries
 * the fully encoded link as extra text.
 */
#include "Links.h"
#include "Application.h"
#include "Presenter.h"

bool Links::open(const QUrl &url) {
    // The lambda keeps its own copy of the url because the outcome may arrive after open has
    // returned.
    return Application::shared().openURL(url, [url](bool opened, const QString &error) {
        if (opened)
            return;
        const QList<Presenter::AlertAction> ok{{QStringLiteral("OK"), Presenter::CancelAction, false, {}}};
        Presenter::shared()->presentAlert(failureTitle(), failureMessage(error), ok,
                                          url.toString(QUrl::FullyEncoded));
    });
}

QString Links::failureTitle() {
    return QStringLiteral("Could Not Open Link");
}

QString Links::failureMessage(const QString &error) {
    const QString reason = error.isEmpty() ? QStringLiteral("No program on this computer could open the link.")
                                           : error;
    return reason + QStringLiteral(" You can copy it and open it in a browser:");
}
