/*
 * Builds the support mail: a fixed subject, and a body with blank space above a footer of version,
 * device and system lines. It hands the mail to MailComposer and routes the outcome through the
 * Coordinator's two callbacks.
 */
#include "MailView.h"
#include "Bundle.h"
#include "Device.h"

QString MailView::subject() {
    return QStringLiteral("Kelvandor Question");
}

QString MailView::body() {
    // The twelve empty lines leave room for the user's text above the separator.
    return QString(12, QLatin1Char('\n')) + QString(36, QLatin1Char('-')) +
           QStringLiteral("\n\nPlease don't remove the info below for debug purposes:\n\nKelvandor Version: ") +
           Bundle::shortVersion() + QStringLiteral("\nDevice Type: ") + Device::modelIdentifier() +
           QStringLiteral("\nOS Version: ") + Device::osVersionString();
}

MailComposer::Message MailView::message() {
    return {{Bundle::supportEmailAddress()}, subject(), body()};
}

void MailView::Coordinator::mailComposeController(MailComposer::Result result, const QString &error) const {
    // Either callback may be empty and is then skipped.
    if (m_result)
        m_result(error.isEmpty() ? Result(result) : Result(error));
    if (m_presentation)
        m_presentation(false);
}

void MailView::present(Coordinator coordinator) {
    MailComposer::compose(message(), [coordinator](MailComposer::Result result, const QString &error) {
        // A failure with no error text gets a fixed message; otherwise the Coordinator would
        // report it as success.
        coordinator.mailComposeController(result, result == MailComposer::Failed && error.isEmpty()
                                                      ? QStringLiteral("The mail could not be handed over.")
                                                      : error);
    });
}
