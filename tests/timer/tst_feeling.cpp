/*
 * Tests FeelingVM, the sheet for a running fast's mood and notes, against a fresh store profile
 * whose clock is fixed at kNow. Each test inserts an active KLFastSession, binds a sheet to the
 * view context and that record, loads it, then drives mood taps, note edits, Done and Cancel.
 * Checks cover the in-memory record, the row read straight from the database file, captured
 * console lines, recorded haptics, widget reloads and whether the sheet is still presented. Done
 * writes and saves at once, but the success line, setting the record again on the target and
 * closing only happen once MainQueue::drain() runs.
 */
#include "Clock.h"
#include "Console.h"
#include "FeelingVM.h"
#include "Haptics.h"
#include "MainQueue.h"
#include "Moods.h"
#include "Records.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "WidgetCenter.h"
#include "app/StoreTestSupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

using StoreTest::RawDb;

namespace {
// Fixed test time; runningFast starts each fast three hours before it, at 9:30 minus 3 h = 6:30.
const QDateTime kNow(QDate(2024, 3, 4), QTime(9, 30));
// Console line expected after each successful save; a refused save prints the database error
// instead.
const QString kUpdated = QStringLiteral("✅ Updated mood and notes");
// The five moods, in the order Moods::all() returns them; kNeutral is what the sheet shows when
// the record has no mood.
const QString kGrin = QString::fromUtf8("\U0001F600");
const QString kSmile = QString::fromUtf8("\U0001F642");
const QString kNeutral = QString::fromUtf8("\U0001F610");
const QString kPensive = QString::fromUtf8("\U0001F614");
const QString kTired = QString::fromUtf8("\U0001F62B");

// The record lives on another object, as the timer's does.
class SessionHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        KLFastSession *activeSession READ activeSession WRITE setActiveSession NOTIFY activeSessionChanged)
public:
    KLFastSession *activeSession() const { return m_session; }
    // Counts every write, so a test can tell whether the sheet set the record again on its target;
    // tests zero it after their own first call.
    void setActiveSession(KLFastSession *session) {
        ++writes;
        m_session = session;
        emit activeSessionChanged();
    }
    int writes = 0;
signals:
    void activeSessionChanged();

private:
    // QPointer reads as null once the session object is destroyed, not as a dangling pointer.
    QPointer<KLFastSession> m_session;
};
} // namespace

class TestFeeling : public QObject {
    Q_OBJECT

    StoreTest::Profile m_profile;

    ManagedObjectContext *ctx() const { return m_profile.container->viewContext(); }
    // Builds an active fast with a 16-hour goal and the given mood and notes (nullopt leaves the
    // column NULL) and saves it; a failed save returns nullptr, which the callers'
    // QVERIFY(session) catches.
    KLFastSession *runningFast(std::optional<QString> mood, std::optional<QString> notes) {
        auto *s = ctx()->insert<KLFastSession>();
        s->setId(QUuid::createUuid());
        s->setName(QStringLiteral("March 4, 2024"));
        s->setStartedAt(kNow.addSecs(-3 * 3600));
        s->setCreatedAt(kNow.addSecs(-3 * 3600));
        s->setHourGoal(16);
        s->setIsActive(true);
        s->setMood(mood);
        s->setNotes(notes);
        if (!ctx()->save())
            return nullptr;
        return s;
    }
    // The sheet comes back unloaded; callers still call loadSession() to copy the record's values
    // in.
    std::unique_ptr<FeelingVM> makeSheet(KLFastSession *session) {
        auto vm = std::make_unique<FeelingVM>();
        vm->setContext(ctx());
        vm->setActiveSession(session);
        return vm;
    }
    // Reads through a separate connection to the file, so it shows what was really committed
    // rather than the context's object; the expectations show the columns joined with '|' and
    // absent values as NULL.
    QString storedRow() {
        RawDb db(m_profile.path, true);
        return db.value(QStringLiteral("SELECT mood, notes FROM KLFastSession"));
    }

private slots:
    // Every test starts on a new profile, so rows, console capture and reload counts don't carry
    // over.
    void init() { QVERIFY(m_profile.setUp(kNow)); }
    void cleanup() { m_profile.tearDown(); }

