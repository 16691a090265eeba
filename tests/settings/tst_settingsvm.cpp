/*
 * Tests for the Settings view model and the mail and device helpers it relies on, run without a
 * window. Before each test, init creates a temporary home and settings file, and it replaces the
 * app's URL opener and icon applier with recorders. It also captures haptics and console output
 * and puts the main queue in manual mode, so deferred work runs only when a test calls
 * MainQueue::drain. Tests build a SettingsVM with makeVM, act on it, and check what was recorded
 * before and after draining. cleanup removes those hooks and the standard settings store.
 */
#include "Analytics.h"
#include "Application.h"
#include "Bundle.h"
#include "Console.h"
#include "Device.h"
#include "Formatters.h"
#include "Haptics.h"
#include "MailComposer.h"
#include "MailView.h"
#include "MainQueue.h"
#include "Presenter.h"
#include "SettingsVM.h"
#include "SyncMonitor.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

#include <QUrlQuery>
#include <QtTest>

using SettingsView::SettingsVM;
using State = SyncMonitor::SyncState;

class TestSettingsVM : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // The settings file inside the temporary home, installed as the standard store; tests read it
    // back to see what was saved.
    std::unique_ptr<UserDefaults> m_defaults;
    // Sync monitor whose three states are all notStarted; every VM from makeVM reads its sync row
    // from this monitor.
    std::unique_ptr<SyncMonitor> m_monitor;
    // Each URL handed to the app's URL opener, in order; the opener installed in init accepts
    // every one.
    QList<QUrl> m_opened;
    // Names passed to the icon applier. The applier returns "unknown icon" when Bundle has no
    // resource for the name, and an empty string on success.
    QStringList m_appliedIcons;

    // Each VM is connected to m_monitor before it is returned, so its sync row starts from a known
    // state.
    std::unique_ptr<SettingsVM> makeVM() {
        auto vm = std::make_unique<SettingsVM>();
        vm->setMonitor(m_monitor.get());
        return vm;
    }

