#include "Bundle.h"
#include "DesktopSession.h"
#include "FatalDialog.h"
#include "FontFiles.h"
#include "GraphicsBackend.h"
#include "Heap.h"
#include "KelvandorApp.h"
#include "NotificationCenter.h"
#include "Persistence.h"
#include "SelfTest.h"
#include "SingleInstance.h"
#include "UserDefaults.h"
#include "WindowPlacement.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QScopeGuard>
#include <QQuickWindow>
#include <cstdio>
#include <memory>

namespace {
// The type loader's thread asks the main thread to set each module up for the engine and waits for
// the answer; answering between the steps of the launch lets it go on loading the first screen.
void answerTypeLoader() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::User);
}

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Kelvandor"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvandor"));
    QCoreApplication::setApplicationVersion(Bundle::shortVersion());
}

struct CommandLine {
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption hidden{QStringLiteral("hidden"),
                                    QStringLiteral("Start without a window, to deliver the reminders.")};
    const QCommandLineOption quit{QStringLiteral("quit"), QStringLiteral("End the running Kelvandor.")};
    const QCommandLineOption selfTest{QStringLiteral("self-test"),
                                      QStringLiteral("Load every screen once, report warnings and exit.")};
    const QCommandLineOption firstFrame{QStringLiteral("quit-after-first-frame"),
                                        QStringLiteral("Exit once the first frame is shown (benchmarks).")};

    CommandLine() {
        parser.setApplicationDescription(QStringLiteral("Kelvandor: an intermittent-fasting timer."));
        parser.addOptions({hidden, quit, selfTest, firstFrame});
    }
};

// --help, --version and --quit need no window: they are answered before any GUI object exists, so
// that they work without a display. -1 for every other launch.
int answerWithoutWindow(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    {
        CommandLine probe;
        // Options of Qt's own (-platform, …) are unknown here; the app's launch takes them.
        probe.parser.parse(arguments);
        if (!probe.parser.isSet(probe.help) && !probe.parser.isSet(QStringLiteral("help-all")) &&
            !probe.parser.isSet(probe.version) && !probe.parser.isSet(probe.quit))
            return -1;
    }
    QCoreApplication application(argc, argv);
    nameApplication();
    CommandLine line;
    line.parser.process(application); // prints the help or the version and exits
    SingleInstance instance(SingleInstance::defaultDataFolder());
    // Free, or impossible to make (no data folder): nothing runs on this profile.
    if (instance.acquire() || !instance.heldElsewhere())
        return 0;
    if (instance.send(SingleInstance::Quit))
        return 0;
    std::fprintf(stderr, "Kelvandor is already running on this profile but does not answer.\n");
    return 1;
}
} // namespace

int main(int argc, char *argv[]) {
    // Before anything fills the heap.
    Heap::reserveForLaunch();
    const bool selfTest = SelfTest::requested(argc, argv);
    if (selfTest)
        SelfTest::installMessageHandler();

    if (const int answered = answerWithoutWindow(argc, argv); answered >= 0)
        return answered;

    QGuiApplication application(argc, argv);
    nameApplication();
    QGuiApplication::setDesktopFileName(Bundle::bundleIdentifier());
    // The window's close button hides it while notifications are due; the session decides.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The controls' style by its variable, not QQuickStyle: that would load the controls' library at
    // launch, and only screens opened later use controls.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");

    CommandLine commandLine;
    QCommandLineParser &parser = commandLine.parser;
    const QCommandLineOption &hidden = commandLine.hidden;
    const QCommandLineOption &firstFrame = commandLine.firstFrame;
    parser.process(application);

    // Before any window: the software renderer where the GL kept from an earlier launch rasterises in
    // software.
    GraphicsBackend::chooseBeforeWindows();
    // The engine before the app, so that the screens' types load on the engine's own thread while
    // the profile is taken and the store opens.
    auto engine = std::make_unique<QQmlApplicationEngine>();
    KelvandorApp::prepareEngine(*engine);
    auto *preload = new QQmlComponent(engine.get(), KelvandorApp::rootViewUrl(), QQmlComponent::Asynchronous,
                                      engine.get());
    // Before any text (nothing before this point reads a font): the plain font files, not their
    // compressed copies. Built while the types load.
    FontFiles::preferUncompressed();
    answerTypeLoader();

    // One instance per profile: a later launch hands its request to the running one.
    SingleInstance instance(SingleInstance::defaultDataFolder());
    if (!instance.acquire() && instance.heldElsewhere()) {
        if (instance.send(SingleInstance::Activate))
            return 0;
        std::fprintf(stderr, "Kelvandor is already running on this profile but does not answer.\n");
        return 1;
    }
    // Without a lock (the data folder cannot hold one) the launch goes on: the store's own failure,
    // if there is one, is what the user must see.
    answerTypeLoader();

    PersistenceController::setFatalHandler([selfTest, &instance](const QString &message) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        std::fflush(stderr);
        if (!selfTest)
            showFatalDialog(message, &instance); // a later launch's --quit closes it
        std::_Exit(1);
    });

    // One settings write per turn of the main queue (and the last at exit), not one per value.
    UserDefaults::standard()->setBatched(true);
    KelvandorApp app;
    DesktopSession session(NotificationCenter::shared());
    session.attachInstance(&instance);
    QObject::connect(&session, &DesktopSession::quitRequested, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    // Taken apart before the session and the app, whose objects its screens use.
    const auto engineFirst = qScopeGuard([&engine] { engine.reset(); });
    // Shown once it is where it was last (or not at all when started hidden).
    engine->setInitialProperties({{QStringLiteral("visible"), false}});
    engine->load(KelvandorApp::rootViewUrl());
    delete preload;
    if (engine->rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!window)
        return 1;
    app.attachWindow(window);
    GraphicsBackend::recordAfterFirstFrame(window);
    session.attachWindow(window);
    // After the session: its close handler hides the window, and the place is saved before that.
    WindowPlacement placement(UserDefaults::standard());
    placement.attach(window);

    // Started hidden with nothing to deliver: nothing to do.
    if (!selfTest && parser.isSet(hidden) && !session.keepsRunningWhenClosed())
        return 0;
    // For the launch benchmark: quit as soon as the first frame is on screen.
    if (parser.isSet(firstFrame))
        QObject::connect(window, &QQuickWindow::frameSwapped, &application, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    if (!parser.isSet(hidden))
        window->show();
    if (selfTest)
        return SelfTest::run(window);
    const int code = application.exec();
#ifdef __SANITIZE_ADDRESS__
    // Everything is taken apart, so that the leak check stays meaningful.
    return code;
#else
    // Thousands of view objects are not freed one by one: what is kept is on disk and the profile
    // free before the process ends.
    KelvandorApp::finishForExit(&instance);
    std::fflush(nullptr);
    std::_Exit(code);
#endif
}
