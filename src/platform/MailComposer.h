#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

// The mail composer: the desktop's mail program, reached through a mailto: link. canSendMail() asks
// the desktop for a mailto handler each time (askCanSendMail() does so off the main thread);
// compose() hands the mail over and reports once, on the main thread, whether the desktop took it.
class MailComposer {
public:
    enum Result { Cancelled, Saved, Sent, Failed };

    struct Message {
        QStringList recipients;
        QString subject;
        QString body;
    };

    // True when the desktop names a handler for mailto: links. Runs the desktop's query and waits for
    // it: not for the main thread.
    static bool canSendMail();
    // canSendMail() asked on a worker thread; `answer` gets the result on the main queue.
    static void askCanSendMail(std::function<void(bool canSend)> answer);
    // The mailto: link of a message. Every field is percent-encoded (only unreserved characters stay,
    // and "@" in addresses), so no text of the mail can add a field or a header.
    static QUrl mailtoUrl(const Message &message);

    // Hands the message to the mail program. The completion gets Sent when the desktop took it, else
    // Failed with the reason; it never runs inside this call.
    using Completion = std::function<void(Result result, const QString &error)>;
    static void compose(const Message &message, Completion completion);

    // Tests replace the handler check and the hand-off (which answers through its callback); empty
    // restores the desktop's.
    static void setHandlerCheck(std::function<bool()> check);
    static void setOpener(std::function<void(const QUrl &, std::function<void(bool ok, const QString &error)>)> opener);
};
