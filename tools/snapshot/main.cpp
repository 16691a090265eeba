// Renders one screen of the app at 390 x 844 to a PNG, with a seeded or copied store, a fixed
// clock, time zone, locale and palette; optionally lists the screen's visible texts.
#include "Snapshot.h"

#include "Application.h"
#include "Clock.h"
#include "CloudKeyValueStore.h"
#include "KelvandorApp.h"
#include "KeyboardManager.h"
#include "Palette.h"
#include "Persistence.h"
#include "SyncMonitor.h"
#include "UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// Command-line settings. An empty string means the option was not given; screen and out have
// defaults.
struct Options {
    QString screen = QStringLiteral("timer");
    QString store, fixture, cloud, now, tz, locale, out = QStringLiteral("snapshot.png"), texts;
    QStringList sets;
    bool dark = false, list = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: snapshot [--list] [--screen NAME] [--store FILE | --fixture NAME] [--cloud FILE]\n"
                 "                [--set KEY=VALUE]... [--now ISO-8601] [--tz ZONE] [--locale NAME] [--dark]\n"
                 "                [--out FILE.png] [--texts FILE]\n");
}

// Arguments are read in order. A flag that takes a value consumes the next argument through next,
// and a missing value stops parsing with false.
bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        auto next = [&](QString &target) {
            if (i + 1 >= argc)
                return false;
            target = QString::fromLocal8Bit(argv[++i]);
            return true;
        };
        bool ok = true;
        if (a == "--list")
            o.list = true;
        else if (a == "--dark")
            o.dark = true;
        else if (a == "--screen")
            ok = next(o.screen);
        else if (a == "--store")
            ok = next(o.store);
        else if (a == "--fixture")
            ok = next(o.fixture);
        else if (a == "--cloud")
            ok = next(o.cloud);
        else if (a == "--now")
            ok = next(o.now);
        else if (a == "--tz")
            ok = next(o.tz);
        else if (a == "--locale")
            ok = next(o.locale);
        else if (a == "--out")
            ok = next(o.out);
        else if (a == "--texts")
            ok = next(o.texts);
        else if (a == "--set") {
            QString kv;
            // A --set value must contain '=', as in --set selectedTimerShape=1. main later splits
            // it at the first '='.
            ok = next(kv) && kv.contains('=');
            o.sets.append(kv);
        } else {
            std::fprintf(stderr, "snapshot: unknown option %s\n", argv[i]);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "snapshot: %s needs a value\n", argv[i]);
            return false;
        }
    }
    // Both store sources at once are refused. A screen's named fixture is applied later in main,
    // and only when neither is given.
    if (!o.store.isEmpty() && !o.fixture.isEmpty()) {
        std::fprintf(stderr, "snapshot: --store and --fixture exclude each other\n");
        return false;
    }
    return true;
}

// "true"/"false", whole numbers and decimals keep their type; anything else is text.
QVariant settingValue(const QString &text) {
    if (text == "true" || text == "false")
        return text == "true";
    bool ok = false;
    const qlonglong i = text.toLongLong(&ok);
    if (ok)
        return i;
    const double d = text.toDouble(&ok);
    if (ok)
        return d;
    return text;
}

