#include "FatalDialog.h"
#include "FontFiles.h"
#include "KelvandorApp.h"
#include "Persistence.h"
#include "SelfTest.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char *argv[]) {
    const bool selfTest = SelfTest::requested(argc, argv);
    if (selfTest)
        SelfTest::installMessageHandler();

    // Before any text: the plain font files, not their compressed copies.
    FontFiles::preferUncompressed();
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvandor"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kelvandor"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    PersistenceController::setFatalHandler([selfTest](const QString &message) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        std::fflush(stderr);
        if (!selfTest)
            showFatalDialog(message);
        std::_Exit(1);
    });

    // One settings write per turn of the main queue (and the last at exit), not one per value.
    UserDefaults::standard()->setBatched(true);
    KelvandorApp app;

    QQmlApplicationEngine engine;
    KelvandorApp::prepareEngine(engine);
    engine.load(KelvandorApp::rootViewUrl());
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    app.attachWindow(window);

    if (selfTest)
        return SelfTest::run(window);
    // For the launch benchmark: quit as soon as the first frame is on screen.
    if (QCoreApplication::arguments().contains(QStringLiteral("--quit-after-first-frame")))
        QObject::connect(window, &QQuickWindow::frameSwapped, &application, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    return application.exec();
}
