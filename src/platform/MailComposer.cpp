/*
 * Checks for and opens the desktop's mail program through a mailto: link, with test hooks that
 * replace the check and the hand-off. compose() builds the link with mailtoUrl() and passes it to
 * the opener or to Application::handOffToDesktop. The answer comes back through one callback that
 * logs failures and maps the result to Sent or Failed.
 */
#include "MailComposer.h"
#include "Application.h"
#include "Logging.h"
#include "MainQueue.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

namespace {
// Test overrides; while empty, the desktop query and the desktop hand-off are used.
std::function<bool()> s_check;
std::function<void(const QUrl &, std::function<void(bool, const QString &)>)> s_opener;

bool desktopHasMailHandler() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        return false;
    QProcess query;
    query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    // A query that takes longer than 2 seconds, does not start, crashes or exits nonzero counts as
    // no handler; the process is killed so it does not outlive the QProcess object.
    if (!query.waitForFinished(2000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(500);
        return false;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

bool MailComposer::canSendMail() {
    return s_check ? s_check() : desktopHasMailHandler();
}

void MailComposer::askCanSendMail(std::function<void(bool)> answer) {
    if (!answer)
        return;
    // The check is read here, on the calling thread; the query itself runs on the worker.
    std::function<bool()> check = s_check ? s_check : std::function<bool()>(desktopHasMailHandler);
    // The worker only runs the check; the answer is posted back, so `answer` always runs on the
    // main queue and never on the worker.
    QThreadPool::globalInstance()->start([check = std::move(check), answer = std::move(answer)] {
        const bool canSend = check();
        MainQueue::async([answer, canSend] { answer(canSend); });
    });
}

QUrl MailComposer::mailtoUrl(const Message &message) {
    QByteArrayList to;
    for (const QString &address : message.recipients)
        to << QUrl::toPercentEncoding(address, "@");
    QByteArray text = "mailto:" + to.join(',');
    // Example: the subject "Hi & bye" becomes Hi%20%26%20bye, so its ampersand cannot start a new
    // field.
    text += "?subject=" + QUrl::toPercentEncoding(message.subject);
    text += "&body=" + QUrl::toPercentEncoding(message.body);
    // In strict mode any malformed text makes the URL invalid, and compose() then reports a
    // failure.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

void MailComposer::compose(const Message &message, Completion completion) {
    const QUrl url = mailtoUrl(message);
    auto done = [completion](bool ok, const QString &error) {
        if (!ok)
            qCWarning(lcPlatform).noquote() << "Mail not handed over:" << error;
        if (completion)
            completion(ok ? Sent : Failed, error);
    };
    // Posted rather than called, so that the completion still never runs inside compose().
    if (!url.isValid()) {
        MainQueue::async([done] { done(false, QStringLiteral("The mail could not be written as a link.")); });
        return;
    }
    if (s_opener)
        s_opener(url, done);
    else
        Application::handOffToDesktop(url, QStringLiteral("The desktop could not open the mail program."),
                                      done);
}

void MailComposer::setHandlerCheck(std::function<bool()> check) {
    s_check = std::move(check);
}

void MailComposer::setOpener(std::function<void(const QUrl &, std::function<void(bool, const QString &)>)> opener) {
    s_opener = std::move(opener);
}