    void moodList() {
        QCOMPARE(Moods::all(), (QStringList{kGrin, kSmile, kNeutral, kPensive, kTired}));
        QCOMPARE(Moods::all().first().toUcs4(), QList<uint>{0x1F600});
        QCOMPARE(Moods::all().last().toUcs4(), QList<uint>{0x1F62B});
        QCOMPARE(Moods::neutral(), kNeutral);
        QCOMPARE(Moods::shown(std::nullopt), kNeutral);
        QCOMPARE(Moods::shown(kTired), kTired);
        FeelingVM vm;
        QCOMPARE(vm.moodTypes(), Moods::all());
        QCOMPARE(vm.selectedMood(), kNeutral);
        QCOMPARE(vm.notes(), QString());
        QVERIFY(!vm.didEdit());
        QVERIFY(vm.isPresented());
        QCOMPARE(vm.moodOpacity(kNeutral), 1.0);
        QCOMPARE(vm.moodOpacity(kGrin), 0.15);
        // Opacities follow Moods::all() order: the selected mood is 1.0, all others 0.15, so
        // neutral sits at index 2 by default.
        QCOMPARE(vm.moodOpacities(), (QVariantList{0.15, 0.15, 1.0, 0.15, 0.15}));
        QSignalSpy opacities(&vm, &FeelingVM::selectedMoodChanged);
        vm.selectMood(kGrin);
        QCOMPARE(vm.moodOpacity(kGrin), 1.0);
        QCOMPARE(vm.moodOpacity(kNeutral), 0.15);
        QCOMPARE(vm.moodOpacities(), (QVariantList{1.0, 0.15, 0.15, 0.15, 0.15}));
        // One tap that changes the selection emits exactly one selectedMoodChanged.
        QCOMPARE(opacities.count(), 1);
    }

    // Opening never enables Done; the first real difference from the record does, for good.
    void editTracking_data() {
        QTest::addColumn<QVariant>("mood");  // of the record; invalid: none
        QTest::addColumn<QVariant>("notes"); // of the record; invalid: none
        QTest::addColumn<QString>("loadedMood");
        QTest::addColumn<QString>("loadedNotes");
        QTest::addColumn<QString>("sameMood");  // tapping it keeps Done disabled
        QTest::addColumn<QString>("otherMood"); // tapping it enables Done
        QTest::newRow("stored mood and notes") << QVariant(kGrin) << QVariant(QStringLiteral("calm")) << kGrin
                                               << QStringLiteral("calm") << kGrin << kSmile;
        QTest::newRow("nothing stored")
            << QVariant() << QVariant() << kNeutral << QString() << kNeutral << kTired;
        QTest::newRow("empty notes stored")
            << QVariant(kPensive) << QVariant(QString()) << kPensive << QString() << kPensive << kNeutral;
    }
    void editTracking() {
        QFETCH(QVariant, mood);
        QFETCH(QVariant, notes);
        QFETCH(QString, loadedMood);
        QFETCH(QString, loadedNotes);
        QFETCH(QString, sameMood);
        QFETCH(QString, otherMood);
        // An invalid variant becomes nullopt, so the row stores NULL rather than an empty string.
        KLFastSession *session =
            runningFast(mood.isValid() ? std::optional<QString>(mood.toString()) : std::nullopt,
                        notes.isValid() ? std::optional<QString>(notes.toString()) : std::nullopt);
        QVERIFY(session);
        auto vm = makeSheet(session);
        QSignalSpy edited(vm.get(), &FeelingVM::didEditChanged);
        vm->loadSession();
        QCOMPARE(vm->selectedMood(), loadedMood);
        QCOMPARE(vm->notes(), loadedNotes);
        QVERIFY(!vm->didEdit());
        // Tapping the mood already loaded is not an edit.
        vm->selectMood(sameMood);
        QVERIFY(!vm->didEdit());
        vm->selectMood(otherMood);
        QVERIFY(vm->didEdit());
        vm->selectMood(loadedMood); // back to the stored mood: still edited
        QVERIFY(vm->didEdit());
        // didEdit latches: going back to the stored mood leaves it true, so didEditChanged fires
        // only once.
        QCOMPARE(edited.count(), 1);
        // Every tap gives a light impact, the no-change tap included, so three taps record three.
        QCOMPARE(Haptics::shared().takeRecorded(),
                 (QList<Haptics::Kind>{Haptics::LightImpact, Haptics::LightImpact, Haptics::LightImpact}));
        // Nothing reaches the record before Done.
        QCOMPARE(session->mood(), mood.isValid() ? std::optional<QString>(mood.toString()) : std::nullopt);
    }

