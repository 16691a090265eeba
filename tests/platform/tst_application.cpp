/*
 * Tests the shared Application object: badge clamping, how Qt's application state and window
 * visibility map to a scene phase, opening and checking URLs, and keeping an alternate icon name.
 * Each test gets a fresh temporary home and its own UserDefaults, installed as the standard one.
 * MainQueue is put in manual mode, so queued completions run only when a test drains the queue.
 * Application is one shared instance for every test, so cleanup clears the opener, checker, icon
 * applier and tracked window; otherwise one test's capturing lambdas would outlive it and run in
 * the next.
 */
#include "Application.h"
#include "MainQueue.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtTest>
#include <optional>

using Phase = Application::ScenePhase;
// Registering the enum lets it serve as a QFETCH data column in phaseForStateAndWindow.
Q_DECLARE_METATYPE(Qt::ApplicationState)

class TestApplication : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Owned here but published through UserDefaults::setStandard; cleanup unsets the standard
    // pointer before resetting this, so the global never points at a destroyed object.
    std::unique_ptr<UserDefaults> m_defaults;

private slots:
    // The home is switched before the UserDefaults is built, so the defaults are created against
    // the empty temporary folder rather than anything left by an earlier test.
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        TestSupport::useFreshHome(*m_home);
        m_defaults = std::make_unique<UserDefaults>();
        UserDefaults::setStandard(m_defaults.get());
        // With a manual queue, deferred work waits for MainQueue::drain, which lets
        // alternateIconIsAppliedAndKept see the state before a completion runs.
        MainQueue::setManual(true);
    }
    void cleanup() {
        Application &app = Application::shared();
        app.setUrlOpener({});
        app.setUrlChecker({});
        app.setIconApplier({});
        app.trackWindow(nullptr);
        // Leftover queued work is dropped before leaving manual mode so it cannot run later
        // against a finished test's captures.
        MainQueue::clear();
        MainQueue::setManual(false);
        UserDefaults::setStandard(nullptr);
        m_defaults.reset();
    }

    // Each step is (value set, value read back); negatives, INT_MIN included, read back as 0. A
    // signal is expected only when the stored value changes: 0→3, 3→4, 4→0, 0→5, 5→0 and 0→INT_MAX
    // give six signals, while {0,0} and {INT_MIN,0} after a 0 give none.
    void badgeNeverGoesBelowZero() {
        Application &app = Application::shared();
        app.setApplicationIconBadgeNumber(0);
        QSignalSpy spy(&app, &Application::badgeChanged);
        const QList<std::pair<int, int>> steps = {{3, 3}, {4, 4},    {-1, 0},      {0, 0},
                                                  {5, 5}, {-100, 0}, {INT_MIN, 0}, {INT_MAX, INT_MAX}};
        int expectedSignals = 0, shown = 0;
        for (const auto &[set, stored] : steps) {
            app.setApplicationIconBadgeNumber(set);
            QCOMPARE(app.applicationIconBadgeNumber(), stored);
            if (stored != shown)
                ++expectedSignals;
            shown = stored;
            QCOMPARE(spy.count(), expectedSignals);
        }
        // Going through the Qt property system must clamp too, not only the C++ setter.
        QVERIFY(app.setProperty("applicationIconBadgeNumber", -2)); // the QML side too
        QCOMPARE(app.applicationIconBadgeNumber(), 0);
    }

    // Only a shown window yields Active or Inactive, matching the app state; a hidden or suspended
    // app, or a hidden window in any state, yields Background.
    void phaseForStateAndWindow_data() {
        QTest::addColumn<Qt::ApplicationState>("state");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<Phase>("phase");
        QTest::newRow("active, shown") << Qt::ApplicationActive << true << Application::Active;
        QTest::newRow("inactive, shown") << Qt::ApplicationInactive << true << Application::Inactive;
        QTest::newRow("hidden app") << Qt::ApplicationHidden << true << Application::Background;
        QTest::newRow("suspended") << Qt::ApplicationSuspended << true << Application::Background;
        QTest::newRow("active, window hidden") << Qt::ApplicationActive << false << Application::Background;
        QTest::newRow("inactive, window hidden")
            << Qt::ApplicationInactive << false << Application::Background;
        QTest::newRow("suspended, window hidden")
            << Qt::ApplicationSuspended << false << Application::Background;
    }
    void phaseForStateAndWindow() {
        QFETCH(Qt::ApplicationState, state);
        QFETCH(bool, shown);
        QFETCH(Phase, phase);
        QCOMPARE(Application::phaseFor(state, shown), phase);
    }

    void scenePhaseFollowsTheWindowAndTheApplication() {
        Application &app = Application::shared();
        QWindow window;
        window.resize(200, 200);
        app.applicationStateDidChange(Qt::ApplicationActive);
        // The app is already Active, but an unshown tracked window still gives Background.
        app.trackWindow(&window);
        QCOMPARE(app.scenePhase(), Application::Background); // not shown yet
        QSignalSpy spy(&app, &Application::scenePhaseChanged);
        auto phases = [&] {
            QList<Phase> out;
            for (const QList<QVariant> &args : std::as_const(spy))
                out.append(args.at(0).value<Phase>());
            return out;
        };

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Showing the window may let the platform report other states meanwhile, so Active is
        // reported again to get a known starting point.
        app.applicationStateDidChange(Qt::ApplicationActive); // whatever the platform said meanwhile
        QCOMPARE(app.scenePhase(), Application::Active);
        app.applicationStateDidChange(Qt::ApplicationInactive);
        app.applicationStateDidChange(Qt::ApplicationInactive); // no change, no signal
        QCOMPARE(app.scenePhase(), Application::Inactive);
        app.applicationStateDidChange(Qt::ApplicationSuspended);
        QCOMPARE(app.scenePhase(), Application::Background);
        app.applicationStateDidChange(Qt::ApplicationActive);
        QCOMPARE(app.scenePhase(), Application::Active);
        window.hide();
        // Hiding and showing reach Application through window events, so QTRY waits for them
        // instead of checking at once.
        QTRY_COMPARE(app.scenePhase(), Application::Background);
        window.show();
        QTRY_COMPARE(app.scenePhase(), Application::Active);
        // Six changes were recorded: the repeated Inactive added none, and the Background held
        // before the spy existed is not counted.
        QCOMPARE(phases(), (QList<Phase>{Application::Active, Application::Inactive, Application::Background,
                                         Application::Active, Application::Background, Application::Active}));

        // The QML-facing property and the C++ value agree.
        QCOMPARE(app.property("scenePhase").value<Phase>(), Application::Active);
    }

    // The spy starts after the first set, so only the change to Background counts; repeating the
    // current phase emits nothing.
    void setScenePhaseSignalsOnlyRealChanges() {
        Application &app = Application::shared();
        app.setScenePhase(Application::Inactive);
        QSignalSpy spy(&app, &Application::scenePhaseChanged);
        app.setScenePhase(Application::Inactive);
        QCOMPARE(spy.count(), 0);
        app.setScenePhase(Application::Background);
        app.setScenePhase(Application::Background);
        QCOMPARE(spy.count(), 1);
    }

    // The opener's return value becomes openURL's result. An empty URL and one with no scheme are
    // refused before the opener is called, so only two URLs are recorded.
    void urlsGoThroughTheOpener() {
        Application &app = Application::shared();
        QList<QUrl> opened;
        bool answer = true;
        app.setUrlOpener([&](const QUrl &url) {
            opened.append(url);
            return answer;
        });
        const QUrl review("https://apps.example.com/app/kelvandor/id0?action=write-review");
        QVERIFY(app.openURL(review));
        answer = false;
        QVERIFY(!app.openURL(QUrl("mailto:support@kelvandor.example.com")));
        QVERIFY(!app.openURL(QUrl()));                   // never reaches the opener
        QVERIFY(!app.openURL(QUrl("no scheme at all"))); // neither
        QCOMPARE(opened, (QList<QUrl>{review, QUrl("mailto:support@kelvandor.example.com")}));
    }

    // xdg-open starts even where nothing can open the link; only its exit code tells.
    void theDesktopsAnswerDecides_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("opened");
        QTest::newRow("a browser took it") << 0 << true;
        QTest::newRow("no method available") << 3 << false;
        QTest::newRow("no such file") << 2 << false;
    }
    // A fake xdg-open is put first on PATH. It writes its first argument to "args", prints a
    // failure line to stderr and exits with the row's code.
    void theDesktopsAnswerDecides() {
        QFETCH(int, exitCode);
        QFETCH(bool, opened);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        QFile tool(bin.filePath("xdg-open"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write(QStringLiteral("#!/bin/sh\necho \"$1\" > \"%1\"\necho 'xdg-open: no method available for opening' >&2\nexit %2\n")
                       .arg(bin.filePath("args"))
                       .arg(exitCode)
                       .toUtf8());
        tool.close();
        QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
        Application &app = Application::shared();
        // With no opener installed, openURL goes to the desktop tool.
        app.setUrlOpener({});
        std::optional<bool> answer;
        QString error;
        const QUrl terms("https://kelvandor.example.com/terms?a=1&b=2");
        if (!opened)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not open"));
        const bool handed = app.openURL(terms, [&](bool ok, const QString &why) {
            answer = ok;
            error = why;
        });
        // openURL returns true even when the tool will fail; the outcome comes only through the
        // completion.
        QVERIFY(handed);
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 3000);
        // PATH is restored only after the completion has arrived, so the fake tool is the one that
        // ran.
        qputenv("PATH", path);
        QCOMPARE(*answer, opened);
        QCOMPARE(error.isEmpty(), opened);
        QFile args(bin.filePath("args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        // The whole encoded URL, including "&" in the query, must arrive as a single argument.
        QCOMPARE(args.readAll().trimmed(), terms.toEncoded());
    }

    // With no checker, http and https URLs pass and empty or relative ones fail. A checker
    // replaces that rule entirely, so https fails once only mailto is accepted.
    void canOpenURL() {
        Application &app = Application::shared();
        QVERIFY(app.canOpenURL(QUrl("https://kelvandor.example.com/terms")));
        QVERIFY(app.canOpenURL(QUrl("http://kelvandor.example.com/")));
        QVERIFY(!app.canOpenURL(QUrl()));
        QVERIFY(!app.canOpenURL(QUrl("relative/path")));
        app.setUrlChecker([](const QUrl &url) { return url.scheme() == "mailto"; });
        QVERIFY(app.canOpenURL(QUrl("mailto:a@b.example")));
        QVERIFY(!app.canOpenURL(QUrl("https://kelvandor.example.com/")));
    }

    // Installing an applier applies the kept name at once, which is the empty primary name here.
    // The applier returns an error text, and an empty text means success.
    void alternateIconIsAppliedAndKept() {
        Application &app = Application::shared();
        QStringList applied;
        app.setIconApplier([&](const QString &name) {
            applied.append(name);
            return name == "AppIcon-9" ? QStringLiteral("no such icon") : QString();
        });
        QCOMPARE(applied, QStringList{QString()}); // the kept icon (the primary one) at once
        QSignalSpy spy(&app, &Application::alternateIconChanged);
        QStringList answers;
        auto completion = [&](const QString &error) { answers.append(error.isEmpty() ? "ok" : error); };

        // On success the name, the stored default and the signal change at once, while the
        // completion is posted to the main queue.
        app.setAlternateIconName("AppIcon-3", completion);
        QCOMPARE(app.alternateIconName(), QStringLiteral("AppIcon-3"));
        QCOMPARE(m_defaults->value(Application::alternateIconKey).toString(), QStringLiteral("AppIcon-3"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(answers.isEmpty()); // the completion comes on the next turn of the main queue
        MainQueue::drain();
        QCOMPARE(answers, QStringList{"ok"});

        // The applier refuses "AppIcon-9". The completion gets its error text, and the name, the
        // stored key and the signal count stay unchanged.
        app.setAlternateIconName("AppIcon-9", completion);
        MainQueue::drain();
        QCOMPARE(answers.last(), QStringLiteral("no such icon"));
        QCOMPARE(app.alternateIconName(), QStringLiteral("AppIcon-3")); // a failure keeps the old one
        QCOMPARE(spy.count(), 1);

        // The next start applies the kept name.
        applied.clear();
        // A new applier is handed the stored "AppIcon-3", which is what the next start sees.
        app.setIconApplier([&](const QString &name) {
            applied.append(name);
            return QString();
        });
        QCOMPARE(applied, QStringList{"AppIcon-3"});

        // Returning to the primary icon removes the key rather than storing an empty string, and
        // applies the empty name.
        app.setAlternateIconName(QString()); // back to the primary icon
        QVERIFY(!m_defaults->contains(Application::alternateIconKey));
        QCOMPARE(app.alternateIconName(), QString());
        QCOMPARE(spy.count(), 2);
        QCOMPARE(applied.last(), QString());
    }
};

// QTEST_MAIN creates a QGuiApplication here, which the QWindow test needs.
QTEST_MAIN(TestApplication)
#include "tst_application.moc"
