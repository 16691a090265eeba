/*
 * Tests the SQLite-backed record store end to end. Records are inserted into a container's view
 * context, saved, and read back through FetchRequest after a fresh openStore on the same file.
 * RawDb checks the columns on disk directly and also serves as a second connection that blocks or
 * rejects writes. FetchRequest is also exercised as a live item model, both through its signals
 * and against a fetch made afterwards. Every test function and data row runs between init and
 * cleanup, which give it its own temporary directory and a fixed Clock and then reset the Clock
 * and MainQueue.
 */
#include "Clock.h"
#include "FetchRequest.h"
#include "MainQueue.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Records.h"
#include "StoreTestSupport.h"
#include "StoreWrite.h"
#include "WidgetCenter.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using StoreTest::RawDb;

namespace {
// The 250 ms give every date made from kNow a millisecond part, so each round trip below also
// checks millisecond precision. It is 1710052215250 ms after the epoch, the value storageFormat
// writes explicitly.
const QDateTime kNow(QDate(2024, 3, 10), QTime(6, 30, 15, 250), Qt::UTC);

// Offsets are in milliseconds. For example, at(1000) is 06:30:16.250 UTC and at(-123) is
// 06:30:15.127 UTC. Dates that differ only by their offset make it easy to write ties and
// orderings.
QDateTime at(qint64 msecsAfterNow) {
    return kNow.addMSecs(msecsAfterNow);
}

QStringList names(const QList<ManagedObject *> &objects) {
    QStringList list;
    for (ManagedObject *o : objects)
        list << qobject_cast<KLFastSession *>(o)->name().value_or(QStringLiteral("<none>"));
    return list;
}

// Inserts an unsaved session into the given context. Passing std::nullopt leaves createdAt empty,
// and the ordering tests sort such a record as the oldest.
KLFastSession *session(ManagedObjectContext *c, const QString &name, std::optional<QDateTime> createdAt) {
    auto *s = c->insert<KLFastSession>();
    s->setName(name);
    s->setCreatedAt(createdAt);
    return s;
}
} // namespace

// Test slots run in declaration order. Each starts from an empty store file because init replaces
// the directory.
class TestStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The same file for every openStore within one test. Letting a container go out of scope and
    // opening another on this path reads the records back from disk rather than from memory.
    QString m_path;

    // Returns null on failure after logging the error's description and details, and every caller
    // QVERIFYs the result. Each call makes a new container on m_path.
    std::unique_ptr<PersistentContainer> openStore() {
        StoreError e;
        auto c = StoreTest::open(m_path, &e);
        if (!c)
            qWarning() << "open failed:" << e.description << e.details;
        return c;
    }

