/*
 * Tests the fast-completion screen in three layers: the CompletedVM view model built directly on a
 * saved session record, the QML CompletedView shown in a real window, and the confetti emitter
 * view. Each slot runs between init and cleanup, so every test starts from a fresh store profile
 * set up at kNow, with its own review counter. Saves and deletes report their outcome on a later
 * main-queue turn, so tests drain or advance MainQueue before they check console messages and
 * isPresented. Store failures are forced by a SQL trigger installed from a second raw connection,
 * and stored values are read back through raw SQL rather than through the context.
 */
#include "Analytics.h"
#include "Application.h"
#include "Clock.h"
#include "CompletedVM.h"
#include "ConfettiEmitter.h"
#include "Console.h"
#include "Formatters.h"
#include "Haptics.h"
#include "MainQueue.h"
#include "Presentation.h"
#include "Presenter.h"
#include "ProgressVM.h"
#include "Records.h"
#include "StoreReview.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WidgetCenter.h"
#include "app/StoreTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

using StoreTest::RawDb;

namespace {
// The fixed moment every record is measured against: endedFast ends each record here, and init
// passes it to the profile setup.
const QDateTime kNow(QDate(2024, 3, 4), QTime(9, 30));
// Console messages a successful save or delete produces after the main queue has run.
const QString kUpdated = QStringLiteral("✅ Updated mood and notes");
const QString kDeleted = QStringLiteral("✅ Deleted Fast");
// Mood values as the view model stores and compares them; a record with no stored mood shows
// kNeutral after handleAppear.
const QString kGrin = QString::fromUtf8("\U0001F600");
const QString kNeutral = QString::fromUtf8("\U0001F610");
const QString kTired = QString::fromUtf8("\U0001F62B");

// The record lives on another object, as the timer's does.
class SessionHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        KLFastSession *activeSession READ activeSession WRITE setActiveSession NOTIFY activeSessionChanged)
public:
    // Read by CompletedVM when it follows this object through setTarget, as in
    // modalDoneWithoutEdit.
    KLFastSession *activeSession() const { return m_session; }
    // Emits on every call, even for the same pointer, so a view model following this property
    // refreshes its texts each time.
    void setActiveSession(KLFastSession *session) {
        m_session = session;
        emit activeSessionChanged();
    }
signals:
    void activeSessionChanged();

private:
    // A QPointer, so the getter returns null once the session object is destroyed instead of a
    // dangling pointer.
    QPointer<KLFastSession> m_session;
};
} // namespace

// Each private slot is one test case; rows from a matching _data slot run the same slot once per
// row.
class TestCompleted : public QObject {
    Q_OBJECT

    StoreTest::Profile m_profile;
    // Incremented by the review requester installed in init, so tests can count review requests
    // without the store's prompt.
    int m_reviews = 0;

    // All records are inserted and saved in the profile's view context, which the view models also
    // get.
    ManagedObjectContext *ctx() const { return m_profile.container->viewContext(); }
    // Builds and saves a finished record; for seconds = 3600 the start and creation time are one
    // hour before kNow and the end is kNow. The fixed name is what navigationTitle shows in detail
    // mode. Returns nullptr if the save fails, so callers QVERIFY the result.
    KLFastSession *endedFast(qint64 seconds, double goal, std::optional<QString> mood = std::nullopt,
                             std::optional<QString> notes = std::nullopt) {
        auto *s = ctx()->insert<KLFastSession>();
        s->setId(QUuid::createUuid());
        s->setName(QStringLiteral("March 3, 2024"));
        s->setStartedAt(kNow.addSecs(-seconds));
        s->setEndedAt(kNow);
        s->setCreatedAt(kNow.addSecs(-seconds));
        s->setHourGoal(goal);
        s->setIsActive(false);
        s->setMood(mood);
        s->setNotes(notes);
        // Saving puts the row on disk so storedRows and the refuse triggers see it; later
        // in-memory changes in the tests are not saved.
        if (!ctx()->save())
            return nullptr;
        return s;
    }
    // Returns an owned view model; modal selects the completion-sheet wording and toolbar, false
    // the history detail behaviour.
    std::unique_ptr<CompletedVM> makeScreen(KLFastSession *session, bool modal) {
        auto vm = std::make_unique<CompletedVM>();
        vm->setContext(ctx());
        vm->setIsCompletionModal(modal);
        vm->setActiveSession(session);
        return vm;
    }
    // The completion screen in a phone-sized window, shown by a stand-in for its sheet (`sheet`,
    // whose isPresented the screen clears to close).
    std::unique_ptr<QObject> showScreen(QQmlEngine &engine, KLFastSession *session, bool modal) {
        // Lets the inline component resolve the Kelvandor.App and Kelvandor.Timer modules from
        // resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The sheet object starts with isPresented true; the view is bound to it as its
        // presentation, so tests read it afterwards to see whether the screen closed.
        component.setData("import QtQuick\n"
                          "import Kelvandor.App\n"
                          "import Kelvandor.Timer\n"
                          "Window {\n"
                          "  id: root\n"
                          "  width: 390; height: 844; visible: true\n"
                          "  required property QtObject session\n"
                          "  required property bool modal\n"
                          "  required property ManagedObjectContext context\n"
                          "  property alias view: view\n"
                          "  property alias sheet: sheet\n"
                          "  QtObject { id: sheet; property bool isPresented: true }\n"
                          "  CompletedView {\n"
                          "    id: view; anchors.fill: parent; presentation: sheet\n"
                          "    session: root.session; isCompletionModal: root.modal; context: root.context\n"
                          "  }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_completed/Root.qml")));
        // The component's properties are required, so they must be given at creation; session and
        // context go in as QObject pointers.
        std::unique_ptr<QObject> window(component.createWithInitialProperties(
            {{QStringLiteral("session"), QVariant::fromValue<QObject *>(session)},
             {QStringLiteral("modal"), modal},
             {QStringLiteral("context"), QVariant::fromValue<QObject *>(ctx())}}));
        // The error text goes out as a warning, which also fails tests that call failOnWarning.
        if (!window) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        // Returns null if the window is never exposed, so callers' QVERIFY stops the test before
        // touching the view.
        if (!QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow *>(window.get())))
            return nullptr;
        return window;
    }
    // Reads through a separate raw connection, so it sees only what was committed. Each row
    // becomes "mood|notes" with "-" for a NULL field and rows are joined by commas; a record with
    // neither gives "-|-", and an empty table gives a NULL aggregate, compared as "NULL" in
    // deleteThroughTheAlert.
    QString storedRows() {
        RawDb db(m_profile.path, true);
        return db.value(QStringLiteral("SELECT group_concat(IFNULL(mood, '-') || '|' || IFNULL(notes, '-')) "
                                       "FROM KLFastSession"));
    }
    // Installs, from a second connection, a trigger that aborts each UPDATE or DELETE (per what)
    // on sessions with "sessions refused", which later shows up as the console message of the
    // failed operation.
    void refuse(const QString &what) {
        RawDb other(m_profile.path);
        QVERIFY2(other.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON KLFastSession BEGIN "
                                           "SELECT RAISE(ABORT, 'sessions refused'); END")
                                .arg(what)),
                 qPrintable(other.lastError()));
    }