private slots:
    void init() {
        // The home must exist first, because the settings file path lies inside it.
        m_home = std::make_unique<QTemporaryDir>();
        TestSupport::useFreshHome(*m_home);
        m_defaults = std::make_unique<UserDefaults>(m_home->path() + "/settings.conf");
        UserDefaults::setStandard(m_defaults.get());
        // Fallback values: haptics on and weight unit index 0 until a test writes something else.
        m_defaults->registerDefaults({{"hapticFeedback", true}, {"weightUnitType", 0}});
        m_monitor = std::make_unique<SyncMonitor>(State::notStarted(), State::notStarted(), State::notStarted(),
                                                  std::nullopt, std::nullopt, std::nullopt, false);
        m_opened.clear();
        m_appliedIcons.clear();
        Application::shared().setUrlOpener([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
        Application::shared().setIconApplier([this](const QString &name) {
            m_appliedIcons << name;
            return Bundle::iconResource(name).isEmpty() ? QStringLiteral("unknown icon") : QString();
        });
        Haptics::shared().setRecording(true);
        // Discards haptics recorded before this test, so later takeRecorded calls see only this
        // test's haptics.
        Haptics::shared().takeRecorded();
        Analytics::resetSentSignals();
        Console::setCapturing(true);
        Console::takeCaptured();
        // In manual mode, work that a VM posts for later waits until MainQueue::drain. This lets a
        // test check the state both before and after the deferred step.
        MainQueue::setManual(true);
    }
    void cleanup() {
        // Pending work is cleared before the queue leaves manual mode, so work posted by one test
        // is not left for the next.
        MainQueue::clear();
        MainQueue::setManual(false);
        Console::setCapturing(false);
        Haptics::shared().setRecording(false);
        Application::shared().setUrlOpener({});
        Application::shared().setIconApplier({});
        MailComposer::setHandlerCheck({});
        MailComposer::setOpener({});
        // Removes the standard store before m_defaults is replaced in the next init.
        UserDefaults::setStandard(nullptr);
    }

    // Only absolute https or http URLs with a host, and mailto URLs with an address, are opened.
    // The other rows cover empty, relative, file and script links, a missing host or address,
    // embedded or leading spaces, and other schemes.
    void links_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://kelvandor.example.com/terms" << true;
        QTest::newRow("http with query") << "http://apps.example.com/app?id=1&action=write-review" << true;
        QTest::newRow("mailto") << "mailto:support@kelvandor.example.com" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("relative") << "terms.html" << false;
        QTest::newRow("relative path") << "/privacy" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("https without host") << "https:///terms" << false;
        QTest::newRow("mailto without address") << "mailto:" << false;
        QTest::newRow("space inside") << "https://kelvandor.example.com/te rms" << false;
        QTest::newRow("leading space") << " https://kelvandor.example.com/terms" << false;
        QTest::newRow("other scheme") << "ftp://kelvandor.example.com/terms" << false;
    }
    // For a refused link, the "Link not opened" warning is declared with ignoreMessage. If that
    // warning is not logged, the test fails too.
    void links() {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        auto vm = makeVM();
        if (!opens)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Link not opened"));
        QCOMPARE(vm->openURL(link), opens);
        QCOMPARE(m_opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(m_opened.first(), QUrl(link, QUrl::StrictMode));
    }

    // A link the desktop cannot open is not dropped silently: an alert shows it, selectable.
    void linksThatCannotOpenAreShown_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("desktopOpens");
        QTest::newRow("review, no browser") << "review" << false;
        QTest::newRow("terms, no browser") << "terms" << false;
        QTest::newRow("privacy, no browser") << "privacy" << false;
        QTest::newRow("terms, opened") << "terms" << true;
    }
    void linksThatCannotOpenAreShown() {
        QFETCH(QString, row);
        QFETCH(bool, desktopOpens);
        // The opener reports desktopOpens, so the same rows cover both a desktop that opens the
        // link and one that cannot.
        Application::shared().setUrlOpener([&](const QUrl &url) {
            m_opened << url;
            return desktopOpens;
        });
        // Starts with nothing presented, so the counts below are exact.
        Presenter::shared()->dismissAll();
        auto vm = makeVM();
        QString link;
        if (row == "review") {
            link = Bundle::reviewURL();
            vm->openReviewPage();
        } else {
            link = row == "terms" ? vm->termsOfUseURL() : vm->privacyPolicyURL();
            QVERIFY(vm->openURL(link));
        }
        QCOMPARE(m_opened, QList<QUrl>{QUrl(link)});
        // The opener has already been called, but its answer is delivered through the main queue.
        // Until then, no alert exists.
        QCOMPARE(Presenter::shared()->count(), 0); // the answer comes later
        if (!desktopOpens)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not open"));
        // Draining delivers the answer. A refused link becomes one alert, and an accepted link
        // presents nothing.
        MainQueue::drain();
        if (desktopOpens) {
            QCOMPARE(Presenter::shared()->count(), 0);
            return;
        }
        QCOMPARE(Presenter::shared()->count(), 1);
        const Presenter::Entry *alert = Presenter::shared()->top();
        QCOMPARE(alert->style, Presenter::Alert);
        QCOMPARE(alert->title, QString("Could Not Open Link"));
        QVERIFY(alert->message.contains("copy"));
        // The selectable text parses to the same URL that was handed to the opener. The
        // presenter's describe map carries the same text.
        QCOMPARE(QUrl(alert->selectableText), QUrl(link));
        QCOMPARE(Presenter::shared()->describe(alert->id).toMap().value("selectableText").toString(),
                 alert->selectableText);
        QCOMPARE(alert->actions.size(), 1);
        Presenter::shared()->dismissAll();
    }

    void reviewRowOpensTheReviewLink() {
        auto vm = makeVM();
        vm->openReviewPage();
        QCOMPARE(m_opened, QList<QUrl>{QUrl(Bundle::reviewURL())});
    }

    // Index 0 asks for the primary icon, requested as an empty name, and index n asks for
    // "AppIcon-n": 4 → "AppIcon-4". Index 9 is past the nine icons, so the applier refuses it and
    // the name stays "AppIcon-3".
    void appIcons_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QStringList>("console");
        QTest::newRow("primary") << 0 << "" << "" << QStringList{};
        QTest::newRow("second") << 1 << "AppIcon-1" << "AppIcon-1" << QStringList{"App icon changed successfully"};
        QTest::newRow("fifth") << 4 << "AppIcon-4" << "AppIcon-4" << QStringList{"App icon changed successfully"};
        QTest::newRow("ninth") << 8 << "AppIcon-8" << "AppIcon-8" << QStringList{"App icon changed successfully"};
        QTest::newRow("beyond the list") << 9 << "AppIcon-9" << "AppIcon-3"
                                         << QStringList{"App icon failed to change due to unknown icon"};
    }
    void appIcons() {
        QFETCH(int, index);
        QFETCH(QString, requested);
        QFETCH(QString, kept);
        QFETCH(QStringList, console);
        // Starting from "AppIcon-3" makes a refused change visible: the earlier name is kept.
        Application::shared().setAlternateIconName("AppIcon-3");
        m_appliedIcons.clear();
        auto vm = makeVM();
        // Only index 9 fails, and it logs a warning that contains "not applied".
        if (index == 9)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not applied"));
        vm->selectAppIcon(index);
        QCOMPARE(m_appliedIcons, QStringList{requested});
        QCOMPARE(Analytics::sentSignals(), QStringList{"changedAppIcon"});
        // One light impact, because hapticFeedback falls back to true.
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::LightImpact});
        // The console line for success or failure appears only after the drain, so the result is
        // reported on a later turn of the main queue.
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), console);
        QCOMPARE(Application::shared().alternateIconName(), kept);
        // Kept across launches: the settings file holds it.
        UserDefaults reread(m_defaults->fileName());
        QCOMPARE(reread.value(Application::alternateIconKey).toString(), kept);
    }

    // Nine preview names, Icon-1 to Icon-9. Each source is "qrc" followed by the icon's resource
    // path; i = 0 uses the empty alternate name, and i = 3 uses "AppIcon-3".
    void previewsMatchTheIcons() {
        auto vm = makeVM();
        QCOMPARE(vm->appIcons(), (QStringList{"Icon-1", "Icon-2", "Icon-3", "Icon-4", "Icon-5", "Icon-6",
                                              "Icon-7", "Icon-8", "Icon-9"}));
        for (int i = 0; i < 9; ++i) {
            const QString alternate = i == 0 ? QString() : QStringLiteral("AppIcon-%1").arg(i);
            QCOMPARE(QStringLiteral("qrc") + Bundle::iconResource(alternate), vm->appIconSources().at(i));
        }
    }

    // With haptics switched off, neither icon nor tint selection records a haptic. After switching
    // them back on, choosing colour 3 again still gives one light impact, so the haptic does not
    // depend on a change of colour.
    void hapticsFollowTheSwitch() {
        auto vm = makeVM();
        QSignalSpy spy(vm.get(), &SettingsVM::hapticFeedbackEnabledChanged);
        vm->setHapticFeedbackEnabled(false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_defaults->value("hapticFeedback"), QVariant(false));
        vm->selectAppIcon(2);
        vm->selectTintColor(QVariant::fromValue(ThemeColor(3)));
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{});
        vm->setHapticFeedbackEnabled(true);
        vm->selectTintColor(QVariant::fromValue(ThemeColor(3))); // the same colour again
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::LightImpact});
        QCOMPARE(ThemeManager::shared()->appPrimaryColorIndex(), 3);
    }

    // Of the values tried, only 0 and 1 are accepted. Setting 2 or -1 leaves the index at 1.
    void weightUnit() {
        auto vm = makeVM();
        QSignalSpy spy(vm.get(), &SettingsVM::weightUnitTypeIndexChanged);
        QCOMPARE(vm->weightUnitTypeIndex(), 0);
        vm->setWeightUnitTypeIndex(1);
        QCOMPARE(m_defaults->value("weightUnitType").toInt(), 1);
        QCOMPARE(vm->weightUnitTypeIndex(), 1);
        QCOMPARE(spy.count(), 1);
        vm->setWeightUnitTypeIndex(2);
        vm->setWeightUnitTypeIndex(-1);
        QCOMPARE(vm->weightUnitTypeIndex(), 1);
    }

    // A value never written reads as enabled. Writing the store directly emits the VM's changed
    // signal, so the VM follows the store instead of keeping its own copy.
    void notificationsMirrorTheStoredPermission() {
        auto vm = makeVM();
        QVERIFY(vm->notificationsEnabled()); // never written yet
        QSignalSpy spy(vm.get(), &SettingsVM::notificationsEnabledChanged);
        m_defaults->setValue("notificationsEnabled", false);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!vm->notificationsEnabled());
    }

    // The first appearance fills in the 14 theme colours. A second appearance emits no
    // themeColorsChanged.
    void themeColorsAreCopiedOnce() {
        auto vm = makeVM();
        QVERIFY(vm->themeColors().isEmpty());
        vm->onAppearAction();
        QCOMPARE(vm->themeColors().size(), 14);
        QSignalSpy spy(vm.get(), &SettingsVM::themeColorsChanged);
        vm->onAppearAction();
        QCOMPARE(spy.count(), 0);
    }

    // The date shown is the start time while in progress and the end time once finished. A sync
    // that never started has no date, and a failure's error text appears in neither the title nor
    // the date.
    void syncStatusText_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("date");
        const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
        const QDateTime end(QDate(2026, 3, 1), QTime(9, 5));
        QTest::newRow("in progress") << State::inProgress(start) << "iCloud sync in progress." << start;
        QTest::newRow("succeeded") << State::succeeded(start, end) << "iCloud sync was successful." << end;
        QTest::newRow("failed, error not shown") << State::failed(start, end, QString("disk full"))
                                                 << "iCloud sync failed." << end;
        QTest::newRow("not started") << State::notStarted() << "iCloud sync did not start." << QDateTime();
    }
    // syncStatusText returns a pair: the title, and an optional formatted date.
    void syncStatusText() {
        QFETCH(State, state);
        QFETCH(QString, title);
        QFETCH(QDateTime, date);
        const auto text = SettingsVM::syncStatusText(state);
        QCOMPARE(text.first, title);
        QCOMPARE(text.second.has_value(), date.isValid());
        if (date.isValid()) {
            QCOMPARE(*text.second, Formatters::shortDateTime(date));
            QVERIFY(!text.second->contains("disk"));
        }
    }

    // The symbol follows the summary, the texts follow the import state alone.
    void syncRowReadsTheMonitor() {
        const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
        // The second state ends a minute after it starts, and the date text follows that state's
        // end time: start + 60 s.
        SyncMonitor offline(State::succeeded(start, start), State::succeeded(start, start.addSecs(60)),
                            State::succeeded(start, start), false, CloudAccount::Available, std::nullopt, false);
        auto vm = makeVM();
        vm->setMonitor(&offline);
        QCOMPARE(vm->syncSymbolName(), "bolt.horizontal.icloud");
        QCOMPARE(vm->syncTitle(), "iCloud sync was successful.");
        QCOMPARE(vm->syncDateText(), Formatters::shortDateTime(start.addSecs(60)));
        // The VM is pointed back at the shared monitor before offline, a local, goes out of scope.
        vm->setMonitor(m_monitor.get());
    }

    // The body has 19 lines in this order: twelve empty lines, a rule of 36 dashes, a blank line,
    // the note, a blank line, then version, device and OS lines. It has no trailing newline.
    void mailBody() {
        const QString body = MailView::body();
        const QStringList lines = body.split('\n');
        QCOMPARE(lines.size(), 19);
        for (int i = 0; i < 12; ++i)
            QVERIFY(lines.at(i).isEmpty());
        QCOMPARE(lines.at(12), QString(36, '-'));
        QCOMPARE(lines.at(13), "");
        QCOMPARE(lines.at(14), "Please don't remove the info below for debug purposes:");
        QCOMPARE(lines.at(15), "");
        QCOMPARE(lines.at(16), "Kelvandor Version: " + Bundle::shortVersion());
        QCOMPARE(lines.at(17), "Device Type: " + Device::modelIdentifier());
        QCOMPARE(lines.at(18), "OS Version: " + Device::osVersionString());
        QVERIFY(!body.endsWith('\n'));
        QCOMPARE(MailView::subject(), "Kelvandor Question");
        QCOMPARE(MailView::message().recipients, QStringList{Bundle::supportEmailAddress()});

        // SIMULATOR_MODEL_IDENTIFIER overrides the model identifier. Once it is unset, a non-empty
        // identifier still comes back.
        qputenv("SIMULATOR_MODEL_IDENTIFIER", "Model7,1");
        QCOMPARE(Device::modelIdentifier(), "Model7,1");
        qunsetenv("SIMULATOR_MODEL_IDENTIFIER");
        QVERIFY(!Device::modelIdentifier().isEmpty());
    }

    // versionFromRelease always gives three dotted numbers. Missing parts become 0, a fourth part
    // is dropped, and numbers lose leading zeros ("24.04" → "24.4.0"). Text after a number is
    // ignored ("6.1.0-18-amd64" → "6.1.0"), and a release with no number gives "0.0.0".
    void osVersion_data() {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("version");
        QTest::newRow("debian") << "12" << "12.0.0";
        QTest::newRow("ubuntu") << "24.04" << "24.4.0";
        QTest::newRow("unknown to Qt") << "unknown" << "0.0.0";
        QTest::newRow("debian kernel") << "6.1.0-18-amd64" << "6.1.0";
        QTest::newRow("two numbers") << "5.10" << "5.10.0";
        QTest::newRow("patch zero") << "6.4.0" << "6.4.0";
        QTest::newRow("four numbers") << "4.19.282.1" << "4.19.282";
        QTest::newRow("one number with text") << "7-rc1" << "7.0.0";
        QTest::newRow("empty") << "" << "0.0.0";
        QTest::newRow("no number") << "unknown" << "0.0.0";
    }
    void osVersion() {
        QFETCH(QString, release);
        QFETCH(QString, version);
        QCOMPARE(Device::versionFromRelease(release), version);
    }

    // The mail names the operating system's own version (os-release's VERSION_ID, as the system
    // gives it), not the kernel's release.
    void osVersionIsTheSystems() {
        QString id;
        // Only the first os-release file that opens is read. /usr/lib is tried only when /etc
        // cannot be opened.
        for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
            QFile f(QString::fromLatin1(path));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &line : f.readAll().split('\n'))
                if (line.startsWith("VERSION_ID="))
                    id = QString::fromUtf8(line.mid(11)).remove('"').remove('\'').trimmed();
            break;
        }
        if (id.isEmpty())
            QSKIP("this system's os-release names no VERSION_ID");
        const QString expected = Device::versionFromRelease(id);
        QCOMPARE(Device::osVersionString(), expected);
        QVERIFY2(MailView::body().endsWith("\nOS Version: " + expected), qPrintable(MailView::body().right(40)));
        // Whatever the system reports, the mail carries exactly three version parts.
        QCOMPARE(expected.split('.').size(), 3);
    }

    // Every field reaches the mail program intact and adds no field.
    void mailtoEncoding() {
        MailComposer::Message m;
        m.recipients = {"support@kelvandor.example.com"};
        // The subject and body are full of query-reserved characters and CRLF. The body also
        // contains a "&bcc=" and "&cc=" that must stay inside it rather than become fields of
        // their own.
        m.subject = "Q & A? #1 100% + more";
        m.body = "a&b#c?d%e+f\nline two\r\n&bcc=x@example.com&cc=y ü";
        const QUrl url = MailComposer::mailtoUrl(m);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), "mailto");
        QCOMPARE(url.path(), "support@kelvandor.example.com");
        const QUrlQuery query(url);
        // Exactly two items, subject and body, prove that no injected field got through.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), m.subject);
        QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded), m.body);
        QVERIFY(!query.hasQueryItem("bcc"));
        QVERIFY(!query.hasQueryItem("cc"));
        // What the desktop is handed, decoded by hand: '+' stays a plus, not a space.
        const QByteArray handed = url.toEncoded();
        QVERIFY(!handed.contains(' '));
        QVERIFY(!handed.contains('\n'));
        // Adding 6 skips "&body=". The rest of the encoded URL is taken as the body, which relies
        // on the body being the last item.
        const QByteArray bodyPart = handed.mid(handed.indexOf("&body=") + 6);
        // fromPercentEncoding leaves '+' unchanged, so the match shows what a decoder that does
        // not read '+' as a space gets.
        QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(bodyPart)), m.body);
    }

    // Coming into view runs the appearance once; staying in view or going out of it runs nothing.
    void appearanceOncePerComingIntoView() {
        QAtomicInt checks;
        MailComposer::setHandlerCheck([&] {
            checks.fetchAndAddRelaxed(1);
            return false;
        });
        // Waits for worker queries on every exit, so no query calls the check after checks is
        // gone.
        const auto finish = qScopeGuard([] { QThreadPool::globalInstance()->waitForDone(); });
        auto vm = makeVM();
        // (settings queries, mail-program queries) since the last look
        const auto appearances = [&] {
            // Waits for the worker-thread mail queries and drains the main queue, then counts
            // settings query lines and resets the mail check count to zero.
            QThreadPool::globalInstance()->waitForDone();
            MainQueue::drain();
            int settings = 0;
            for (const QString &line : Console::takeCaptured())
                settings += line.startsWith("Notifications are ") ? 1 : 0;
            return QPair<int, int>(settings, checks.fetchAndStoreRelaxed(0));
        };
        using Counts = QPair<int, int>;
        QVERIFY(!vm->isShown());
        QCOMPARE(appearances(), Counts(0, 0));
        QVERIFY(vm->themeColors().isEmpty());
        vm->setShown(true);
        // A second setShown(true) while already shown runs nothing; the counts below stay at one
        // of each.
        vm->setShown(true);
        QCOMPARE(appearances(), Counts(1, 1));
        QCOMPARE(vm->themeColors().size(), 14);
        // Hiding runs nothing. Showing again runs exactly one more appearance.
        vm->setShown(false);
        QCOMPARE(appearances(), Counts(0, 0));
        vm->setShown(true);
        QCOMPARE(appearances(), Counts(1, 1));
    }

    // The appearance asks for a mail program on a worker thread and applies the answer on a later turn
    // of the main queue; the main thread never waits for the desktop's query.
    void mailHandlerAskedOffTheMainThread() {
        QSemaphore release;
        QAtomicPointer<QThread> askedOn;
        MailComposer::setHandlerCheck([&] {
            askedOn.storeRelease(QThread::currentThread());
            // Holds the worker for up to ten seconds, until the test releases it.
            release.tryAcquire(1, 10000); // the desktop taking its time
            return true;
        });
        // Whatever happens below, the query ends before what it reads goes away.
        const auto finish = qScopeGuard([&] {
            release.release();
            QThreadPool::globalInstance()->waitForDone();
        });
        auto vm = makeVM();
        QSignalSpy changed(vm.get(), &SettingsVM::canSendMailChanged);
        QElapsedTimer timer;
        timer.start();
        vm->onAppearAction();
        // The appearance returns while the check is still blocked on the worker.
        QVERIFY2(timer.elapsed() < 2000, "the appearance waited for the query");
        QTRY_VERIFY(askedOn.loadAcquire());
        QVERIFY(askedOn.loadAcquire() != QThread::currentThread());
        MainQueue::drain();
        // Draining before the answer exists leaves canSendMail false.
        QVERIFY(!vm->canSendMail());
        release.release();
        // The comma expression drains on each poll and then reads canSendMail, so the answer is
        // applied as soon as the worker has posted it.
        QTRY_VERIFY((MainQueue::drain(), vm->canSendMail()));
        QCOMPARE(changed.count(), 1);
    }

    // handler is what the mail-program check reports. accepted is the opener's answer.
    void contactUs_data() {
        QTest::addColumn<bool>("handler");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("handed over") << true << true;
        QTest::newRow("the desktop refuses") << true << false;
        QTest::newRow("no mail program") << false << false;
    }
    void contactUs() {
        QFETCH(bool, handler);
        QFETCH(bool, accepted);
        MailComposer::setHandlerCheck([handler] { return handler; });
        QList<QUrl> handed;
        MailComposer::setOpener([&](const QUrl &url, std::function<void(bool, const QString &)> done) {
            handed << url;
            // The opener's answer goes through the main queue, so it arrives only when a test
            // drains.
            MainQueue::async([done, accepted] { done(accepted, accepted ? QString() : QStringLiteral("no")); });
        });
        auto vm = makeVM();
        vm->onAppearAction();
        // canSendMail settles to handler once both the worker and the main queue have run.
        QTRY_COMPARE((MainQueue::drain(), vm->canSendMail()), handler);
        if (handler && !accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Mail not handed over"));
        // With a mail program, the view is presented and the mailto URL is handed over at once.
        // Without one, nothing is presented or handed over. After draining, the view is no longer
        // presented in either case.
        vm->setSupportViewPresented(true);
        QCOMPARE(vm->supportViewPresented(), handler);
        QCOMPARE(handed.size(), handler ? 1 : 0);
        MainQueue::drain();
        QVERIFY(!vm->supportViewPresented());
        if (!handler) {
            QVERIFY(!vm->result());
            return;
        }
        QCOMPARE(handed.first(), MailComposer::mailtoUrl(MailView::message()));
        // The result is Sent when the opener accepts. Otherwise it is the opener's message, "no".
        QVERIFY(vm->result());
        if (accepted)
            QCOMPARE(std::get<MailComposer::Result>(*vm->result()), MailComposer::Sent);
        else
            QCOMPARE(std::get<QString>(*vm->result()), "no");
    }
};

// QTEST_MAIN supplies main(), which creates the application object and runs every private slot of
// TestSettingsVM.
QTEST_MAIN(TestSettingsVM)
#include "tst_settingsvm.moc"