// The fixture a screen's description names ("... (fixture running)"), or none.
QString namedFixture(const SnapshotScreen &screen) {
    // Example: "... (fixture running)" yields "running"; only lowercase letters and hyphens are
    // captured.
    static const QRegularExpression named(QStringLiteral("\\(fixture ([a-z-]+)"));
    const QRegularExpressionMatch match = named.match(screen.description);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool copyInto(const QString &from, const QString &to) {
    // The target directory is created and any old file removed first, because QFile::copy does not
    // overwrite. The copy is then made owner read-write.
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to) && QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Spins the event loop for msecs. Each pass requests a frame and processes events for up to 16 ms,
// so timers, animations and rendering advance.
void settle(QQuickWindow *window, int msecs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < msecs) {
        window->requestUpdate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
    }
}
} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }
    if (o.list) {
        for (const SnapshotScreen &s : snapshotScreens())
            std::printf("%-28s %s\n", qPrintable(s.name), qPrintable(s.description));
        std::printf("\nfixtures:\n");
        for (const SnapshotFixture &f : snapshotFixtures())
            std::printf("%-28s %s\n", qPrintable(f.name), qPrintable(f.description));
        return 0;
    }
    const SnapshotScreen *screen = nullptr;
    // The loop keeps the last screen whose name matches.
    for (const SnapshotScreen &s : snapshotScreens())
        if (s.name == o.screen)
            screen = &s;
    if (!screen) {
        std::fprintf(stderr, "snapshot: no screen named '%s' (--list shows them)\n", qPrintable(o.screen));
        return 2;
    }
    // A screen that names its fixture gets it unless a store or another fixture is given.
    if (o.fixture.isEmpty() && o.store.isEmpty())
        o.fixture = namedFixture(*screen);
    const SnapshotFixture *fixture = nullptr;
    if (!o.fixture.isEmpty()) {
        for (const SnapshotFixture &f : snapshotFixtures())
            if (f.name == o.fixture)
                fixture = &f;
        if (!fixture) {
            std::fprintf(stderr, "snapshot: no fixture named '%s' (--list shows them)\n", qPrintable(o.fixture));
            return 2;
        }
    }

    // Time zone and locale before anything reads them.
    if (!o.tz.isEmpty()) {
        // tzset makes the C library read TZ again, so local-time conversions use the given zone.
        qputenv("TZ", o.tz.toUtf8());
        tzset();
    }
    if (!o.locale.isEmpty()) {
        // Example: --locale de_DE sets LANG and LC_ALL to de_DE.UTF-8 before the application
        // object is created.
        const QByteArray l = o.locale.toUtf8() + ".UTF-8";
        qputenv("LANG", l);
        qputenv("LC_ALL", l);
    }
    // A home of its own, so nothing of the user's is read or changed.
    QTemporaryDir home;
    // The XDG paths point into the temporary directory, which is removed when home goes out of
    // scope at the end of main.
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // An explicit QT_QPA_PLATFORM is kept. Otherwise the tool uses offscreen when there is no
    // DISPLAY and xcb when there is one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");

    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvandor"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    if (!o.locale.isEmpty())
        QLocale::setDefault(QLocale(o.locale));
    if (!o.now.isEmpty()) {
        // Parsed with Qt::ISODateWithMs. A string that does not parse ends the run with status 2
        // before anything is seeded.
        const QDateTime now = QDateTime::fromString(o.now, Qt::ISODateWithMs);
        if (!now.isValid()) {
            std::fprintf(stderr, "snapshot: --now '%s' is not an ISO-8601 date and time\n", qPrintable(o.now));
            return 2;
        }
        // Set before the store is seeded, so the fixtures' Clock::now() calls come after it.
        Clock::setFixed(now);
    }

    // The store is copied to the path the app itself opens, computed from its app group and model
    // name.
    const QString storePath = PersistenceController::storeURL(QString::fromLatin1(PersistenceController::appGroup),
                                                               QString::fromLatin1(PersistenceController::modelName));
    if (!o.store.isEmpty()) {
        if (!copyInto(o.store, storePath)) {
            std::fprintf(stderr, "snapshot: cannot copy the store %s\n", qPrintable(o.store));
            return 2;
        }
        // SQLite's -wal and -shm side files are copied when present, so changes still in the
        // write-ahead log come along.
        for (const char *suffix : {"-wal", "-shm"})
            if (QFile::exists(o.store + suffix))
                copyInto(o.store + suffix, storePath + suffix);
    }
    if (!o.cloud.isEmpty() && !copyInto(o.cloud, CloudKeyValueStore::defaultFilePath())) {
        std::fprintf(stderr, "snapshot: cannot copy the cloud file %s\n", qPrintable(o.cloud));
        return 2;
    }
    if (o.dark)
        Palette::setDark(true);

    // A fatal store error is printed and the process ends at once with _Exit, skipping static
    // destructors and atexit handlers.
    PersistenceController::setFatalHandler([](const QString &message) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        std::_Exit(1);
    });
    // Settings before the start-up reads them (the theme takes its colour once, when it is made).
    // A fresh profile would show the first-run pages over every screen (--set can bring them back).
    UserDefaults::standard()->setValue(QStringLiteral("onboardingPresented"), true);
    // Each --set is split at its first '=', so "a=b=c" stores key a with the text "b=c". These run
    // after onboardingPresented, so a --set of that key overrides it.
    for (const QString &kv : o.sets) {
        const qsizetype eq = kv.indexOf('=');
        UserDefaults::standard()->setValue(kv.left(eq), settingValue(kv.mid(eq + 1)));
    }
    KelvandorApp app;
    // Seeds the view context of the app's own controller before the QML engine loads, so the root
    // view finds the records.
    if (fixture)
        fixture->seed(app.persistenceController().viewContext());

    QQmlApplicationEngine engine;
    KelvandorApp::prepareEngine(engine);
    engine.load(KelvandorApp::rootViewUrl());
    // Only the first root object is used, and anything other than a window ends the run with
    // status 1.
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "snapshot: the root window did not load\n");
        return 1;
    }
    // 390 x 844 is the size of the picture.
    window->resize(390, 844);
    // What the app attaches to its window, less the cloud mirror: a renderer neither imports nor
    // exports (with a large store, the mirror's first export alone would outlast the picture).
    Application::shared().trackWindow(window);
    KeyboardManager::shared().attach(window);
    // Called so the monitor exists before the sync events below are reported.
    SyncMonitor::shared();
    // The sync status reads as the app's does once its mirror has taken in and written out the
    // tool's own fresh profile: both ended well, at the fixed clock's time.
    const QDateTime synced = Clock::now();
    for (CloudSyncEvent::Type type : {CloudSyncEvent::Import, CloudSyncEvent::Export})
        app.persistenceController().container()->reportSyncEvent({type, synced, synced, true, {}});
    // 250 ms lets start-up work and the first frames finish before the screen's steps run. The 600
    // ms after them lets sheets, scrolls and delayed timers such as the Settings scroll settle.
    settle(window, 250);
    QString error;
    if (!screen->show(window, &error)) {
        std::fprintf(stderr, "snapshot: cannot show '%s': %s\n", qPrintable(screen->name), qPrintable(error));
        return 1;
    }
    settle(window, 600);

    // grabWindow renders the current frame. A null image or a failed save ends the run with status
    // 1.
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(o.out)) {
        std::fprintf(stderr, "snapshot: cannot write %s\n", qPrintable(o.out));
        return 1;
    }
    if (!o.texts.isEmpty()) {
        QFile f(o.texts);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "snapshot: cannot write %s\n", qPrintable(o.texts));
            return 1;
        }
        // Texts are read from the same settled window after the grab, one per line in reading
        // order.
        for (const QString &t : visibleTexts(window))
            f.write(t.toUtf8() + '\n');
    }
    // Printed only after the picture and the optional text file have both been written.
    std::printf("%s: %dx%d\n", qPrintable(o.out), image.width(), image.height());
    return 0;
}