private slots:
    // A fresh profile per test; the review requester replaces the store prompt with a counter for
    // every test except reviewGoesToTheActiveWindow.
    void init() {
        QVERIFY(m_profile.setUp(kNow));
        Analytics::configure(QStringLiteral("tst_completed"));
        Analytics::resetSentSignals();
        m_reviews = 0;
        CompletedVM::setReviewRequester([this] { ++m_reviews; });
    }
    // Dismisses any alert still shown by the shared Presenter and clears the requester before the
    // profile goes away.
    void cleanup() {
        Presenter::shared()->dismissAll();
        CompletedVM::setReviewRequester(nullptr);
        m_profile.tearDown();
    }

    // Worked rows: 15h59 of 16 is short of the goal; 1h45m30s shows "1 hour, 45 minutes", so
    // seconds are dropped; 20h0m59s shows "20 hours", so a zero minute part is left out.
    void summary_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<double>("goal");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("message");
        QTest::newRow("15h59 of 16") << qint64(15 * 3600 + 59 * 60) << 16.0 << "Goal Not Reached"
                                     << "You didn't complete your 16 hour goal.";
        QTest::newRow("1h of 1") << qint64(3600) << 1.0 << "Goal Reached"
                                 << "You completed your 1 hour goal for a total of 1 hour.";
        QTest::newRow("17h01 of 16") << qint64(17 * 3600 + 60) << 16.0 << "Goal Reached"
                                     << "You completed your 16 hour goal for a total of 17 hours, 1 minute.";
        QTest::newRow("1h45 of 1") << qint64(3600 + 45 * 60 + 30) << 1.0 << "Goal Reached"
                                   << "You completed your 1 hour goal for a total of 1 hour, 45 minutes.";
        QTest::newRow("20h of 18") << qint64(20 * 3600 + 59) << 18.0 << "Goal Reached"
                                   << "You completed your 18 hour goal for a total of 20 hours.";
        // 16h30 against 16.7 is not reached, while the message says 16: the goal test uses the
        // fractional value and the text shows it truncated.
        QTest::newRow("fractional goal") << qint64(16 * 3600 + 30 * 60) << 16.7 << "Goal Not Reached"
                                         << "You didn't complete your 16 hour goal.";
        // Damaged records: a goal no integer holds reads as the empty goal.
        QTest::newRow("goal of 1e308") << qint64(16 * 3600) << 1e308 << "Goal Not Reached"
                                       << "You didn't complete your 0 hour goal.";
        // A goal out of integer range shows as 0, so a hugely negative goal is reached by any
        // duration.
        QTest::newRow("goal of -1e308") << qint64(16 * 3600) << -1e308 << "Goal Reached"
                                        << "You completed your 0 hour goal for a total of 16 hours.";
    }
    // Detail mode states the result in the headline and shows the record's name as the title; the
    // modal always reads "Great Job!" and "Goal Reached", whatever the result, but keeps the same
    // message.
    void summary() {
        QFETCH(qint64, seconds);
        QFETCH(double, goal);
        QFETCH(QString, headline);
        QFETCH(QString, message);
        KLFastSession *session = endedFast(seconds, goal);
        QVERIFY(session);
        auto detail = makeScreen(session, false);
        QCOMPARE(detail->headline(), headline);
        QCOMPARE(detail->resultMessage(), message);
        QCOMPARE(detail->navigationTitle(), QStringLiteral("March 3, 2024"));
        auto modal = makeScreen(session, true);
        QCOMPARE(modal->headline(), QStringLiteral("Great Job!"));
        QCOMPARE(modal->navigationTitle(), QStringLiteral("Goal Reached"));
        QCOMPARE(modal->resultMessage(), message);
    }

    // A missing end counts as now.
    void runningFastCountsToNow() {
        KLFastSession *session = endedFast(2 * 3600, 2);
        QVERIFY(session);
        // Only in memory: the record now looks running, and the view model uses the clock as its
        // end.
        session->setEndedAt(std::nullopt);
        auto vm = makeScreen(session, false);
        // Clock 60 s before kNow: 2 h minus 1 minute elapsed is below the 2 h goal. At 61 s after
        // kNow it is 2h1m1s, shown as "2 hours, 1 minute".
        Clock::setFixed(kNow.addSecs(-60));
        QCOMPARE(vm->headline(), QStringLiteral("Goal Not Reached"));
        Clock::setFixed(kNow.addSecs(61));
        QCOMPARE(vm->resultMessage(),
                 QStringLiteral("You completed your 2 hour goal for a total of 2 hours, 1 minute."));
        // A missing end shows the placeholder time rather than the clock.
        QCOMPARE(vm->endedText(), QStringLiteral("00:00:00"));
    }

    // Dates later than now (another machine's clock) count as now in the goal test and the message.
    void datesAhead_data() {
        // Offsets are seconds after kNow; a positive value lies in the future.
        QTest::addColumn<qint64>("startFromNow"); // seconds
        QTest::addColumn<qint64>("endFromNow");   // seconds; 0: running
        QTest::addColumn<double>("goal");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("message");
        // Start 20 h and end 32 h ahead both count as now, so the duration is zero and the 12 h
        // goal is missed.
        QTest::newRow("12 h wholly tomorrow")
            << qint64(20 * 3600) << qint64(32 * 3600) << 12.0 << "Goal Not Reached"
            << "You didn't complete your 12 hour goal.";
        // Started 17h01m ago with the end a day ahead: the end counts as now, giving 17 hours, 1
        // minute.
        QTest::newRow("ends tomorrow, measured up to now")
            << qint64(-(17 * 3600 + 60)) << qint64(24 * 3600) << 16.0 << "Goal Reached"
            << "You completed your 16 hour goal for a total of 17 hours, 1 minute.";
        // Running and started 2 h ahead: the start counts as now, so zero elapsed meets a zero
        // goal.
        QTest::newRow("running, started 2 h ahead")
            << qint64(2 * 3600) << qint64(0) << 0.0 << "Goal Reached"
            << "You completed your 0 hour goal for a total of 0 hours.";
    }
    void datesAhead() {
        QFETCH(qint64, startFromNow);
        QFETCH(qint64, endFromNow);
        QFETCH(double, goal);
        QFETCH(QString, headline);
        QFETCH(QString, message);
        // The saved duration only creates the row; both times are then replaced in memory.
        KLFastSession *session = endedFast(3600, goal);
        QVERIFY(session);
        session->setStartedAt(kNow.addSecs(startFromNow));
        // An offset of 0 means no end, i.e. a running fast.
        session->setEndedAt(endFromNow ? std::optional(kNow.addSecs(endFromNow)) : std::nullopt);
        auto detail = makeScreen(session, false);
        QCOMPARE(detail->headline(), headline);
        QCOMPARE(detail->resultMessage(), message);
    }

    // With no record the view model falls back to zero duration and a zero goal, a placeholder
    // title and times; mood selection still works and marks an edit, but confirm and delete
    // produce no message, no close and no widget reload.
    void withoutARecord() {
        CompletedVM vm;
        vm.setContext(ctx());
        QCOMPARE(vm.headline(), QStringLiteral("Goal Reached"));
        QCOMPARE(vm.resultMessage(),
                 QStringLiteral("You completed your 0 hour goal for a total of 0 hours."));
        QCOMPARE(vm.navigationTitle(), QStringLiteral("Fasting Session"));
        QCOMPARE(vm.startedText(), QStringLiteral("00:00:00"));
        QCOMPARE(vm.endedText(), QStringLiteral("00:00:00"));
        vm.handleAppear();
        QCOMPARE(vm.selectedMood(), kNeutral);
        vm.selectMood(kTired);
        QVERIFY(vm.didEdit());
        vm.confirm(); // saves: nothing to save, stays open
        vm.deleteSession();
        MainQueue::drain();
        QVERIFY(Console::takeCaptured().isEmpty());
        QVERIFY(vm.isPresented());
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
    }

    void titlesAndTimes() {
        KLFastSession *session = endedFast(3 * 3600, 2);
        QVERIFY(session);
        auto vm = makeScreen(session, false);
        // Counts textsChanged, which must fire when the session's own name changes after the view
        // model is built.
        QSignalSpy texts(vm.get(), &CompletedVM::textsChanged);
        QCOMPARE(vm->startedText(), Formatters::shortRelativeDateTime(kNow.addSecs(-3 * 3600)));
        QVERIFY(vm->endedText().contains(Formatters::todayText()));
        session->setName(std::nullopt);
        QVERIFY(texts.count() >= 1);
        QCOMPARE(vm->navigationTitle(), QStringLiteral("Fasting Session"));
        // A name stored as an empty text is no name: the detail's own title, the history's "Untitled".
        session->setName(QString());
        QCOMPARE(vm->navigationTitle(), QStringLiteral("Fasting Session"));
        QCOMPARE(ProgressStatsView::ProgressVM::historyTitle(session->nameValue()),
                 QStringLiteral("Untitled"));
        session->setName(QStringLiteral("Tuesday's"));
        QCOMPARE(vm->navigationTitle(), QStringLiteral("Tuesday's"));
        QCOMPARE(ProgressStatsView::ProgressVM::historyTitle(session->nameValue()),
                 QStringLiteral("Tuesday's"));
        // A missing start shows the placeholder time.
        session->setStartedAt(std::nullopt);
        QCOMPARE(vm->startedText(), QStringLiteral("00:00:00"));
    }

    // The modal always shows Done; the detail shows its button only once something differs from
    // what was loaded, titled Update.
    void toolbarByMode() {
        KLFastSession *session = endedFast(3 * 3600, 2, kGrin, QStringLiteral("good"));
        QVERIFY(session);
        auto modal = makeScreen(session, true);
        QVERIFY(modal->showsConfirmButton());
        QCOMPARE(modal->confirmButtonTitle(), QStringLiteral("Done"));
        auto detail = makeScreen(session, false);
        QSignalSpy button(detail.get(), &CompletedVM::confirmButtonChanged);
        // Loads the stored mood and notes, so editing "good" to "good!" counts as a change.
        detail->handleAppear();
        QVERIFY(!detail->showsConfirmButton());
        detail->setNotes(QStringLiteral("good!"));
        QVERIFY(detail->showsConfirmButton());
        QCOMPARE(detail->confirmButtonTitle(), QStringLiteral("Update"));
        // Exactly one change signal for the button appearing on the first edit.
        QCOMPARE(button.count(), 1);
    }

    // The modal celebrates once: signal and haptic at once, the fade after 1 s, the review after 4 s
    // while it is still open. The detail only loads.
    void appearance() {
        KLFastSession *session = endedFast(17 * 3600, 16, kTired, QStringLiteral("done"));
        QVERIFY(session);
        auto modal = makeScreen(session, true);
        // Must fire exactly once, when the fade time passes.
        QSignalSpy finished(modal.get(), &CompletedVM::particlesFinishedChanged);
        modal->handleAppear();
        QCOMPARE(Analytics::sentSignals(), QStringList{QStringLiteral("completedFastGoal")});
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::SuccessNotification});
        QCOMPARE(modal->selectedMood(), kTired);
        QCOMPARE(modal->notes(), QStringLiteral("done"));
        QVERIFY(!modal->didEdit());
        // 0.9 s is before the 1 s fade, 1.1 s is after it.
        MainQueue::advance(0.9);
        QVERIFY(!modal->particlesFinished());
        MainQueue::advance(0.2);
        QVERIFY(modal->particlesFinished());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(m_reviews, 0);
        // 1.1 + 2.8 = 3.9 s: no review yet; 0.2 s later, at 4.1 s, there is one, and 10 s more
        // bring no second.
        MainQueue::advance(2.8);
        QCOMPARE(m_reviews, 0);
        MainQueue::advance(0.2);
        QCOMPARE(m_reviews, 1);
        MainQueue::advance(10);
        QCOMPARE(m_reviews, 1);

        Analytics::resetSentSignals();
        // The detail on the same record sends nothing and never fades, but still loads the stored
        // mood.
        auto detail = makeScreen(session, false);
        detail->handleAppear();
        MainQueue::advance(10);
        QVERIFY(Analytics::sentSignals().isEmpty());
        QVERIFY(Haptics::shared().takeRecorded().isEmpty());
        QVERIFY(!detail->particlesFinished());
        QCOMPARE(m_reviews, 1);
        QCOMPARE(detail->selectedMood(), kTired);
    }

    // A modal that closes before its review request is due still asks, 4 seconds after it appeared,
    // however it closed: Done, the sheet going away (Escape, a drag), or the screen being destroyed.
    void closingKeepsReview_data() {
        QTest::addColumn<QString>("how");
        // Seconds advanced before closing; every row closes before the 4 s review.
        QTest::addColumn<double>("after");
        QTest::newRow("stays open") << "open" << 0.5;
        QTest::newRow("Done before the fade") << "done" << 0.5;
        QTest::newRow("Done just before the review") << "done" << 3.9;
        QTest::newRow("sheet closed") << "sheet" << 2.0;
        QTest::newRow("sheet closed just before the review") << "sheet" << 3.9;
        QTest::newRow("destroyed before the fade") << "destroyed" << 0.5;
        QTest::newRow("destroyed after the fade") << "destroyed" << 2.0;
    }
    void closingKeepsReview() {
        QFETCH(QString, how);
        QFETCH(double, after);
        // Any warning fails the row, including QML errors raised while the view closes or is
        // destroyed with the review still pending.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        KLFastSession *session = endedFast(17 * 3600, 16);
        QVERIFY(session);
        QQmlEngine engine;
        std::unique_ptr<QObject> window = showScreen(engine, session, true);
        QVERIFY(window);
        auto *view = window->property("view").value<QQuickItem *>();
        // Held by QPointer, so after the window is reset a null value shows the view model was
        // destroyed with it.
        QPointer<CompletedVM> vm = view->property("completed").value<CompletedVM *>();
        QVERIFY(vm);
        // Polled while the event loop runs, since the appear work that sends the signal happens
        // after the window shows.
        QTRY_COMPARE(Analytics::sentSignals(), QStringList{QStringLiteral("completedFastGoal")});
        MainQueue::advance(after);
        QCOMPARE(m_reviews, 0);
        QObject *sheet = window->property("sheet").value<QObject *>();
        if (how == QLatin1String("done")) {
            vm->confirm();
            // Done on the modal closes by clearing the sheet's isPresented.
            QVERIFY(!sheet->property("isPresented").toBool());
        } else if (how == QLatin1String("sheet")) {
            sheet->setProperty("isPresented", false);
        } else if (how == QLatin1String("destroyed")) {
            window.reset();
            QVERIFY(!vm);
        }
        // Checks just before and just after 4 s from appearance: for after = 3.9 the queue
        // advances to 3.95 s (no review), then to 4.05 s (one review).
        MainQueue::advance(4.0 - after - 0.05);
        QCOMPARE(m_reviews, 0);
        MainQueue::advance(0.1);
        QCOMPARE(m_reviews, 1);
        MainQueue::advance(10);
        QCOMPARE(m_reviews, 1);
    }

    // With the screen gone, the store's prompt goes to the window that is active when it is due.
    void reviewGoesToTheActiveWindow() {
        // Without a requester the real StoreReview path runs, recording each request with its
        // target window.
        CompletedVM::setReviewRequester(nullptr);
        StoreReview::shared().setRecording(true);
        QQuickWindow main;
        main.resize(200, 200);
        QQuickItem layer(main.contentItem());
        // Gives the shared Presenter a layer in the main window's content.
        Presenter::shared()->attachLayer(&layer, main.contentItem());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Tracking the window and making the application active is what makes activeWindowScene
        // return main.
        Application::shared().trackWindow(&main);
        Application::shared().applicationStateDidChange(Qt::ApplicationActive);
        QCOMPARE(activeWindowScene(), &main);
        {
            auto modal = makeScreen(endedFast(17 * 3600, 16), true);
            modal->handleAppear();
            MainQueue::advance(2.0);
            QVERIFY(modal->particlesFinished());
        }
        QVERIFY(StoreReview::shared().takeRequests().isEmpty());
        // 2.0 + 2.1 = 4.1 s after appearance, past the due time.
        MainQueue::advance(2.1);
        const QList<QPointer<QWindow>> requests = StoreReview::shared().takeRequests();
        // Shared state is restored before the comparisons, since a failing comparison returns from
        // the test and would skip these lines.
        StoreReview::shared().setRecording(false);
        Application::shared().trackWindow(nullptr);
        Presenter::shared()->detachLayer(&layer);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.constFirst().data(), &main);
    }

    // With haptics switched off in the defaults, neither the appear's success haptic nor the mood
    // selection's light impact is recorded, while the analytics signal is still sent even without
    // a record.
    void noHapticWhenSwitchedOff() {
        m_profile.defaults->setValue(Haptics::settingKey, false);
        auto modal = makeScreen(nullptr, true);
        modal->handleAppear();
        modal->selectMood(kGrin);
        QVERIFY(Haptics::shared().takeRecorded().isEmpty());
        QCOMPARE(Analytics::sentSignals().size(), 1);
    }

    // A record with no stored mood selects neutral on appear; the selected mood has opacity 1.0
    // and the others 0.15, and the list has five entries with neutral third.
    void moodWithoutStoredValue() {
        KLFastSession *session = endedFast(3 * 3600, 2);
        QVERIFY(session);
        auto vm = makeScreen(session, false);
        vm->handleAppear();
        QCOMPARE(vm->selectedMood(), kNeutral);
        QCOMPARE(vm->moodOpacity(kNeutral), 1.0);
        QCOMPARE(vm->moodOpacity(kGrin), 0.15);
        QCOMPARE(vm->moodOpacities(), (QVariantList{0.15, 0.15, 1.0, 0.15, 0.15}));
        // Re-selecting the already selected mood is not an edit, but still gives a light-impact
        // haptic, as the two recorded impacts show.
        vm->selectMood(kNeutral);
        QVERIFY(!vm->didEdit());
        vm->selectMood(kGrin);
        QVERIFY(vm->didEdit());
        QCOMPARE(Haptics::shared().takeRecorded(),
                 (QList<Haptics::Kind>{Haptics::LightImpact, Haptics::LightImpact}));
    }

    // Back to the stored values: still edited, and Update writes them.
    void updateAfterChangingBack() {
        // didEdit stays true after returning to the stored values, so Update still writes them.
        KLFastSession *session = endedFast(3 * 3600, 2, kGrin, QStringLiteral("calm"));
        QVERIFY(session);
        auto vm = makeScreen(session, false);
        vm->handleAppear();
        vm->selectMood(kTired);
        vm->selectMood(kGrin);
        QVERIFY(vm->didEdit());
        vm->confirm();
        // The widget reload happens at once on confirm, while the console message and the closing
        // wait for the main queue.
        QCOMPARE(WidgetCenter::shared().reloadCount(), 1);
        QVERIFY(vm->isPresented()); // the outcome comes on a later turn
        QVERIFY(Console::takeCaptured().isEmpty());
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kUpdated});
        QVERIFY(!vm->isPresented());
        QCOMPARE(storedRows(), QString(kGrin + QStringLiteral("|calm")));
    }

    // Here the view model follows the holder's activeSession through setTarget instead of being
    // handed the record.
    void modalDoneWithoutEdit() {
        KLFastSession *session = endedFast(17 * 3600, 16);
        QVERIFY(session);
        SessionHolder holder;
        holder.setActiveSession(session);
        CompletedVM vm;
        vm.setContext(ctx());
        vm.setIsCompletionModal(true);
        vm.setTarget(&holder);
        // A null session object leaves the record taken from the target in place.
        vm.setSessionObject(nullptr); // the history's property, unused here: leaves the timer's record
        QCOMPARE(holder.activeSession(), session);
        QCOMPARE(vm.activeSession(), session);
        vm.handleAppear();
        // Done without an edit closes at once and writes nothing: no message, no widget reload,
        // and the row stays "-|-".
        vm.confirm();
        QVERIFY(!vm.isPresented());
        MainQueue::drain();
        QVERIFY(Console::takeCaptured().isEmpty());
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
        QCOMPARE(storedRows(), QStringLiteral("-|-"));
        QSignalSpy texts(&vm, &CompletedVM::textsChanged);
        // Dropping the record on the holder updates the view model's texts to the placeholders.
        holder.setActiveSession(nullptr); // the timer drops the record on dismissal
        QVERIFY(texts.count() >= 1);
        QCOMPARE(vm.startedText(), QStringLiteral("00:00:00"));
    }

    // A second confirm before the outcome must not save again: one message and one widget reload.
    void modalDoneSavesEdits() {
        KLFastSession *session = endedFast(17 * 3600, 16);
        QVERIFY(session);
        auto vm = makeScreen(session, true);
        vm->handleAppear();
        vm->setNotes(QStringLiteral("easy one"));
        vm->confirm();
        vm->confirm(); // a second press before the outcome
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kUpdated});
        // The mood is stored as neutral because handleAppear selected it for a record without a
        // mood, and the save writes the selection with the notes.
        QCOMPARE(storedRows(), QString(kNeutral + QStringLiteral("|easy one")));
        QCOMPARE(WidgetCenter::shared().reloadCount(), 1);
    }

    // A refused update shows the trigger's message and keeps the screen open; the record in memory
    // holds the new mood while the row keeps the old values, and widgets are not reloaded.
    void failedSaveStaysOpen() {
        KLFastSession *session = endedFast(3 * 3600, 2, kGrin, QStringLiteral("fine"));
        QVERIFY(session);
        refuse(QStringLiteral("UPDATE"));
        auto vm = makeScreen(session, false);
        vm->handleAppear();
        vm->selectMood(kTired);
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{QStringLiteral("sessions refused")});
        QVERIFY(vm->isPresented());
        QCOMPARE(session->mood(), std::optional<QString>(kTired));
        QCOMPARE(storedRows(), QString(kGrin + QStringLiteral("|fine")));
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
    }

    // The flag shows the confirmation; Delete removes the row and closes, Cancel keeps everything.
    void deleteThroughTheAlert() {
        KLFastSession *session = endedFast(17 * 3600, 16);
        QVERIFY(session);
        auto vm = makeScreen(session, true);
        vm->requestDelete();
        QVERIFY(vm->deleteFastConfirmationPresented());
        const int alert = vm->deleteAlertId();
        const QVariantMap shown = Presenter::shared()->describe(alert).toMap();
        QCOMPARE(shown.value("title").toString(), QStringLiteral("Delete Fast?"));
        QCOMPARE(shown.value("message").toString(),
                 QStringLiteral("Are you sure you want to delete this fasting session?"));
        QStringList titles;
        int deleteIndex = -1, cancelIndex = -1;
        for (const QVariant &a : shown.value("actions").toList()) {
            const QVariantMap m = a.toMap();
            titles << m.value("title").toString();
            if (m.value("role").toInt() == Presenter::DestructiveAction)
                deleteIndex = m.value("index").toInt();
            if (m.value("role").toInt() == Presenter::CancelAction)
                cancelIndex = m.value("index").toInt();
        }
        QVERIFY(titles.contains("Delete") && titles.contains("Cancel"));
        QVERIFY(deleteIndex >= 0 && cancelIndex >= 0);

        // Cancel clears the flag, removes the alert from the Presenter and leaves the row.
        Presenter::shared()->triggerAlertAction(alert, cancelIndex);
        QVERIFY(!vm->deleteFastConfirmationPresented());
        QVERIFY(!Presenter::shared()->contains(alert));
        QCOMPARE(storedRows(), QStringLiteral("-|-"));

        vm->requestDelete();
        // A fresh alert is shown, so its id is read again before triggering Delete.
        Presenter::shared()->triggerAlertAction(vm->deleteAlertId(), deleteIndex);
        QVERIFY(!vm->deleteFastConfirmationPresented());
        // The row and the widget reload go at once; the message and the closing follow on the
        // queued turn.
        QCOMPARE(storedRows(), QStringLiteral("NULL")); // no row left
        QCOMPARE(WidgetCenter::shared().reloadCount(), 1);
        QVERIFY(vm->isPresented());
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kDeleted});
        QVERIFY(!vm->isPresented());
    }

    // deleteSession runs directly, without the alert; the refused DELETE keeps the row, the screen
    // and the widgets as they were.
    void failedDeleteStaysOpen() {
        KLFastSession *session = endedFast(3 * 3600, 2);
        QVERIFY(session);
        refuse(QStringLiteral("DELETE"));
        auto vm = makeScreen(session, false);
        vm->deleteSession();
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{QStringLiteral("sessions refused")});
        QVERIFY(vm->isPresented());
        QCOMPARE(storedRows(), QStringLiteral("-|-"));
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
    }

    void shareRaisesItsFlag() {
        CompletedVM vm;
        // Exactly one change notification for raising the flag.
        QSignalSpy spy(&vm, &CompletedVM::shareViewPresentedChanged);
        vm.share();
        QVERIFY(vm.shareViewPresented());
        QCOMPARE(spy.count(), 1);
    }

    // The screen itself in both modes: the texts from the view model, the toolbar button by mode,
    // and the confetti layer only in the modal; loading it warns of nothing.
    void screen_data() {
        QTest::addColumn<bool>("modal");
        QTest::newRow("modal") << true;
        QTest::newRow("detail") << false;
    }
    void screen() {
        QFETCH(bool, modal);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        // 17h01m against 16 h, so the message has a minute part.
        KLFastSession *session = endedFast(17 * 3600 + 60, 16, kGrin, QStringLiteral("calm"));
        QVERIFY(session);
        QQmlEngine engine;
        std::unique_ptr<QObject> window = showScreen(engine, session, modal);
        QVERIFY(window);
        auto *view = window->property("view").value<QQuickItem *>();
        auto *vm = view->property("completed").value<CompletedVM *>();
        QVERIFY(vm);
        QCOMPARE(vm->activeSession(), session);
        auto text = [&](const char *name) {
            QQuickItem *item = view->findChild<QQuickItem *>(QLatin1String(name));
            return item ? item->property("text").toString() : QStringLiteral("<none>");
        };
        QTRY_COMPARE(text("headline"), modal ? QStringLiteral("Great Job!") : QStringLiteral("Goal Reached"));
        QCOMPARE(text("resultMessage"),
                 QStringLiteral("You completed your 16 hour goal for a total of 17 hours, 1 minute."));
        QQuickItem *confetti = view->findChild<QQuickItem *>(QStringLiteral("confetti"));
        QVERIFY(confetti);
        // The confetti item exists in both modes but is active only in the modal, and starts fully
        // opaque.
        QCOMPARE(confetti->property("active").toBool(), modal);
        QCOMPARE(confetti->opacity(), 1.0);
        auto button = [&] { return view->findChild<QQuickItem *>(QStringLiteral("confirmButton")); };
        // The button exists from the start only in the modal; after editing the notes it appears
        // in the detail too, titled Update.
        QTRY_COMPARE(button() != nullptr, modal);
        vm->setNotes(QStringLiteral("calm!"));
        QTRY_VERIFY(button());
        QCOMPARE(button()->property("text").toString(),
                 modal ? QStringLiteral("Done") : QStringLiteral("Update"));
    }

    // --- confetti ---

    // The emitter line runs along the top edge of the confetti view and spans the window's whole
    // width, whatever the width of the area the view is laid out in (narrower or wider than the
    // window) and wherever it sits; it follows the window's width and the view's place.
    void confettiSpansTheWindow_data() {
        QTest::addColumn<qreal>("width");
        QTest::newRow("narrow") << qreal(137);
        QTest::newRow("as wide as the window") << qreal(400);
        QTest::newRow("wide") << qreal(2 * 1013);
    }
    // The view sits at x 40, y 20 in a 400-wide window. The emitter fills the view (0, 0, width,
    // 200 in its coordinates), yet its emitter line in scene coordinates is (0, 20, 400, 1).
    void confettiSpansTheWindow() {
        QFETCH(qreal, width);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "import Kelvandor.Timer\n"
                          "Window {\n"
                          "  width: 400; height: 300; visible: true\n"
                          "  property alias confetti: confetti\n"
                          "  ConfettiView { id: confetti; x: 40; y: 20; height: 200 }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_completed/Confetti.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(window);
        auto *confetti = window->property("confetti").value<QQuickItem *>();
        QVERIFY(confetti);
        confetti->setWidth(width);
        QList<ParticleEmitterView *> emitters;
        // Walks every descendant, so exactly one emitter is expected however deeply it is nested.
        std::function<void(QQuickItem *)> look = [&](QQuickItem *item) {
            if (auto *emitter = qobject_cast<ParticleEmitterView *>(item))
                emitters.append(emitter);
            for (QQuickItem *child : item->childItems())
                look(child);
        };
        look(confetti);
        QCOMPARE(emitters.size(), 1);
        ParticleEmitterView *emitter = emitters.first();
        QCOMPARE(emitter->emitterCells().size(), 12);
        QCOMPARE(emitter->mapRectToItem(confetti, QRectF(0, 0, emitter->width(), emitter->height())),
                 QRectF(0, 0, width, 200));
        auto lineInWindow = [&] { return emitter->mapRectToScene(emitter->emitterLine()); };
        QCOMPARE(lineInWindow(), QRectF(0, 20, 400, 1));
        // The simulation's line is the same: every piece starts on it.
        emitter->setClock([] { return 3.0; });
        QTRY_COMPARE(emitter->simulation().time(), 3.0);
        QVERIFY(!emitter->simulation().pieces().empty());
        for (const ConfettiSimulation::Piece &piece : emitter->simulation().pieces()) {
            QCOMPARE(piece.origin.y(), 0.0);
            // Origins are in the emitter's coordinates: the window's 0..400 span shifted by the
            // view's x of 40 gives -40..360, at y 0.
            QVERIFY(piece.origin.x() >= -40 && piece.origin.x() <= 360);
        }
        // A wider window and a view moved within it: the line still runs from edge to edge.
        window->setWidth(700);
        QTRY_COMPARE(lineInWindow(), QRectF(0, 20, 700, 1));
        confetti->setX(120);
        QTRY_COMPARE(lineInWindow(), QRectF(0, 20, 700, 1));
    }

    // Twelve cells in a fixed symbol order (3 fork, 2 sparkle, 3 alarm, 4 sparkle), each with the
    // same motion values and a colour from colors().
    void confettiCells() {
        const QList<ParticleEmitterView::Cell> cells = ParticleEmitterView::makeEmitterCells();
        QCOMPARE(cells.size(), 12);
        QStringList symbols;
        for (const auto &c : cells)
            symbols << c.symbol;
        const QString fork = QStringLiteral("fork.knife"), spark = QStringLiteral("sparkle"),
                      alarm = QStringLiteral("alarm.fill");
        QCOMPARE(symbols, (QStringList{fork, fork, fork, spark, spark, alarm, alarm, alarm, spark, spark,
                                       spark, spark}));
        for (const auto &c : cells) {
            QVERIFY(ParticleEmitterView::colors().contains(c.color));
            // The contents are the white silhouette of the cell's own symbol.
            QCOMPARE(c.contents, ParticleEmitterView::tinted(c.symbol, Qt::white));
            QCOMPARE(c.birthRate, 4.5f);
            QCOMPARE(c.lifetime, 0.0);
            QCOMPARE(c.lifetimeRange, 20.0f);
            QCOMPARE(c.velocity, 120.0);
            QCOMPARE(c.scale, 0.2);
            QCOMPARE(c.scaleRange, 0.3);
            QCOMPARE(c.emissionLongitude, 3.141592653589793);
            QCOMPARE(c.emissionRange, 0.5);
            QCOMPARE(c.spin, 3.5);
            QCOMPARE(c.spinRange, 1.0);
            QCOMPARE(c.yAcceleration, 40.0);
        }
    }

    // Across 200 constructed views, each of the 12 cell positions must take exactly 5 distinct
    // colours.
    void everyCellTakesEveryColour() {
        QList<QSet<QRgb>> seen(12);
        for (int showing = 0; showing < 200; ++showing) {
            const ParticleEmitterView view;
            for (int i = 0; i < 12; ++i)
                seen[i].insert(view.emitterCells().at(i).color.rgb());
        }
        for (int i = 0; i < 12; ++i)
            QCOMPARE(seen.at(i).size(), 5);
    }

    // A tinted symbol has only fully opaque pixels in pure white plus fully transparent ones, and
    // at least one of each.
    void silhouettes() {
        const QImage white = ParticleEmitterView::tinted(QStringLiteral("sparkle"), Qt::white);
        QVERIFY(!white.isNull());
        QVERIFY(white.hasAlphaChannel());
        int drawn = 0, clear = 0;
        for (int y = 0; y < white.height(); ++y)
            for (int x = 0; x < white.width(); ++x) {
                const QColor c = white.pixelColor(x, y);
                if (c.alpha() == 255) {
                    ++drawn;
                    QCOMPARE(c.rgb(), QColor(Qt::white).rgb());
                } else if (c.alpha() == 0) {
                    ++clear;
                }
            }
        QVERIFY(drawn > 0);
        QVERIFY(clear > 0);
        // A symbol that cannot be made leaves its cell without contents.
        const QImage none = ParticleEmitterView::tinted(QStringLiteral("no.such.symbol"), Qt::white);
        QVERIFY(none.isNull());
        QVERIFY(ParticleEmitterView::colored(none, Qt::red).isNull());
    }
};

// Builds the application object and runs every private slot; the moc include is needed because the
// Q_OBJECT classes are declared in this file.
QTEST_MAIN(TestCompleted)
#include "tst_completed.moc"
