#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

// The desktop's own file chooser, reached through the desktop portal on the session bus
// (org.freedesktop.portal.FileChooser), which shows the desktop's native dialog in a window of its own.
class FileChooserPortal : public QObject {
    Q_OBJECT
public:
    static constexpr const char *service = "org.freedesktop.portal.Desktop";
    static constexpr const char *path = "/org/freedesktop/portal/desktop";
    static constexpr const char *interface = "org.freedesktop.portal.FileChooser";

    enum Outcome { Chosen, Cancelled, Failed };
    struct SaveRequest {
        QString title;
        QString acceptLabel;   // the confirming button
        QString currentName;   // the file name offered
        QString currentFolder; // where the chooser opens
        QString parentWindow;  // "x11:<hex id>" or empty
    };
    using Completion = std::function<void(Outcome outcome, const QUrl &file)>;

    // A portal runs on the bus or can be started there.
    static bool isAvailable();
    // Asks the user for a file to save to. `done` is called once, never inside this call: Chosen
    // with the file, Cancelled when the user closed the chooser, Failed when the portal could not
    // show one (the caller then offers its own dialog).
    static void saveFile(const SaveRequest &request, Completion done);
    // The options of the call, as the portal reads them.
    static QVariantMap saveOptions(const SaveRequest &request, const QString &handleToken);

    // Tests talk to a portal of their own; an unset connection is the session bus.
    static void setConnection(const QDBusConnection &connection);
    static void resetConnection();
    static QDBusConnection connection();

private slots:
    void response(uint code, const QVariantMap &results);

private:
    FileChooserPortal(Completion done, QObject *parent = nullptr);
    void finish(Outcome outcome, const QUrl &file = QUrl());
    bool listen(const QString &requestPath);

    Completion m_done;
    QString m_requestPath;
    bool m_finished = false;
};