private slots:
    // Pins Clock to kNow for the whole test function. cleanup puts the system clock back.
    void init() {
        Clock::setFixed(kNow);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("Kelvandor.sqlite"));
    }
    // Undoes the manual MainQueue mode and any queued work left by storeWriteOutcome, so later
    // tests do not inherit them. Resetting m_dir removes the store file and its journal files.
    void cleanup() {
        MainQueue::clear();
        MainQueue::setManual(false);
        Clock::useSystem();
        m_dir.reset();
    }

    // ---- round trip -------------------------------------------------------------------------------

    void roundTripEveryAttribute() {
        // Kept outside the block so the values can be compared after the first container is gone.
        const QUuid sid = QUuid::createUuid(), pid = QUuid::createUuid(), wid = QUuid::createUuid();
        {
            // The container lives only inside this block, so the save must reach the file before
            // the block ends. The openStore below reads from disk.
            auto c = openStore();
            QVERIFY(c);
            auto *ctx = c->viewContext();
            auto *s = ctx->insert<KLFastSession>();
            s->setCreatedAt(at(1));
            // 16 hours plus 999 ms checks that milliseconds survive across a large span, not only
            // near kNow.
            s->setEndedAt(at(16 * 3600 * 1000 + 999));
            // 16.75 and -72.125 are exact binary fractions, so they round-trip without any
            // rounding.
            s->setHourGoal(16.75);
            s->setId(sid);
            s->setIsActive(true);
            s->setMood(QStringLiteral("😀"));
            s->setName(QStringLiteral("March 10, 2024"));
            s->setNotes(QStringLiteral("felt fine"));
            // Earlier than createdAt. Nothing here requires the dates to be in order.
            s->setStartedAt(at(-123));
            auto *p = ctx->insert<KLFastPreset>();
            p->setCreatedAt(at(2));
            p->setHours(168);
            p->setId(pid);
            p->setName(QStringLiteral("Week"));
            auto *w = ctx->insert<KLWeight>();
            w->setCreatedAt(at(3));
            w->setId(wid);
            w->setUnitTypeIndex(1);
            w->setWeight(-72.125);
            QVERIFY(ctx->hasChanges());
            QVERIFY(ctx->save());
            QVERIFY(!ctx->hasChanges());
            // A row key is assigned by the save. fromQml and failedSaveKeepsChangesPending show
            // that it is 0 while a record is unsaved.
            QVERIFY(s->rowKey() > 0);
        }
        auto c = openStore();
        QVERIFY(c);
        // The third argument is the sort direction by createdAt (true means ascending). With one
        // row per entity the direction does not matter here.
        FetchRequest sessions(c->viewContext(), QStringLiteral("KLFastSession"), false);
        FetchRequest presets(c->viewContext(), QStringLiteral("KLFastPreset"), true);
        FetchRequest weights(c->viewContext(), QStringLiteral("KLWeight"), false);
        QCOMPARE(sessions.count(), 1);
        QCOMPARE(presets.count(), 1);
        QCOMPARE(weights.count(), 1);
        auto *s = sessions.results<KLFastSession>().first();
        QCOMPARE(s->createdAt(), at(1));
        QCOMPARE(s->endedAt(), at(16 * 3600 * 1000 + 999));
        QCOMPARE(s->hourGoal(), 16.75);
        QCOMPARE(s->id(), sid);
        QCOMPARE(s->isActive(), true);
        QCOMPARE(s->mood(), QStringLiteral("😀"));
        QCOMPARE(s->name(), QStringLiteral("March 10, 2024"));
        QCOMPARE(s->notes(), QStringLiteral("felt fine"));
        QCOMPARE(s->startedAt(), at(-123));
        // Dates come back in local time although they were set in UTC. QCOMPARE on QDateTime
        // compares the instant, so the checks above still pass.
        QCOMPARE(s->startedAt()->timeSpec(), Qt::LocalTime);
        QVERIFY(!s->hasChanges());
        auto *p = presets.results<KLFastPreset>().first();
        QCOMPARE(p->createdAt(), at(2));
        QCOMPARE(p->hours(), 168.0);
        QCOMPARE(p->id(), pid);
        QCOMPARE(p->name(), QStringLiteral("Week"));
        auto *w = weights.results<KLWeight>().first();
        QCOMPARE(w->createdAt(), at(3));
        QCOMPARE(w->id(), wid);
        QCOMPARE(w->unitTypeIndex(), qint16(1));
        QCOMPARE(w->weight(), -72.125);
    }

    // The file is readable by any SQLite tool: the column formats of the design.
    void storageFormat() {
        // Written in upper case with braces. The column below holds it in lower case without
        // braces.
        const QUuid id = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
        {
            auto c = openStore();
            QVERIFY(c);
            auto *s = c->viewContext()->insert<KLFastSession>();
            // The same instant as kNow. Stored as real seconds, it comes back as 1710052215.25,
            // and times 1000 that is the 1710052215250.0 expected below.
            s->setCreatedAt(QDateTime::fromMSecsSinceEpoch(1710052215250, Qt::UTC));
            s->setId(id);
            s->setIsActive(true);
            // An empty text that is not absent: it must be stored as text of length 0, not as
            // NULL.
            s->setName(QString(QLatin1StringView("")));
            auto *w = c->viewContext()->insert<KLWeight>();
            w->setUnitTypeIndex(-2);
            QVERIFY(c->viewContext()->save());
        }
        // A direct connection to the file, independent of any container.
        RawDb db(m_path, true);
        QCOMPARE(db.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("1"));
        // Each unset optional attribute (endedAt, mood) is NULL. hourGoal was never set but is
        // stored as 0.0, and isActive is stored as the integer 1.
        QCOMPARE(
            db.rows(
                QStringLiteral("SELECT typeof(createdAt), createdAt * 1000, id, isActive, typeof(endedAt), "
                               "typeof(name), length(name), typeof(mood), hourGoal FROM KLFastSession")),
            QStringList{QStringLiteral("real|1710052215250.0|6f9619ff-8b86-d011-b42d-00c04fc964ff|1|null|"
                                       "text|0|null|0.0")});
        // The weight got no id, so its id is NULL. A negative unit index stays an integer.
        QCOMPARE(
            db.rows(QStringLiteral("SELECT typeof(unitTypeIndex), unitTypeIndex, typeof(id) FROM KLWeight")),
            QStringList{QStringLiteral("integer|-2|null")});
    }

    // Texts full of SQL syntax must be stored verbatim. The table count checked at the end shows
    // none of them was executed.
    void roundTripTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty text") << QString(QLatin1StringView(""));
        QTest::newRow("emoji") << QStringLiteral("😀");
        QTest::newRow("ZWJ family") << QStringLiteral("👩‍👩‍👧‍👦");
        QTest::newRow("flag and skin tone") << QStringLiteral("🇩🇪👍🏽");
        QTest::newRow("drop table") << QStringLiteral("'); DROP TABLE KLFastSession; --");
        QTest::newRow("quotes") << QStringLiteral("\"double\" 'single' `back` \\ \\\\");
        QTest::newRow("metacharacters") << QStringLiteral("%_?1 :name @x $y ; -- /* */ \" NULL");
        // The explicit length keeps the NUL, giving a three-character string that any truncation
        // at the NUL would shorten.
        QTest::newRow("embedded NUL") << QString::fromUtf8("a\0b", 3);
        QTest::newRow("lines and tabs") << QStringLiteral("one\ntwo\r\nthree\tfour");
        QTest::newRow("scripts") << QStringLiteral("Ünïcödé 日本語 עברית العربية");
        QTest::newRow("1 MB") << QString(1024 * 1024, u'x') + QStringLiteral("end😀");
    }
    void roundTripTexts() {
        // The same text goes into every text attribute of a session and of a preset.
        QFETCH(QString, text);
        {
            auto c = openStore();
            QVERIFY(c);
            auto *s = c->viewContext()->insert<KLFastSession>();
            s->setNotes(text);
            s->setMood(text);
            s->setName(text);
            auto *p = c->viewContext()->insert<KLFastPreset>();
            p->setName(text);
            QVERIFY(c->viewContext()->save());
        }
        auto c = openStore();
        QVERIFY(c);
        FetchRequest sessions(c->viewContext(), QStringLiteral("KLFastSession"), true);
        FetchRequest presets(c->viewContext(), QStringLiteral("KLFastPreset"), true);
        QCOMPARE(sessions.count(), 1);
        auto *s = sessions.results<KLFastSession>().first();
        QVERIFY(s->notes().has_value());
        // The size is compared first, so a text cut at an embedded NUL fails here rather than as
        // an unequal string.
        QCOMPARE(s->notes()->size(), text.size());
        QVERIFY(*s->notes() == text);
        QVERIFY(s->mood() == text);
        QVERIFY(s->name() == text);
        QVERIFY(presets.results<KLFastPreset>().first()->name() == text);
        // The tables survived whatever the text said.
        RawDb db(m_path, true);
        // Three tables, one per entity, as the schema made them.
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table'")),
                 QStringLiteral("3"));
    }

    // An empty value and an empty text are different things, before and after reopening.
    void emptyValuesStayEmpty() {
        {
            auto c = openStore();
            QVERIFY(c);
            // QString() is still a value here: the first row's name comes back as text, unlike the
            // nullopt notes of the second record.
            auto *a = session(c->viewContext(), QString(), std::nullopt);
            a->setNotes(QString(QLatin1StringView("")));
            auto *b = c->viewContext()->insert<KLFastSession>();
            QVERIFY(!b->createdAt() && !b->id() && !b->name() && !b->notes() && !b->mood());
            QVERIFY(!b->createdAtValue().isValid()); // undefined in QML
            // Non-optional attributes start at zero values: 0.0 and false.
            QCOMPARE(b->hourGoal(), 0.0);
            QCOMPARE(b->isActive(), false);
            // Setting then clearing before the save: only the last value is written, so the second
            // row's notes are NULL.
            b->setNotes(QString(QLatin1StringView("")));
            b->setNotes(std::nullopt);
            QVERIFY(c->viewContext()->save());
        }
        RawDb db(m_path, true);
        // Ordered by rowKey, which is insertion order here: a then b.
        QCOMPARE(
            db.rows(QStringLiteral("SELECT typeof(name), typeof(notes), typeof(createdAt), typeof(id) FROM "
                                   "KLFastSession ORDER BY rowKey")),
            (QStringList{QStringLiteral("text|text|null|null"), QStringLiteral("null|null|null|null")}));
        auto c = openStore();
        QVERIFY(c);
        FetchRequest f(c->viewContext(), QStringLiteral("KLFastSession"), true);
        const auto list = f.results<KLFastSession>();
        QCOMPARE(list.size(), 2);
        QVERIFY(list.at(0)->notes().has_value());
        QVERIFY(list.at(0)->notes()->isEmpty());
        QVERIFY(list.at(0)->notesValue().isValid());
        QVERIFY(!list.at(1)->notes().has_value());
        QVERIFY(!list.at(1)->notesValue().isValid());
    }

    // Dates are stored as real seconds, so -1 ms must come back from -0.001 s as exactly -1. The
    // unit values cover both ends of qint16, and the negative doubles check that the sign
    // survives.
    void roundTripNumbersAndDates_data() {
        QTest::addColumn<double>("number");
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<int>("unit");
        QTest::newRow("milliseconds") << 16.0 << qint64(1710052215251) << 0;
        QTest::newRow("negative double, before 1970") << -0.000123 << qint64(-86400001) << 1;
        QTest::newRow("large double, far future") << 1.0e300 << qint64(32503680000999) << 32767;
        QTest::newRow("fraction, epoch") << 1.0 / 3.0 << qint64(0) << -32768;
        QTest::newRow("just before 1970") << -1.5 << qint64(-1) << 1;
    }
    void roundTripNumbersAndDates() {
        QFETCH(double, number);
        QFETCH(qint64, msecs);
        QFETCH(int, unit);
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
        {
            auto c = openStore();
            QVERIFY(c);
            auto *s = c->viewContext()->insert<KLFastSession>();
            s->setHourGoal(number);
            s->setStartedAt(date);
            // The same instant in local time. Both dates must come back with the same milliseconds
            // since the epoch.
            s->setEndedAt(date.toLocalTime());
            auto *w = c->viewContext()->insert<KLWeight>();
            w->setWeight(number);
            w->setCreatedAt(date);
            w->setUnitTypeIndex(qint16(unit));
            QVERIFY(c->viewContext()->save());
        }
        auto c = openStore();
        QVERIFY(c);
        FetchRequest sessions(c->viewContext(), QStringLiteral("KLFastSession"), true);
        FetchRequest weights(c->viewContext(), QStringLiteral("KLWeight"), true);
        auto *s = sessions.results<KLFastSession>().first();
        auto *w = weights.results<KLWeight>().first();
        QCOMPARE(s->hourGoal(), number);
        QCOMPARE(std::signbit(s->hourGoal()), std::signbit(number));
        QCOMPARE(s->startedAt()->toMSecsSinceEpoch(), msecs);
        QCOMPARE(s->endedAt()->toMSecsSinceEpoch(), msecs);
        QCOMPARE(w->weight(), number);
        QCOMPARE(w->createdAt()->toMSecsSinceEpoch(), msecs);
        QCOMPARE(int(w->unitTypeIndex()), unit);
    }

    // The QML faces: undefined when empty, dates as dates, the id as lowercase text, and writes
    // from QML values (undefined, null, text, dates) land as the typed value.
    void qmlFaces() {
        // property and setProperty go through the meta-object, as QML does. Unset optional values
        // read back as an invalid QVariant.
        auto c = openStore();
        QVERIFY(c);
        auto *s = c->viewContext()->insert<KLFastSession>();
        QCOMPARE(s->property("mood"), QVariant());
        QVERIFY(s->setProperty("mood", QStringLiteral("😴")));
        QCOMPARE(s->mood(), QStringLiteral("😴"));
        // A null QVariant clears the value rather than storing text.
        QVERIFY(s->setProperty("mood", QVariant::fromValue(nullptr)));
        QVERIFY(!s->mood());
        QVERIFY(s->setProperty("id", QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")));
        QCOMPARE(s->property("id"), QVariant(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
        // The write itself is accepted, but an unparseable text leaves the id empty.
        QVERIFY(s->setProperty("id", QStringLiteral("not a uuid")));
        QVERIFY(!s->id());
        QVERIFY(s->setProperty("startedAt", at(5).toLocalTime()));
        QCOMPARE(s->property("startedAt").toDateTime(), at(5));
        // An invalid QVariant clears the date.
        QVERIFY(s->setProperty("startedAt", QVariant()));
        QVERIFY(!s->startedAt());
    }

    // ---- fetch order ------------------------------------------------------------------------------

    void fetchOrder_data() {
        // Ties keep insertion order in both directions (A before D, B before E). Records without
        // createdAt count as the oldest: first when ascending, last when descending.
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        // Inserted as A(+2s) B(none) C(+1s) D(+2s) E(none) F(+3s).
        QTest::newRow("ascending") << true << QStringList{"B", "E", "C", "A", "D", "F"};
        QTest::newRow("descending") << false << QStringList{"F", "A", "D", "C", "B", "E"};
    }
    void fetchOrder() {
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        {
            auto c = openStore();
            QVERIFY(c);
            auto *ctx = c->viewContext();
            // Made before the inserts, so it must take in each unsaved insert as it happens. The
            // tester fails the test on any inconsistent model signal.
            FetchRequest live(ctx, QStringLiteral("KLFastSession"), ascending);
            QAbstractItemModelTester tester(&live, QAbstractItemModelTester::FailureReportingMode::QtTest);
            const std::optional<QDateTime> none;
            session(ctx, "A", at(2000));
            session(ctx, "B", none);
            session(ctx, "C", at(1000));
            session(ctx, "D", at(2000));
            session(ctx, "E", none);
            session(ctx, "F", at(3000));
            QCOMPARE(names(live.fetchedObjects()), expected); // unsaved inserts, live
            // Made after all the inserts, so it sorts them in one go; it must agree with the live
            // fetch.
            FetchRequest fresh(ctx, QStringLiteral("KLFastSession"), ascending);
            QCOMPARE(names(fresh.fetchedObjects()), expected);
            QVERIFY(ctx->save());
        }
        auto c = openStore(); // after reopening, insertion order is the rows' order
        QVERIFY(c);
        FetchRequest reopened(c->viewContext(), QStringLiteral("KLFastSession"), ascending);
        QAbstractItemModelTester tester(&reopened, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(names(reopened.fetchedObjects()), expected);
        QCOMPARE(reopened.rowCount(), expected.size());
        QCOMPARE(reopened.get(0)->property("name").toString(), expected.first());
        // An index one past the end yields nullptr.
        QCOMPARE(reopened.get(expected.size()), nullptr);
    }

    // ---- records read when first used --------------------------------------------------------------

    void storedRecordsAreMadeWhenFirstUsed() {
        {
            auto c = openStore();
            QVERIFY(c);
            auto *ctx = c->viewContext();
            // F7 is the only active record. createdAt is i seconds, so in the descending fetch Fi
            // sits at row 39 - i.
            for (int i = 0; i < 40; ++i) {
                KLFastSession *s = session(ctx, QStringLiteral("F%1").arg(i), at(i * 1000));
                s->setIsActive(i == 7);
                s->setNotes(QStringLiteral("notes %1").arg(i));
            }
            QVERIFY(ctx->save());
        }
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        // Counts the record objects parented to the context, i.e. how many records have been made
        // into objects.
        const auto made = [ctx] { return ctx->findChildren<ManagedObject *>(Qt::FindDirectChildrenOnly).size(); };
        FetchRequest desc(ctx, QStringLiteral("KLFastSession"), false);
        FetchRequest asc(ctx, QStringLiteral("KLFastSession"), true);
        QCOMPARE(desc.count(), 40);
        // The count comes from the stored rows, without making any object.
        QCOMPARE(made(), 0);
        // The active record is found without reading the others.
        const int active = desc.firstRowWhere("isActive", true);
        // F7 in the descending fetch: row 39 - 7 = 32.
        QCOMPARE(active, 32);
        // Row 0 is F39, which is inactive.
        QCOMPARE(desc.firstRowWhere("isActive", false), 0);
        QCOMPARE(made(), 0);
        auto *s = qobject_cast<KLFastSession *>(desc.objectAt(active));
        QVERIFY(s);
        QCOMPARE(made(), 1);
        QCOMPARE(s->name(), QStringLiteral("F7"));
        QVERIFY(s->isActive());
        QCOMPARE(s->createdAt(), at(7000));
        // One object per record, whichever fetch asks for it.
        QCOMPARE(asc.objectAt(7), s);
        QCOMPARE(made(), 1);
        QCOMPARE(s->notes(), QStringLiteral("notes 7"));
        // Every record: the object made before is kept, in fetch order.
        const QList<ManagedObject *> all = desc.fetchedObjects();
        QCOMPARE(made(), 40);
        QCOMPARE(all.size(), 40);
        QCOMPARE(all.at(active), s);
        // all.at(39) is F0, so its notes are "notes 0".
        QCOMPARE(names(all).first(), QStringLiteral("F39"));
        QCOMPARE(qobject_cast<KLFastSession *>(all.at(39))->notes(), QStringLiteral("notes 0"));
        QCOMPARE(asc.fetchedObjects().first(), all.last());
        // Records made this way change, save and leave like any other; notes never read stay as stored.
        s->setNotes(QStringLiteral("changed"));
        qobject_cast<KLFastSession *>(all.at(1))->setName(QStringLiteral("renamed"));
        ctx->deleteObject(all.at(0));
        // The delete leaves both fetches at once, before the save.
        QCOMPARE(desc.count(), 39);
        QCOMPARE(asc.count(), 39);
        QVERIFY(ctx->save());
        // The container closes after the save. The reopened store must show every change.
        c.reset();
        auto again = openStore();
        QVERIFY(again);
        FetchRequest reread(again->viewContext(), QStringLiteral("KLFastSession"), false);
        QCOMPARE(reread.count(), 39);
        auto *renamed = qobject_cast<KLFastSession *>(reread.objectAt(0));
        QCOMPARE(renamed->name(), QStringLiteral("renamed"));
        // F38's notes were never read before its rename, and they keep their stored value.
        QCOMPARE(renamed->notes(), QStringLiteral("notes 38"));
        auto *activeAgain = qobject_cast<KLFastSession *>(reread.objectAt(reread.firstRowWhere("isActive", true)));
        QCOMPARE(activeAgain->name(), QStringLiteral("F7"));
        QCOMPARE(activeAgain->notes(), QStringLiteral("changed"));
    }

    // A few attributes of every row in one pass over the store: exactly the values the objects hold
    // (a stored record changed and not saved, an insert not saved, empty dates), nothing of a deleted
    // record, and no object made for it.
    void rowsReadWithoutObjects() {
        {
            auto c = openStore();
            QVERIFY(c);
            auto *ctx = c->viewContext();
            for (int i = 0; i < 12; ++i) {
                // Only F4 lacks createdAt, so it sorts last in the descending fetch. startedAt is
                // empty where i % 4 is 1 or 2 (F1, F2, F5, F6, F9, F10), and endedAt is empty
                // where i % 3 is 0.
                KLFastSession *s = session(ctx, QStringLiteral("F%1").arg(i),
                                           i == 4 ? std::nullopt : std::optional(at(i * 1000)));
                s->setStartedAt(i % 4 == 1 || i % 4 == 2 ? std::nullopt
                                                         : std::optional(at(i * 1000 - 3'600'000)));
                s->setEndedAt(i % 3 == 0 ? std::nullopt : std::optional(at(i * 1000 + 7'000)));
                s->setHourGoal(12 + i * 0.5);
                s->setIsActive(i % 3 == 0);
            }
            QVERIFY(ctx->save());
        }
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        const auto made = [ctx] {
            return ctx->findChildren<ManagedObject *>(Qt::FindDirectChildrenOnly).size();
        };
        FetchRequest desc(ctx, QStringLiteral("KLFastSession"), false);
        // Saved in this context: a delete, and an insert, whose row the index read at open lacks.
        ctx->deleteObject(desc.objectAt(2));
        KLFastSession *savedHere = session(ctx, QStringLiteral("saved here"), at(60'000));
        savedHere->setHourGoal(3);
        QVERIFY(ctx->save());
        // Pending: a delete, a change of a stored record, an insert.
        ctx->deleteObject(desc.objectAt(4));
        auto *changed = qobject_cast<KLFastSession *>(desc.objectAt(5));
        QVERIFY(changed);
        changed->setHourGoal(99);
        changed->setEndedAt(std::nullopt);
        changed->setStartedAt(at(-1));
        KLFastSession *fresh = session(ctx, QStringLiteral("new"), at(50'000));
        fresh->setHourGoal(7);
        fresh->setStartedAt(at(40'000));
        // F9 and F7 are gone and "saved here" and "new" are added: still 12.
        QCOMPARE(desc.count(), 12);

        // The order here is the order of the values in each callback's array.
        const QList<const char *> attributes{"startedAt", "endedAt", "hourGoal", "isActive", "createdAt"};
        const qsizetype before = made();
        QHash<int, QVariantList> read;
        int calls = 0;
        // Called once per row with its index and a pointer to one value per attribute, in the
        // order given.
        QVERIFY(desc.readRows(attributes, [&](int row, const QVariant *v) {
            ++calls;
            read.insert(row, {v[0], v[1], v[2], v[3], v[4]});
        }));
        // The pass makes no objects, although some rows' objects already exist.
        QCOMPARE(made(), before);
        QCOMPARE(calls, desc.count());
        QCOMPARE(read.size(), desc.count());
        // Row by row, what the objects themselves hold.
        const EntityDescription &entity = changed->entity();
        const QList<ManagedObject *> all = desc.fetchedObjects();
        int emptyStarts = 0, emptyCreated = 0;
        for (int row = 0; row < all.size(); ++row) {
            QVariantList expected;
            for (const char *a : attributes)
                expected << all.at(row)->primitiveValue(entity.indexOfAttribute(a));
            QCOMPARE(read.value(row), expected);
            emptyStarts += !expected.at(0).isValid();
            emptyCreated += !expected.at(4).isValid();
        }
        // The four stored records are F10, F6, F2 and F1, since F9 was deleted and F5 was given a
        // start.
        QCOMPARE(emptyStarts, 5); // four stored, and the record saved here without one
        QCOMPARE(emptyCreated, 1);
        // F5's pending values: startedAt at(-1), endedAt cleared, hourGoal 99, and isActive false
        // because 5 % 3 is not 0.
        QCOMPARE(
            read.value(int(all.indexOf(changed))),
            (QVariantList{at(-1), QVariant(), 99.0, false, changed->primitiveValue(entity.createdAtIndex)}));
        QCOMPARE(read.value(int(all.indexOf(fresh))).at(2), QVariant(7.0));
        QCOMPARE(read.value(int(all.indexOf(savedHere))).at(2), QVariant(3.0));
        // An unknown attribute makes the whole read return false without calling the callback
        // once.
        QVERIFY(
            !desc.readRows({"startedAt", "noSuchAttribute"}, [](int, const QVariant *) { QFAIL("read"); }));
    }

    // Boolean rows found from a row on, forward and backward, without making objects.
    void rowsWhereFromARow() {
        {
            auto c = openStore();
            QVERIFY(c);
            for (int i = 0; i < 10; ++i)
                session(c->viewContext(), QStringLiteral("F%1").arg(i), at(i * 1000))
                    ->setIsActive(i == 2 || i == 6);
            QVERIFY(c->viewContext()->save());
        }
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        FetchRequest desc(ctx, QStringLiteral("KLFastSession"), false); // F9 first: active rows 3 and 7
        // The arguments are attribute, value, start row and, optionally, backward. The start row
        // itself counts, as the backward search from 9 for false shows by returning 9.
        QCOMPARE(desc.nextRowWhere("isActive", true, 0), 3);
        QCOMPARE(desc.nextRowWhere("isActive", true, 4), 7);
        QCOMPARE(desc.nextRowWhere("isActive", true, 8), -1);
        QCOMPARE(desc.nextRowWhere("isActive", true, 9, true), 7);
        QCOMPARE(desc.nextRowWhere("isActive", true, 6, true), 3);
        QCOMPARE(desc.nextRowWhere("isActive", true, 2, true), -1);
        QCOMPARE(desc.nextRowWhere("isActive", false, 9, true), 9);
        // Forward from past the end finds nothing. Backward from 100 starts at the last row and
        // finds 7.
        QCOMPARE(desc.nextRowWhere("isActive", true, 100), -1);
        QCOMPARE(desc.nextRowWhere("isActive", true, 100, true), 7);
        // An attribute that is not a boolean matches no row.
        QCOMPARE(desc.nextRowWhere("name", true, 0), -1); // not a boolean
        // None of these searches made an object.
        QCOMPARE(ctx->findChildren<ManagedObject *>(Qt::FindDirectChildrenOnly).size(), 0);
        // An unsaved change counts.
        qobject_cast<KLFastSession *>(desc.objectAt(7))->setIsActive(false);
        QCOMPARE(desc.nextRowWhere("isActive", true, 4), -1);
    }

    void emptyStoreFetchesNothing() {
        auto c = openStore();
        QVERIFY(c);
        // Every entity, including ones never written, fetches nothing: no rows, no objects, and
        // get(0) is nullptr.
        for (const char *entity : {"KLFastSession", "KLFastPreset", "KLWeight"}) {
            FetchRequest f(c->viewContext(), QString::fromLatin1(entity), false);
            QCOMPARE(f.count(), 0);
            QVERIFY(f.fetchedObjects().isEmpty());
            QCOMPARE(f.get(0), nullptr);
        }
    }

    void rolesAndData() {
        auto c = openStore();
        QVERIFY(c);
        auto *s = session(c->viewContext(), "A", at(0));
        FetchRequest f(c->viewContext(), QStringLiteral("KLFastSession"), true);
        // RecordRole carries the record object itself, and there is one more role per attribute,
        // named after it.
        const QHash<int, QByteArray> roles = f.roleNames();
        QCOMPARE(roles.value(FetchRequest::RecordRole), QByteArray("record"));
        QStringList attributeRoles;
        for (auto it = roles.begin(); it != roles.end(); ++it)
            if (it.key() != FetchRequest::RecordRole)
                attributeRoles << QString::fromLatin1(it.value());
        attributeRoles.sort();
        QCOMPARE(attributeRoles, (QStringList{"createdAt", "endedAt", "hourGoal", "id", "isActive", "mood",
                                              "name", "notes", "startedAt"}));
        const QModelIndex i = f.index(0);
        QCOMPARE(f.data(i, FetchRequest::RecordRole).value<QObject *>(), s);
        QCOMPARE(f.data(i, roles.key("name")), QVariant(QStringLiteral("A")));
        // An unset optional attribute gives an invalid QVariant, which QML sees as undefined.
        QCOMPARE(f.data(i, roles.key("mood")), QVariant());
        QCOMPARE(f.data(i, roles.key("createdAt")).toDateTime(), at(0));
        QCOMPARE(f.data(i, roles.key("isActive")), QVariant(false));
    }

    // ---- live updates -----------------------------------------------------------------------------

    void liveUpdatesAreRowLevel() {
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        auto *a = session(ctx, "A", at(1000));
        auto *b = session(ctx, "B", at(2000));
        // Saved with the sessions, so the weight fetch below can show it received no row signals
        // from session changes.
        auto *w = ctx->insert<KLWeight>();
        QVERIFY(ctx->save());

        FetchRequest desc(ctx, QStringLiteral("KLFastSession"), false);
        FetchRequest asc(ctx, QStringLiteral("KLFastSession"), true);
        FetchRequest weights(ctx, QStringLiteral("KLWeight"), false);
        QAbstractItemModelTester t1(&desc, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester t2(&asc, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Spies only on the descending fetch. The ascending fetch is checked by its contents and
        // by its tester.
        QSignalSpy resets(&desc, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&desc, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&desc, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&desc, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&desc, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&desc, &FetchRequest::countChanged);
        QSignalSpy weightSignals(&weights, &QAbstractItemModel::rowsInserted);

        // An unsaved insert shows at once: with no createdAt yet it is the oldest (last row of a
        // descending fetch); setting createdAt moves it to its place.
        auto *cNew = ctx->insert<KLFastSession>();
        QCOMPARE(inserted.size(), 1);
        // Row 2: after B and A, because a record without createdAt is the oldest and the fetch is
        // descending.
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(desc.fetchedObjects().at(2), cNew);
        QCOMPARE(asc.fetchedObjects().at(0), cNew);
        cNew->setName(QStringLiteral("C"));
        cNew->setCreatedAt(at(3000));
        QCOMPARE(names(desc.fetchedObjects()), (QStringList{"C", "B", "A"}));
        QCOMPARE(names(asc.fetchedObjects()), (QStringList{"A", "B", "C"}));
        QCOMPARE(moved.size(), 1);
        // For rowsMoved, argument 1 is the first moved row and argument 4 is the destination row.
        QCOMPARE(moved.first().at(1).toInt(), 2); // from row 2
        QCOMPARE(moved.first().at(4).toInt(), 0); // to row 0
        // Only the insert changed the count; the move did not.
        QCOMPARE(counts.size(), 1);
        QVERIFY(cNew->isInserted());
        moved.clear();

        // A change of createdAt moves the row (A, the oldest, becomes the newest).
        a->setCreatedAt(at(4000));
        QCOMPARE(names(desc.fetchedObjects()), (QStringList{"A", "C", "B"}));
        QCOMPARE(names(asc.fetchedObjects()), (QStringList{"B", "C", "A"}));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().at(1).toInt(), 2); // from row 2
        QCOMPARE(moved.first().at(4).toInt(), 0); // to row 0
        QVERIFY(a->isUpdated());

        // Another attribute: dataChanged for that row and that role only.
        changed.clear();
        b->setNotes(QStringLiteral("note"));
        QCOMPARE(changed.size(), 1);
        // The order is now A, C, B, so B is row 2.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        const QList<int> roles = changed.first().at(2).value<QList<int>>();
        QCOMPARE(roles.size(), 1);
        QCOMPARE(desc.roleNames().value(roles.first()), QByteArray("notes"));
        // The same value again is no change.
        changed.clear();
        b->setNotes(QStringLiteral("note"));
        QCOMPARE(changed.size(), 0);

        // A delete leaves every fetch at once, before the save; the object lives on until after it.
        QPointer<KLFastSession> gone(b);
        ctx->deleteObject(b);
        QCOMPARE(names(desc.fetchedObjects()), (QStringList{"A", "C"}));
        QCOMPARE(names(asc.fetchedObjects()), (QStringList{"C", "A"}));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 2);
        QVERIFY(b->isDeleted());
        QVERIFY(ctx->save());
        QVERIFY(gone); // still valid right after the save
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!gone);

        // Saving moves nothing and resets nothing.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(weightSignals.size(), 0);
        QCOMPARE(weights.count(), 1);
        QCOMPARE(weights.fetchedObjects().first(), w);
        QCOMPARE(desc.count(), 2);
        // The insert and the delete each changed the count, and the moves did not.
        QCOMPARE(counts.size(), 2);
    }

    // Many random inserts, deletes and date changes: the live fetch always equals a fresh one.
    void liveOrderMatchesFreshFetch_data() {
        QTest::addColumn<bool>("ascending");
        QTest::newRow("ascending") << true;
        QTest::newRow("descending") << false;
    }
    void liveOrderMatchesFreshFetch() {
        QFETCH(bool, ascending);
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        FetchRequest live(ctx, QStringLiteral("KLFastSession"), ascending);
        QAbstractItemModelTester tester(&live, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&live, &QAbstractItemModel::modelReset);
        // A fixed seed makes the 300 steps the same on every run.
        QRandomGenerator random(20240310);
        auto randomDate = [&]() -> std::optional<QDateTime> {
            // One draw in 12 gives no date. The others give 1 to 11 seconds after kNow.
            const int r = random.bounded(12);
            if (r == 0)
                return std::nullopt;
            return at(1000 * r); // few distinct values, so many ties
        };
        int made = 0;
        for (int step = 0; step < 300; ++step) {
            const QList<ManagedObject *> rows = live.fetchedObjects();
            // Roughly 40% inserts, 20% deletes, 30% date changes and 10% saves. An empty list
            // always gets an insert, so the deletes and changes have rows to pick from.
            const int op = random.bounded(10);
            if (op < 4 || rows.isEmpty()) {
                session(ctx, QString::number(made++), randomDate());
            } else if (op < 6) {
                ctx->deleteObject(rows.at(random.bounded(int(rows.size()))));
            } else if (op < 9) {
                qobject_cast<KLFastSession *>(rows.at(random.bounded(int(rows.size()))))
                    ->setCreatedAt(randomDate());
            } else {
                QVERIFY(ctx->save());
            }
            // Compared after every step, so the first step at which the order diverges is the one
            // that fails.
            FetchRequest fresh(ctx, QStringLiteral("KLFastSession"), ascending);
            QCOMPARE(live.fetchedObjects(), fresh.fetchedObjects());
        }
        QVERIFY(ctx->save());
        const QStringList before = names(live.fetchedObjects());
        c.reset();
        // Destroying the container takes its context's records with it, and the live fetch, which
        // outlives it, resets once.
        QCOMPARE(resets.size(), 1); // the context went away with its records
        auto reopened = openStore();
        QVERIFY(reopened);
        FetchRequest after(reopened->viewContext(), QStringLiteral("KLFastSession"), ascending);
        QCOMPARE(names(after.fetchedObjects()), before);
    }

    // Many records made or deleted in one group reach a fetch in one pass: one row signal per run of
    // adjacent rows, at either end or in between, on stored rows that have no objects yet. Each step
    // leaves the live fetch equal to a fresh one, and the order survives the save and a reopening.
    void groupedChanges_data() {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QList<int>>("inserted"); // createdAt seconds of new records
        QTest::addColumn<QList<int>>("deleted");  // createdAt seconds of stored records to delete
        QTest::addColumn<int>("moved");           // createdAt seconds of a stored record moved to 500s, or 0
        QTest::addColumn<int>("insertSignals");
        QTest::addColumn<int>("removeSignals");
        // Stored: 10, 20, ... 100 seconds.
        for (bool ascending : {true, false}) {
            const char *order = ascending ? "ascending" : "descending";
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s, %s", order, name) << ascending;
            };
            row("newer ones") << QList<int>{200, 201, 202, 203, 204} << QList<int>{} << 0 << 1 << 0;
            row("older ones") << QList<int>{5, 4, 3, 2, 1} << QList<int>{} << 0 << 1 << 0;
            // Oldest end: 1, 2, 3 form one run. Newest end: 300, 301 form another. That makes two
            // insert signals in either direction.
            row("at both ends") << QList<int>{1, 2, 300, 301, 3} << QList<int>{} << 0 << 2 << 0;
            row("in between") << QList<int>{15, 35, 36, 75} << QList<int>{} << 0 << 3 << 0;
            // The two new 50s end up adjacent, giving one run at 50 and one at 10. Two signals in
            // both directions means ties place new records together.
            row("ties with stored ones") << QList<int>{50, 50, 10} << QList<int>{} << 0 << 2 << 0;
            row("deletes at both ends") << QList<int>{} << QList<int>{10, 20, 90, 100} << 0 << 0 << 2;
            row("deletes in between") << QList<int>{} << QList<int>{30, 50, 60} << 0 << 0 << 2;
            // After 20 moves to 500: 1 at the oldest end, 55 after 50, and 400 between 100 and 500
            // make three runs. 10 and 100 are not adjacent, so the deletes make two runs.
            row("everything at once") << QList<int>{1, 55, 400} << QList<int>{10, 100} << 20 << 3 << 2;
            row("oldest moved to newest") << QList<int>{} << QList<int>{} << 10 << 0 << 0;
            row("a middle one moved to newest, then newer ones")
                << QList<int>{600, 601} << QList<int>{} << 50 << 1 << 0;
        }
    }
    void groupedChanges() {
        QFETCH(bool, ascending);
        QFETCH(QList<int>, inserted);
        QFETCH(QList<int>, deleted);
        QFETCH(int, moved);
        QFETCH(int, insertSignals);
        QFETCH(int, removeSignals);
        {
            auto c = openStore();
            QVERIFY(c);
            for (int i = 1; i <= 10; ++i)
                session(c->viewContext(), QStringLiteral("s%1").arg(i * 10), at(i * 10000));
            QVERIFY(c->viewContext()->save());
        }
        auto c = openStore(); // stored rows, no objects yet
        QVERIFY(c);
        auto *ctx = c->viewContext();
        FetchRequest live(ctx, QStringLiteral("KLFastSession"), ascending);
        // The opposite direction must follow the same group just as consistently.
        FetchRequest other(ctx, QStringLiteral("KLFastSession"), !ascending);
        QAbstractItemModelTester t1(&live, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester t2(&other, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&live, &QAbstractItemModel::modelReset);
        QSignalSpy insertedRows(&live, &QAbstractItemModel::rowsInserted);
        QSignalSpy removedRows(&live, &QAbstractItemModel::rowsRemoved);
        QSignalSpy movedRows(&live, &QAbstractItemModel::rowsMoved);
        QSignalSpy counts(&live, &FetchRequest::countChanged);
        // Finds the stored record with the given seconds by the "s" name prefix. The prefix keeps
        // the search off new "n..." records that share its date. Returns nullptr when there is
        // none.
        const auto storedAt = [&](int seconds) {
            for (int r = 0; r < live.count(); ++r) {
                auto *s = qobject_cast<KLFastSession *>(live.objectAt(r));
                if (s->createdAt() == at(seconds * 1000) && s->name()->startsWith(u's'))
                    return s;
            }
            return static_cast<KLFastSession *>(nullptr);
        };

        QList<ManagedObject *> made;
        ctx->beginGroupedChanges();
        if (moved) {
            KLFastSession *s = storedAt(moved);
            QVERIFY(s);
            s->setCreatedAt(at(500000)); // a change to a shown record goes out at once
            QCOMPARE(movedRows.size(), 1);
        }
        for (int seconds : inserted)
            made << session(ctx, QStringLiteral("n%1").arg(seconds), at(seconds * 1000));
        for (int seconds : deleted) {
            KLFastSession *s = storedAt(seconds);
            QVERIFY(s);
            ctx->deleteObject(s);
        }
        // Nothing of the group shows before it ends.
        QCOMPARE(live.count(), 10);
        QCOMPARE(insertedRows.size() + removedRows.size(), 0);
        ctx->endGroupedChanges();

        QCOMPARE(live.count(), 10 + inserted.size() - deleted.size());
        QCOMPARE(insertedRows.size(), insertSignals);
        QCOMPARE(removedRows.size(), removeSignals);
        QCOMPARE(resets.size(), 0);
        // One countChanged for the inserts and one for the deletes, at most. The move changes no
        // count.
        QCOMPARE(counts.size(), (inserted.isEmpty() ? 0 : 1) + (deleted.isEmpty() ? 0 : 1));
        // Front to back: each inserted range still holds only new records at the end.
        int newRows = 0;
        // Arguments 1 and 2 are the first and last inserted rows, inclusive. The rows are counted
        // in signal order, and their total must equal the number inserted.
        for (const QList<QVariant> &signal : std::as_const(insertedRows))
            for (int r = signal.at(1).toInt(); r <= signal.at(2).toInt(); ++r, ++newRows)
                QVERIFY2(made.contains(live.objectAt(r)), qPrintable(QString::number(r)));
        QCOMPARE(newRows, inserted.size());
        FetchRequest fresh(ctx, QStringLiteral("KLFastSession"), ascending);
        QCOMPARE(live.fetchedObjects(), fresh.fetchedObjects());
        FetchRequest freshOther(ctx, QStringLiteral("KLFastSession"), !ascending);
        QCOMPARE(other.fetchedObjects(), freshOther.fetchedObjects());

        const QStringList before = names(live.fetchedObjects());
        QVERIFY(ctx->save());
        // The save changes neither the order nor the rows of the live fetch.
        QCOMPARE(names(live.fetchedObjects()), before);
        c.reset();
        auto reopened = openStore();
        QVERIFY(reopened);
        FetchRequest after(reopened->viewContext(), QStringLiteral("KLFastSession"), ascending);
        QCOMPARE(names(after.fetchedObjects()), before);
    }

    // A stored record's createdAt changed through its object: a fetch made afterwards sorts it by the
    // new date, as the live ones do.
    void freshFetchSeesAStoredRecordsNewDate() {
        {
            auto c = openStore();
            QVERIFY(c);
            session(c->viewContext(), "A", at(1000));
            session(c->viewContext(), "B", at(2000));
            session(c->viewContext(), "C", at(3000));
            QVERIFY(c->viewContext()->save());
        }
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        FetchRequest live(ctx, QStringLiteral("KLFastSession"), false);
        // Row 2 of the descending fetch is A, the oldest. Its new date makes it the newest.
        qobject_cast<KLFastSession *>(live.objectAt(2))->setCreatedAt(at(4000));
        QCOMPARE(names(live.fetchedObjects()), (QStringList{"A", "C", "B"}));
        // A fetch made now must sort by the object's unsaved date, not by the stored column.
        FetchRequest fresh(ctx, QStringLiteral("KLFastSession"), false);
        QCOMPARE(names(fresh.fetchedObjects()), (QStringList{"A", "C", "B"}));
        QVERIFY(ctx->save());
        // After the save, ascending order reflects the written date: B, C, A.
        FetchRequest afterSave(ctx, QStringLiteral("KLFastSession"), true);
        QCOMPARE(names(afterSave.fetchedObjects()), (QStringList{"B", "C", "A"}));
    }

    void insertAndDeleteBeforeSaveWritesNothing() {
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        FetchRequest f(ctx, QStringLiteral("KLFastPreset"), true);
        QSignalSpy didSave(c.get(), &PersistentContainer::didSave);
        auto *p = ctx->insert<KLFastPreset>();
        QCOMPARE(f.count(), 1);
        QVERIFY(ctx->hasChanges());
        // Deleting an unsaved insert cancels it. It leaves the fetch, and the context no longer
        // has changes.
        ctx->deleteObject(p);
        QCOMPARE(f.count(), 0);
        QVERIFY(!ctx->hasChanges());
        QVERIFY(ctx->save());
        // A save with nothing to write emits no didSave.
        QCOMPARE(didSave.size(), 0); // nothing was written
        RawDb db(m_path, true);
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM KLFastPreset")), QStringLiteral("0"));
    }

    // A record constructed directly with the context (as on the phone) is inserted like insert<T>().
    void directConstructionInserts() {
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        FetchRequest f(ctx, QStringLiteral("KLWeight"), false);
        // Constructed with the context as parent, not through insert<T>(). A setter call makes it
        // show at once.
        auto *w = new KLWeight(ctx);
        w->setWeight(80);
        QCOMPARE(f.count(), 1);
        QVERIFY(w->isInserted());
        auto *untouched = new KLWeight(ctx);
        QCOMPARE(f.count(), 1);
        // One turn of the event loop makes the untouched object appear in the fetch as well.
        QCoreApplication::processEvents(); // shown on the next turn at the latest
        QCOMPARE(f.count(), 2);
        QVERIFY(ctx->save());
        // The untouched record is written too, with default values.
        QVERIFY(untouched->rowKey() > 0);
        auto *byName = ctx->insertObject(QStringLiteral("KLFastPreset"));
        QVERIFY(qobject_cast<KLFastPreset *>(byName));
        // An unknown entity name gives nullptr.
        QCOMPARE(ctx->insertObject(QStringLiteral("Nope")), nullptr);
    }

    // ---- QML -------------------------------------------------------------------------------------

    // From QML: creatable, its properties, get(), the record and attribute roles, undefined faces,
    // and the shared view context when none is given.
    void fromQml() {
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        // Set before anything below asks for PersistenceController::shared(). The path check
        // further down shows the shared store is placed under this directory.
        qputenv("XDG_DATA_HOME", shared.path().toUtf8()); // the shared store of this process
        auto c = openStore();
        QVERIFY(c);
        // Unsaved inserts in the test's own context. The QML sessions fetch is bound to that
        // context through testContext.
        session(c->viewContext(), "old", at(0));
        auto *newest = session(c->viewContext(), "new", at(1000));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.rootContext()->setContextProperty(QStringLiteral("testContext"), c->viewContext());
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQml
import QtQml.Models
import Kelvandor.App
QtObject {
    property FetchRequest sessions: FetchRequest { entity: "KLFastSession"; ascending: false; context: testContext }
    property FetchRequest presets: FetchRequest { entity: "KLFastPreset"; ascending: true }
    property Instantiator rows: Instantiator {
        model: sessions
        delegate: QtObject { property string text: model.name + "/" + (model.mood === undefined) + "/" + (model.record.name) }
    }
    property string firstName: sessions.count > 0 ? sessions.get(0).name : ""
    property bool moodUndefined: sessions.count > 0 && sessions.get(0).mood === undefined
}
)",
                          QUrl(QStringLiteral("qrc:/tst_store/FromQml.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *sessions = root->property("sessions").value<FetchRequest *>();
        QVERIFY(sessions);
        QCOMPARE(sessions->count(), 2);
        QCOMPARE(root->property("firstName").toString(), QStringLiteral("new"));
        QVERIFY(root->property("moodUndefined").toBool());
        auto *rows = root->property("rows").value<QObject *>();
        QCOMPARE(rows->property("count").toInt(), 2);
        QObject *firstRow = nullptr;
        // Instantiator's objectAt is reached by name through the meta-object, which returns row
        // 0's delegate.
        QMetaObject::invokeMethod(rows, "objectAt", Q_RETURN_ARG(QObject *, firstRow), Q_ARG(int, 0));
        QVERIFY(firstRow);
        // The delegate text is the name, whether mood is undefined, and the record role's name.
        QCOMPARE(firstRow->property("text").toString(), QStringLiteral("new/true/new"));
        newest->setMood(QStringLiteral("😀"));
        // The binding follows the mood change through the model's row update.
        QCOMPARE(firstRow->property("text").toString(), QStringLiteral("new/false/new"));
        // No context given: the shared view context.
        auto *presets = root->property("presets").value<FetchRequest *>();
        QVERIFY(presets);
        QCOMPARE(presets->context(), PersistenceController::shared().viewContext());
        QCOMPARE(
            PersistenceController::shared().container()->storePath(),
            shared.filePath(QStringLiteral("Kelvandor/group.com.Brannotick.Kelvandor/Kelvandor.sqlite")));
        // Inserted into the shared view context, so it reaches the presets fetch, which was given
        // no context. Deleting it brings the count back to 0.
        auto *preset = PersistenceController::shared().viewContext()->insert<KLFastPreset>();
        QCOMPARE(presets->count(), 1);
        PersistenceController::shared().viewContext()->deleteObject(preset);
        QCOMPARE(presets->count(), 0);
        root.reset();
    }

    // ---- failed saves -----------------------------------------------------------------------------

    // Another connection holds the write lock: the save fails, every change stays pending, the next
    // save writes them all.
    void failedSaveKeepsChangesPending() {
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        auto *kept = session(ctx, "kept", at(0));
        auto *doomed = session(ctx, "doomed", at(1));
        QVERIFY(ctx->save());
        FetchRequest f(ctx, QStringLiteral("KLFastSession"), true);

        auto *added = session(ctx, "added", at(2));
        kept->setNotes(QStringLiteral("changed"));
        ctx->deleteObject(doomed);
        QSignalSpy didSave(c.get(), &PersistentContainer::didSave);

        // A second connection. BEGIN IMMEDIATE takes SQLite's write lock, so the container's save
        // cannot write.
        RawDb other(m_path);
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        StoreError error;
        QVERIFY(!ctx->save(&error));
        QCOMPARE(error.description, QStringLiteral("database is locked"));
        // The details name the store file.
        QVERIFY(error.details.contains(m_path));
        QVERIFY(ctx->hasChanges());
        QVERIFY(added->isInserted());
        QCOMPARE(added->rowKey(), 0);
        QVERIFY(kept->isUpdated());
        QVERIFY(doomed->isDeleted());
        // The pending insert and delete still show in the fetch after the failure.
        QCOMPARE(names(f.fetchedObjects()), (QStringList{"kept", "added"}));
        QCOMPARE(didSave.size(), 0);
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
        // The file still holds only the rows saved before: the failed save wrote nothing.
        QCOMPARE(other.value(QStringLiteral(
                     "SELECT group_concat(name) FROM (SELECT name FROM KLFastSession ORDER BY rowKey)")),
                 QStringLiteral("kept,doomed"));

        // The retry writes all three pending changes in one save, and didSave fires once.
        QVERIFY(ctx->save(&error));
        QVERIFY(!ctx->hasChanges());
        QVERIFY(!added->isInserted());
        QVERIFY(!kept->isUpdated());
        QCOMPARE(didSave.size(), 1);
        c.reset();
        auto reopened = openStore();
        QVERIFY(reopened);
        FetchRequest after(reopened->viewContext(), QStringLiteral("KLFastSession"), true);
        QCOMPARE(names(after.fetchedObjects()), (QStringList{"kept", "added"}));
        QCOMPARE(after.results<KLFastSession>().first()->notes(), QStringLiteral("changed"));
    }

    // The save fails half-way through its transaction: what was written before the failure is
    // rolled back as well, and the objects keep no row keys from it.
    void failedSaveRollsBackPartialWrites() {
        auto c = openStore();
        QVERIFY(c);
        auto *ctx = c->viewContext();
        auto *s = session(ctx, "first", at(0));
        QVERIFY(ctx->save());
        {
            RawDb other(m_path);
            // The trigger makes any insert into KLWeight abort the statement, with its message as
            // the error.
            QVERIFY(other.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON KLWeight BEGIN SELECT "
                                              "RAISE(ABORT, 'weights refused'); END")));
        }
        auto *s2 = session(ctx, "second", at(1)); // written before the weight fails
        s->setHourGoal(20);
        auto *w = ctx->insert<KLWeight>();
        w->setWeight(70);
        StoreError error;
        QVERIFY(!ctx->save(&error));
        QCOMPARE(error.description, QStringLiteral("weights refused"));
        // The failed save's row key is not kept; it is back to 0.
        QCOMPARE(s2->rowKey(), 0);
        QVERIFY(s2->isInserted() && w->isInserted() && s->isUpdated());
        {
            RawDb other(m_path);
            // One row and a hourGoal of 0.0: both the insert of "second" and the update of "first"
            // were rolled back.
            QCOMPARE(
                other.value(QStringLiteral("SELECT count(*) || '|' || max(hourGoal) FROM KLFastSession")),
                QStringLiteral("1|0.0"));
            QVERIFY(other.exec(QStringLiteral("DROP TRIGGER refuse")));
        }
        QVERIFY(ctx->save(&error));
        // The retry gives "second" a new key after "first".
        QVERIFY(s2->rowKey() > s->rowKey());
        c.reset();
        RawDb db(m_path, true);
        QCOMPARE(db.rows(QStringLiteral("SELECT name, hourGoal FROM KLFastSession ORDER BY rowKey")),
                 (QStringList{"first|20.0", "second|0.0"}));
        QCOMPARE(db.value(QStringLiteral("SELECT weight FROM KLWeight")), QStringLiteral("70.0"));
    }

    // ---- the writers' helper ----------------------------------------------------------------------

    void storeWriteOutcome_data() {
        QTest::addColumn<bool>("reload");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("expectedReloads");
        // Widgets are reloaded once, and only when the save succeeds and a reload was asked for.
        QTest::newRow("saved, widgets reloaded") << true << false << 1;
        QTest::newRow("saved, no reload") << false << false << 0;
        QTest::newRow("failed, no reload") << true << true << 0;
    }
    void storeWriteOutcome() {
        QFETCH(bool, reload);
        QFETCH(bool, locked);
        QFETCH(int, expectedReloads);
        auto c = openStore();
        QVERIFY(c);
        // In manual mode, work posted to MainQueue waits until drain, so the test can see whether
        // the callback ran inside the save.
        MainQueue::setManual(true);
        // Zeroes the shared reload counter, whose value would otherwise carry over from earlier
        // rows.
        WidgetCenter::shared().resetCount();
        session(c->viewContext(), "A", at(0));
        RawDb other(m_path);
        if (locked)
            QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        int calls = 0;
        std::optional<StoreError> outcome;
        // Returns whether the save succeeded. The callback gets nullopt on success or the
        // StoreError on failure.
        const bool saved = StoreWrite::save(c->viewContext(), reload, [&](std::optional<StoreError> e) {
            ++calls;
            outcome = e;
        });
        QCOMPARE(saved, !locked);
        QCOMPARE(calls, 0); // never inside the save
        QCOMPARE(WidgetCenter::shared().reloadCount(), expectedReloads);
        MainQueue::drain();
        // Exactly one call per save, whatever its outcome.
        QCOMPARE(calls, 1);
        QCOMPARE(outcome.has_value(), locked);
        if (locked)
            QCOMPARE(outcome->description, QStringLiteral("database is locked"));
        // A failed save leaves the changes pending in the context.
        QCOMPARE(c->viewContext()->hasChanges(), locked);
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