    void notesTypedAndDeletedStayEdited() {
        KLFastSession *session = runningFast(kSmile, QStringLiteral("ok"));
        QVERIFY(session);
        auto vm = makeSheet(session);
        vm->loadSession();
        vm->setNotes(QStringLiteral("ok!"));
        QVERIFY(vm->didEdit());
        // Restoring the original text still counts as an edit; Done then writes "ok" unchanged.
        vm->setNotes(QStringLiteral("ok"));
        QVERIFY(vm->didEdit());
        vm->save();
        QCOMPARE(storedRow(), QString(kSmile + QStringLiteral("|ok")));
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kUpdated});
    }

    // With no record the sheet still tracks edits, but Done does nothing: no line, no reload, and
    // it stays open.
    void withoutARecord() {
        FeelingVM vm;
        vm.setContext(ctx());
        vm.loadSession();
        QCOMPARE(vm.selectedMood(), kNeutral);
        QVERIFY(!vm.didEdit());
        vm.selectMood(kTired);
        QVERIFY(vm.didEdit());
        vm.save();
        MainQueue::drain();
        QVERIFY(Console::takeCaptured().isEmpty());
        QVERIFY(vm.isPresented());
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
    }

    void hapticFollowsTheSetting() {
        FeelingVM vm;
        // With the haptics setting off, selection still applies but nothing is recorded.
        m_profile.defaults->setValue(Haptics::settingKey, false);
        vm.selectMood(kSmile);
        QCOMPARE(vm.selectedMood(), kSmile);
        QVERIFY(Haptics::shared().takeRecorded().isEmpty());
        m_profile.defaults->setValue(Haptics::settingKey, true);
        vm.selectMood(kGrin);
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::LightImpact});
    }

    void cancelWritesNothing() {
        KLFastSession *session = runningFast(std::nullopt, std::nullopt);
        QVERIFY(session);
        SessionHolder holder;
        holder.setActiveSession(session);
        holder.writes = 0;
        FeelingVM vm;
        vm.setContext(ctx());
        // With a target set, the sheet reads activeSession from the holder's property, as the next
        // check shows.
        vm.setTarget(&holder);
        QCOMPARE(vm.activeSession(), session);
        vm.loadSession();
        vm.selectMood(kGrin);
        vm.setNotes(QStringLiteral("hungry"));
        // Cancel closes at once, before any drain, and leaves the record, the row and the holder
        // untouched.
        vm.cancel();
        QVERIFY(!vm.isPresented());
        MainQueue::drain();
        QCOMPARE(session->mood(), std::nullopt);
        QCOMPARE(storedRow(), QStringLiteral("NULL|NULL"));
        QCOMPARE(holder.writes, 0);
        QVERIFY(Console::takeCaptured().isEmpty());
    }

    // Written and saved at once; the line, the record set again and the closing come on the next turn.
    void doneSavesThroughTheTarget() {
        KLFastSession *session = runningFast(std::nullopt, std::nullopt);
        QVERIFY(session);
        SessionHolder holder;
        holder.setActiveSession(session);
        holder.writes = 0;
        FeelingVM vm;
        vm.setContext(ctx());
        vm.setTarget(&holder);
        QSignalSpy sessionSpy(&vm, &FeelingVM::activeSessionChanged);
        vm.loadSession();
        vm.selectMood(kPensive);
        vm.setNotes(QStringLiteral("headache\nafter lunch"));
        vm.save();
        // A second press before the outcome does not save again: reloads stay at 1 and only one
        // line follows.
        vm.save(); // a second press before the outcome
        QCOMPARE(session->mood(), std::optional<QString>(kPensive));
        QCOMPARE(storedRow(), QString(kPensive + QStringLiteral("|headache\nafter lunch")));
        QCOMPARE(WidgetCenter::shared().reloadCount(), 1);
        QVERIFY(Console::takeCaptured().isEmpty());
        QVERIFY(vm.isPresented());
        // The target is not written until the queued outcome runs on drain.
        QCOMPARE(holder.writes, 0);
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kUpdated});
        QCOMPARE(holder.writes, 1);
        QCOMPARE(holder.activeSession(), session);
        QCOMPARE(sessionSpy.count(), 1);
        QVERIFY(!vm.isPresented());
        // Done after closing neither prints nor reloads widgets.
        vm.save(); // closing
        MainQueue::drain();
        QVERIFY(Console::takeCaptured().isEmpty());
        QCOMPARE(WidgetCenter::shared().reloadCount(), 1);
    }

    // A refused write: the error's text, the sheet open, the record changed but unsaved; a retry saves.
    void failedSaveKeepsTheSheetOpen() {
        KLFastSession *session = runningFast(kGrin, QStringLiteral("fine"));
        QVERIFY(session);
        {
            RawDb other(m_profile.path);
            // Aborts every UPDATE with this message; the connection closes at the block's end,
            // before the sheet saves.
            QVERIFY2(other.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON KLFastSession BEGIN "
                                               "SELECT RAISE(ABORT, 'sessions refused'); END")),
                     qPrintable(other.lastError()));
        }
        auto vm = makeSheet(session);
        vm->loadSession();
        vm->selectMood(kTired);
        vm->save();
        MainQueue::drain();
        // The database error's text is printed instead of the success line, and the sheet stays
        // open.
        QCOMPARE(Console::takeCaptured(), QStringList{QStringLiteral("sessions refused")});
        QVERIFY(vm->isPresented());
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
        // The object keeps the new mood while the row keeps the old one: the change is applied but
        // not committed.
        QCOMPARE(session->mood(), std::optional<QString>(kTired));
        QCOMPARE(storedRow(), QString(kGrin + QStringLiteral("|fine")));
        {
            RawDb other(m_profile.path);
            // Dropping the trigger lets the same pending change commit on the retry.
            QVERIFY(other.exec(QStringLiteral("DROP TRIGGER refuse")));
        }
        vm->save();
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kUpdated});
        QVERIFY(!vm->isPresented());
        QCOMPARE(storedRow(), QString(kTired + QStringLiteral("|fine")));
    }
};

QTEST_MAIN(TestFeeling)
#include "tst_feeling.moc"
