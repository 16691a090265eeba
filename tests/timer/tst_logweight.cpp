/*
 * Exercises the weight-logging form model against a fresh profile per test. Each test builds a
 * form on the view context of a store file in that profile, drives its text setters and then
 * confirm or cancel. It then checks the rows read back through RawDb on the same file, the goal in
 * the cloud key-value JSON file and the lines captured from the console. The clock is fixed and
 * the main queue only runs when drained, so a test can inspect the state between confirm() and
 * MainQueue::drain(). The last test loads the real QML sheet in a software-rendered window and
 * types and clicks through it.
 */
#include "Clock.h"
#include "CloudKeyValueStore.h"
#include "Console.h"
#include "LogWeightVM.h"
#include "MainQueue.h"
#include "Palette.h"
#include "Presenter.h"
#include "Records.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"
#include "WidgetCenter.h"
#include "app/StoreTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using StoreTest::RawDb;

namespace {
// Fixed clock value installed in init(). storeEntry dates entries relative to it, and
// saveThenReopenInBothUnits expects a saved createdAt to equal it in seconds since the epoch.
const QDateTime kNow(QDate(2024, 3, 4), QTime(9, 30));
// Console line expected after a successful save, and only once the queued outcome has been
// drained.
const QString kSaved = QStringLiteral("✅ Saved Weight");

// Host window for the sheet test: an empty base item and a PresentationLayer given that item as
// its base. sheetSavesAndCloses presents the form through Presenter while this window is shown.
const char *kWindow = R"(
import QtQuick
import QtQuick.Window
import Kelvandor.App
Window {
    width: 390; height: 844; visible: true
    Item { id: base; anchors.fill: parent }
    PresentationLayer { anchors.fill: parent; base: base }
}
)";
} // namespace

// The weight form: units and their conversion, what it shows on opening, and its writes to a
// temporary store and cloud file.
class TestLogWeight : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    // Opened per test in init() and reset in cleanup() ahead of m_profile, whose path holds the
    // database file.
    std::unique_ptr<PersistentContainer> m_container;
    // Database file inside the profile. RawDb opens it directly to read rows or to add and drop
    // triggers beside the container.
    QString m_path;
    // JSON file the CloudKeyValueStore writes for this test; cloudFile() reads it back as another
    // reader would.
    QString m_cloudPath;

    // Forms and seeded entries all share this one context, so entries stored by storeEntry are
    // visible to forms opened afterwards.
    ManagedObjectContext *ctx() const { return m_container->viewContext(); }
    // Builds a form bound to the shared context without calling handleAppear, so nothing is loaded
    // or printed. open() is the variant that also appears.
    std::unique_ptr<LogWeightVM> makeForm() {
        auto vm = std::make_unique<LogWeightVM>();
        vm->setContext(ctx());
        return vm;
    }
    // Writes the shown-unit setting to the profile defaults: 0 reads "lb", 1 reads "kg". unitTexts
    // shows that an existing form is notified of the write.
    void showUnit(int unit) { QVERIFY(m_profile->defaults()->setValue(LogWeightVM::unitSettingKey, unit)); }
    // Seeds one saved entry with a new id, its weight in the given unit, dated minutesAgo before
    // kNow. For example, 60 gives 08:30 on the fixed day.
    void storeEntry(double weight, qint16 unit, int minutesAgo) {
        auto *w = ctx()->insert<KLWeight>();
        w->setId(QUuid::createUuid());
        w->setWeight(weight);
        w->setUnitTypeIndex(unit);
        w->setCreatedAt(kNow.addSecs(-60 * minutesAgo));
        QVERIFY(ctx()->save());
    }
    // Writes the goal through its own CloudKeyValueStore and synchronizes it to this test's
    // default file, so forms opened afterwards find it.
    void storeCloudGoal(double goal) {
        CloudKeyValueStore store;
        store.setDouble(LogWeightVM::goalKey, goal);
        QVERIFY(store.synchronize());
    }
    // What another reader of the cloud folder sees.
    QJsonObject cloudFile() const {
        // A missing or unreadable file gives an empty object, on which contains() reports no goal.
        QFile f(m_cloudPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Each row comes back as "weight|unitTypeIndex" text, such as "180.0|0". Rows are ordered by
    // creation time, with rowKey ordering entries saved at the same fixed instant.
    QStringList rows() {
        RawDb db(m_path, true);
        return db.rows(
            QStringLiteral("SELECT weight, unitTypeIndex FROM KLWeight ORDER BY createdAt, rowKey"));
    }
    // Opens a form, as a presentation does, and returns it with the console lines of its appearance.
    std::unique_ptr<LogWeightVM> open(QStringList *printed = nullptr) {
        auto vm = makeForm();
        vm->handleAppear();
        // Takes the captured lines straight after handleAppear, so the caller sees only what the
        // appearance printed. The tests show this is the number of stored entries ("0", "1", "3").
        const QStringList lines = Console::takeCaptured();
        if (printed)
            *printed = lines;
        return vm;
    }
    // A second connection adds a trigger that aborts every insert into KLWeight with the message
    // "weights refused", making the form's save fail. failedSave drops it again before retrying.
    void refuseInserts() {
        RawDb other(m_path);
        QVERIFY2(other.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON KLWeight BEGIN SELECT "
                                           "RAISE(ABORT, 'weights refused'); END")),
                 qPrintable(other.lastError()));
    }

private slots:
    // Pins the default locale to US English, so texts such as "1,234.5" and placeholders such as
    // "180.0" are written and read the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Per-test setup. It registers unit 0 as the default, points the cloud store at a file in the
    // profile, fixes the clock and makes the queue manual, then opens the store. Nothing posted by
    // a form runs until a test calls drain.
    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        m_profile->defaults()->registerDefaults({{LogWeightVM::unitSettingKey, 0}});
        m_cloudPath = m_profile->path() + "/cloud/kvstore.json";
        // Set before any CloudKeyValueStore is built, so the helpers and the forms all use this
        // profile's file.
        CloudKeyValueStore::setDefaultFilePath(m_cloudPath);
        Clock::setFixed(kNow);
        // With a manual queue, work posted by confirm() waits for MainQueue::drain(), which lets
        // tests check what was written before and after.
        MainQueue::setManual(true);
        m_path = m_profile->path() + "/Kelvandor.sqlite";
        m_container = StoreTest::open(m_path);
        QVERIFY(m_container);
        // Starts the widget reload count at zero, so a test can check that a save requested no
        // reload.
        WidgetCenter::shared().resetCount();
        Console::setCapturing(true);
        // Discards anything printed during setup, so captured lines belong to the test alone.
        Console::takeCaptured();
    }
    // Undoes init roughly in reverse. It dismisses presented sheets and clears queued work before
    // leaving manual mode. It closes the store before releasing the profile that holds its file,
    // and returns the clock to system time.
    void cleanup() {
        Presenter::shared()->dismissAll();
        Console::setCapturing(false);
        MainQueue::clear();
        MainQueue::setManual(false);
        m_container.reset();
        CloudKeyValueStore::setDefaultFilePath(QString());
        m_profile.reset();
        Clock::useSystem();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Each row gives a value, the unit it was stored in, the unit to show and the expected result
    // of inShownUnit. A unit shown as stored returns the value unrounded; a change converts and
    // rounds to two decimals, for example 180 × 0.45359237 = 81.6466 → 81.65.
    void conversion_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<double>("expected");
        QTest::newRow("pounds shown as pounds, not rounded") << 180.456 << 0 << 0 << 180.456;
        QTest::newRow("kilograms shown as kilograms, not rounded") << 80.125 << 1 << 1 << 80.125;
        // The exact factor 0.45359237, not 0.45.
        QTest::newRow("160 lb in kg") << 160.0 << 0 << 1 << 72.57;      // 72.5747792
        QTest::newRow("180 lb in kg") << 180.0 << 0 << 1 << 81.65;      // 81.6466266
        QTest::newRow("80 kg in lb") << 80.0 << 1 << 0 << 176.37;       // 176.369809
        QTest::newRow("80.3 kg in lb") << 80.3 << 1 << 0 << 177.03;     // 177.031196
        QTest::newRow("rounded lb to kg") << 155.55 << 0 << 1 << 70.56; // 70.5563
        // A shown unit of 2 converts stored pounds as if to kilograms: 100 × 0.45359237 = 45.359 →
        // 45.36.
        QTest::newRow("any other shown unit counts as kilograms") << 100.0 << 0 << 2 << 45.36;
        QTest::newRow("zero") << 0.0 << 1 << 0 << 0.0;
    }
    void conversion() {
        QFETCH(double, value);
        QFETCH(int, stored);
        QFETCH(int, shown);
        QFETCH(double, expected);
        // QCOMPARE on doubles is fuzzy to about 12 significant digits, so the rounded result must
        // match the two-decimal figure, not the raw product.
        QCOMPARE(LogWeightVM::inShownUnit(value, stored, shown), expected);
    }

    void unitTexts() {
        QCOMPARE(LogWeightVM::unitText(0), QStringLiteral("lb"));
        QCOMPARE(LogWeightVM::unitText(1), QStringLiteral("kg"));
        QCOMPARE(LogWeightVM::unitText(2), QStringLiteral("lb"));
        // A form built before the setting changes follows it: writing 1 emits
        // weightUnitTypeIndexChanged once and switches the form's unit text to "kg".
        auto vm = makeForm();
        QSignalSpy changed(vm.get(), &LogWeightVM::weightUnitTypeIndexChanged);
        QCOMPARE(vm->unitText(), QStringLiteral("lb"));
        showUnit(1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(vm->weightUnitTypeIndex(), 1);
        QCOMPARE(vm->unitText(), QStringLiteral("kg"));
    }

    // Each row pairs a locale name and a text with the parsed number, or with an invalid QVariant
    // where parseNumber must return no value.
    void parseNumber_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("empty") << "en_US"
                               << "" << QVariant();
        QTest::newRow("spaces") << "en_US"
                                << "  " << QVariant();
        QTest::newRow("whole") << "en_US"
                               << "72" << QVariant(72.0);
        QTest::newRow("fraction") << "en_US"
                                  << "72.5" << QVariant(72.5);
        QTest::newRow("grouped") << "en_US"
                                 << "1,234.5" << QVariant(1234.5);
        QTest::newRow("letters") << "en_US"
                                 << "abc" << QVariant();
        QTest::newRow("trailing letters") << "en_US"
                                          << "72kg" << QVariant();
        QTest::newRow("infinite") << "en_US"
                                  << "inf" << QVariant();
        // Four hundred nines exceed the double range, so, like "inf", the text must be rejected
        // rather than become infinity.
        QTest::newRow("too large") << "en_US" << QString(400, u'9') << QVariant();
        // The German locale reads the comma as the decimal separator.
        QTest::newRow("comma decimals") << "de_DE"
                                        << "72,5" << QVariant(72.5);
    }
    void parseNumber() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QVariant, expected);
        const std::optional<double> parsed = LogWeightVM::parseNumber(text, QLocale(locale));
        // Presence must match first; the value is compared only when one was parsed.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(*parsed, expected.toDouble());
    }

    void fieldsAndDoneRule() {
        auto vm = makeForm();
        // A freshly made form that never appeared is already presented, with both fields empty and
        // both placeholders "0".
        QVERIFY(vm->isPresented());
        QVERIFY(!vm->weight() && !vm->goal());
        QCOMPARE(vm->weightText(), QString());
        QCOMPARE(vm->weightPlaceholder(), QStringLiteral("0"));
        QCOMPARE(vm->goalPlaceholder(), QStringLiteral("0"));
        QVERIFY(!vm->confirmEnabled());
        QSignalSpy enabled(vm.get(), &LogWeightVM::confirmEnabledChanged);

        vm->setWeightText(QStringLiteral("180"));
        QCOMPARE(vm->weight(), std::optional<double>(180));
        QVERIFY(!vm->confirmEnabled()); // the goal is still empty
        vm->setGoalText(QStringLiteral("16"));
        QVERIFY(vm->confirmEnabled());
        // A trailing decimal point still parses, as 160.
        vm->setGoalText(QStringLiteral("160."));
        QCOMPARE(vm->goalText(), QStringLiteral("160.")); // kept as typed
        QCOMPARE(vm->goal(), std::optional<double>(160));
        vm->setWeightText(QStringLiteral("18x"));
        QVERIFY(!vm->weight());
        QVERIFY(!vm->confirmEnabled());
        // Done changed twice: on when the goal 16 arrived, and off at "18x". Retyping the goal as
        // "160." kept it on and emitted nothing.
        QCOMPARE(enabled.size(), 2);

        // A value set from outside shows in the field as the locale writes it.
        vm->setWeightValue(1234.5);
        QCOMPARE(vm->weightText(), QStringLiteral("1,234.5"));
        // An invalid QVariant empties the field and turns Done off again.
        vm->setWeightValue(QVariant());
        QCOMPARE(vm->weightText(), QString());
        QVERIFY(!vm->confirmEnabled());
    }

    // Done needs a weight above 0 and a goal of at least 0; texts read in the locale.
    void doneRule_data() {
        QTest::addColumn<QString>("weight");
        QTest::addColumn<QString>("goal");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both") << "180" << "160" << true;
        QTest::newRow("no goal") << "180" << "" << false;
        QTest::newRow("blank goal") << "180" << "  " << false;
        QTest::newRow("goal 0") << "180" << "0" << true;
        QTest::newRow("no weight") << "" << "160" << false;
        QTest::newRow("weight 0") << "0" << "160" << false;
        QTest::newRow("negative weight") << "-80" << "70" << false;
        QTest::newRow("negative goal") << "80" << "-1" << false;
        QTest::newRow("unreadable goal") << "80" << "abc" << false;
        // 1e400 overflows a double, and 1e308 is finite but far above the limit; both must turn
        // Done off.
        QTest::newRow("infinite weight") << "1e400" << "70" << false;
        QTest::newRow("huge weight") << "1e308" << "70" << false;
        // The upper bound is exclusive: 10000 is refused while 9999.5 passes.
        QTest::newRow("weight at the bound") << "10000" << "70" << false;
        QTest::newRow("weight below the bound") << "9999.5" << "70" << true;
        QTest::newRow("not a number") << "nan" << "70" << false;
        QTest::newRow("infinite goal") << "80" << "1e400" << false;
        // Group separators are read in both fields in the US locale.
        QTest::newRow("grouping") << "1,234.5" << "1,000" << true;
    }
    void doneRule() {
        QFETCH(QString, weight);
        QFETCH(QString, goal);
        QFETCH(bool, enabled);
        auto vm = makeForm();
        // The goal is set before the weight. Confirm is then called whatever Done shows, and a row
        // is expected only when it was enabled, so a disabled Done must make confirm() write
        // nothing.
        vm->setGoalText(goal);
        vm->setWeightText(weight);
        QCOMPARE(vm->confirmEnabled(), enabled);
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(rows().size(), enabled ? 1 : 0);
    }

    // First use: nothing filled in, the placeholders "0", a cloud goal without an entry ignored.
    void firstUse() {
        storeCloudGoal(150);
        QStringList printed;
        auto vm = open(&printed);
        // The appearance prints the entry count, here 0; currentGoal and currentWeight read 0 when
        // nothing is stored.
        QCOMPARE(printed, QStringList{"0"});
        QCOMPARE(vm->currentGoal(), 0.0);
        QCOMPARE(vm->currentWeight(), 0.0);
        QVERIFY(!vm->goal() && !vm->weight());
        QCOMPARE(vm->goalText(), QString());
        QCOMPARE(vm->weightPlaceholder(), QStringLiteral("0"));
        QCOMPARE(vm->goalPlaceholder(), QStringLiteral("0"));
        QVERIFY(!vm->confirmEnabled());
    }

    void saveThenReopenInBothUnits() {
        auto vm = open();
        vm->setWeightText(QStringLiteral("180"));
        vm->setGoalText(QStringLiteral("160"));
        vm->confirm();
        // The entry is written at once, the goal only with the saved outcome on the next turn.
        QCOMPARE(rows(), QStringList{"180.0|0"});
        QVERIFY(!cloudFile().contains(LogWeightVM::goalKey));
        QVERIFY(Console::takeCaptured().isEmpty());
        QVERIFY(vm->isPresented());
        MainQueue::drain();
        QCOMPARE(cloudFile().value(LogWeightVM::goalKey).toDouble(), 160.0);
        QCOMPARE(Console::takeCaptured(), QStringList{kSaved});
        QVERIFY(!vm->isPresented());
        // Saving requested no widget reload.
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
        RawDb db(m_path, true);
        // The stored id must be a non-null UUID, and createdAt the fixed clock in seconds since
        // the epoch.
        const QStringList fields = db.value(QStringLiteral("SELECT id, createdAt FROM KLWeight")).split(u'|');
        QCOMPARE(fields.size(), 2);
        QVERIFY(!QUuid(fields.at(0)).isNull());
        QCOMPARE(fields.at(1).toDouble(), kNow.toSecsSinceEpoch() * 1.0);

        QStringList printed;
        // Reopened in pounds, the form fills the goal field with "160". Its goal placeholder and
        // weight placeholder show the stored values with one decimal. The weight field stays
        // empty, so Done is off.
        auto pounds = open(&printed);
        QCOMPARE(printed, QStringList{"1"});
        QCOMPARE(pounds->goal(), std::optional<double>(160));
        QCOMPARE(pounds->goalText(), QStringLiteral("160"));
        QCOMPARE(pounds->goalPlaceholder(), QStringLiteral("160.0"));
        QCOMPARE(pounds->weightPlaceholder(), QStringLiteral("180.0"));
        QVERIFY(!pounds->weight());
        QCOMPARE(pounds->weightText(), QString());
        QVERIFY(!pounds->confirmEnabled());

        // Switching to kilograms converts both stored pound values: 160 → 72.57 and 180 → 81.65.
        showUnit(1);
        auto kilograms = open();
        QCOMPARE(kilograms->goal(), std::optional<double>(72.57));
        QCOMPARE(kilograms->goalPlaceholder(), QStringLiteral("72.57"));
        QCOMPARE(kilograms->weightPlaceholder(), QStringLiteral("81.65"));
        QCOMPARE(kilograms->unitText(), QStringLiteral("kg"));
    }

    // Only the newest entry counts, in its own unit; the goal is read in that unit too.
    void newestEntryDecides_data() {
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("weightPlaceholder");
        QTest::addColumn<QString>("goalPlaceholder");
        // The newest entry is 80 kg, saved 5 minutes ago. Shown in pounds it becomes 80 /
        // 0.45359237 ≈ 176.37, and the goal 70, read in kilograms, becomes ≈ 154.32.
        QTest::newRow("pounds shown") << 0 << "176.37"
                                      << "154.32";
        // Shown in kilograms nothing converts, so both placeholders show one decimal: "80.0" and
        // "70.0".
        QTest::newRow("kilograms shown") << 1 << "80.0"
                                         << "70.0";
    }
    void newestEntryDecides() {
        QFETCH(int, shown);
        QFETCH(QString, weightPlaceholder);
        QFETCH(QString, goalPlaceholder);
        // Entries are seeded out of time order, so the form must pick the newest by createdAt
        // rather than by insertion.
        storeEntry(200, 0, 60);
        storeEntry(80, 1, 5);
        storeEntry(190, 0, 120);
        storeCloudGoal(70);
        showUnit(shown);
        QStringList printed;
        auto vm = open(&printed);
        QCOMPARE(printed, QStringList{"3"});
        QCOMPARE(vm->weightPlaceholder(), weightPlaceholder);
        QCOMPARE(vm->goalPlaceholder(), goalPlaceholder);
        // The filled-in goal equals the placeholder value; value_or(-1) makes a missing goal fail
        // the comparison.
        QCOMPARE(vm->goal().value_or(-1), goalPlaceholder.toDouble());
    }

    // Kilograms shown: the typed numbers are stored as they are, with unit 1, the goal too.
    void saveInKilograms() {
        showUnit(1);
        auto vm = open();
        vm->setWeightText(QStringLiteral("80.5"));
        vm->setGoalText(QStringLiteral("70"));
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(rows(), QStringList{"80.5|1"});
        QCOMPARE(cloudFile().value(LogWeightVM::goalKey).toDouble(), 70.0);
        // Reopening reads the goal and the newest entry back in kilograms without any conversion.
        auto again = open();
        QCOMPARE(again->goal(), std::optional<double>(70));
        QCOMPARE(again->weightPlaceholder(), QStringLiteral("80.5"));
    }

    // A goal of 0 is stored as 0 and not filled in next time.
    void zeroGoal() {
        storeEntry(150, 0, 10);
        storeCloudGoal(140);
        auto vm = open();
        QCOMPARE(vm->goal(), std::optional<double>(140));
        vm->setGoalText(QStringLiteral("0"));
        vm->setWeightText(QStringLiteral("149"));
        QVERIFY(vm->confirmEnabled());
        vm->confirm();
        MainQueue::drain();
        QVERIFY(cloudFile().contains(LogWeightVM::goalKey));
        QCOMPARE(cloudFile().value(LogWeightVM::goalKey).toDouble(), 0.0);
        auto again = open();
        // On reopening, the goal placeholder also falls back to "0", while the weight placeholder
        // moves to the newly saved 149.
        QVERIFY(!again->goal());
        QCOMPARE(again->goalText(), QString());
        QCOMPARE(again->goalPlaceholder(), QStringLiteral("0"));
        QCOMPARE(again->weightPlaceholder(), QStringLiteral("149.0"));
    }

    // Done does nothing while either field is empty: an emptied goal field never removes the stored
    // goal, and the form stays open until both hold a number.
    void emptyFields() {
        storeEntry(150, 0, 10);
        storeCloudGoal(140);
        auto vm = open();
        QCOMPARE(vm->goal(), std::optional<double>(140));
        vm->setGoalText(QString());
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(rows(), QStringList{"150.0|0"});
        QCOMPARE(cloudFile().value(LogWeightVM::goalKey).toDouble(), 140.0);
        QVERIFY(vm->isPresented());
        QVERIFY(Console::takeCaptured().isEmpty());

        // A weight with the goal still empty keeps Done off, so this confirm also writes and
        // prints nothing.
        vm->setWeightText(QStringLiteral("149"));
        QVERIFY(!vm->confirmEnabled());
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(rows(), QStringList{"150.0|0"});
        QCOMPARE(cloudFile().value(LogWeightVM::goalKey).toDouble(), 140.0);
        QVERIFY(vm->isPresented());
        QVERIFY(Console::takeCaptured().isEmpty());

        // Only with both fields filled does the save add a second row after the seeded one and
        // replace the goal.
        vm->setGoalText(QStringLiteral("145"));
        QVERIFY(vm->confirmEnabled());
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(rows(), (QStringList{"150.0|0", "149.0|0"}));
        QCOMPARE(cloudFile().value(LogWeightVM::goalKey).toDouble(), 145.0);
        QCOMPARE(Console::takeCaptured(), QStringList{kSaved});
        QVERIFY(!vm->isPresented());
    }

    // Cancel dismisses the form after values were typed, stores nothing and leaves the earlier
    // cloud goal at 140; nothing is printed.
    void cancelWritesNothing() {
        storeCloudGoal(140);
        auto vm = open();
        vm->setWeightText(QStringLiteral("150"));
        vm->setGoalText(QStringLiteral("130"));
        vm->cancel();
        MainQueue::drain();
        QVERIFY(!vm->isPresented());
        QCOMPARE(rows(), QStringList{});
        QCOMPARE(cloudFile().value(LogWeightVM::goalKey).toDouble(), 140.0);
        QVERIFY(Console::takeCaptured().isEmpty());
    }

    // Two taps before the outcome arrives store one entry.
    void secondTapWhileSaving() {
        auto vm = open();
        vm->setWeightText(QStringLiteral("150"));
        vm->setGoalText(QStringLiteral("130"));
        vm->confirm();
        // The second tap comes before drain, while the first save's outcome is still queued. It
        // must neither insert again nor print a second message.
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(rows(), QStringList{"150.0|0"});
        QCOMPARE(Console::takeCaptured(), QStringList{kSaved});
    }

    // A refused save: the description printed, no alert, the form open with its values, no goal
    // written; a retry stores the entry once and then the goal.
    void failedSave() {
        refuseInserts();
        auto vm = open();
        vm->setWeightText(QStringLiteral("150"));
        vm->setGoalText(QStringLiteral("130"));
        vm->confirm();
        MainQueue::drain();
        // The database's error text is printed. A Presenter count of 0 shows that no alert was
        // presented.
        QCOMPARE(Console::takeCaptured(), QStringList{"weights refused"});
        QVERIFY(vm->isPresented());
        QCOMPARE(Presenter::shared()->count(), 0);
        QCOMPARE(vm->weight(), std::optional<double>(150));
        QCOMPARE(vm->goal(), std::optional<double>(130));
        QVERIFY(!cloudFile().contains(LogWeightVM::goalKey));
        QCOMPARE(rows(), QStringList{});

        {
            // Scoped so this connection closes before the retry.
            RawDb other(m_path);
            QVERIFY(other.exec(QStringLiteral("DROP TRIGGER refuse")));
        }
        // The retry changes only the weight; the goal typed for the failed attempt is still in the
        // form and is written after the entry.
        vm->setWeightText(QStringLiteral("151"));
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kSaved});
        QVERIFY(!vm->isPresented());
        QCOMPARE(rows(), QStringList{"151.0|0"});
        QCOMPARE(cloudFile().value(LogWeightVM::goalKey).toDouble(), 130.0);
    }

    // ---- the sheet ---------------------------------------------------------------------------

    void sheetSavesAndCloses() {
        // Software rendering lets the window be exposed without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Queued work runs by itself here, because the saves started by clicks in QML cannot be
        // drained by hand in between.
        MainQueue::setManual(false);
        Palette::setDark(false);
        ThemeManager theme;
        // Registered only for this test and cleared at the end, because theme lives on this stack
        // frame.
        ThemeManager::setShared(&theme);
        storeEntry(180, 0, 60);
        storeCloudGoal(160);

        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl("qrc:/tst_logweight/Window.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Finds items by objectName among the window's QQuickItem descendants.
        const auto find = [&](const char *name) { return window->findChild<QQuickItem *>(name); };
        // Clicks at the item's centre, mapped into scene coordinates; a null target fails the test
        // first.
        const auto click = [&](QQuickItem *target) {
            QVERIFY(target);
            const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        };

        // Presents the real view as a bottom sheet and hands it the test's context, so it reads
        // and writes the same store.
        Presenter::shared()->present(QUrl(QStringLiteral("qrc:/Kelvandor/Timer/LogWeightView.qml")),
                                     {{QStringLiteral("context"), QVariant::fromValue(ctx())}},
                                     Presenter::BottomSheet);
        QTRY_VERIFY(find("doneButton"));
        QTest::qWait(350); // the sheet has risen
        // The sheet's appearance printed the count of the one seeded entry.
        QCOMPARE(Console::takeCaptured(), QStringList{"1"});
        QQuickItem *done = find("doneButton");
        QQuickItem *weight = find("weightField");
        QQuickItem *goal = find("goalField");
        QVERIFY(weight && goal);
        // With an entry and a cloud goal, the goal field is filled, so its placeholder is hidden.
        // The empty weight field shows the stored 180 as its placeholder.
        QCOMPARE(goal->property("text").toString(), QStringLiteral("160"));
        QVERIFY(find("weightPlaceholder")->isVisible());
        QCOMPARE(find("weightPlaceholder")->property("text").toString(), QStringLiteral("180.0"));
        QVERIFY(!find("goalPlaceholder")->isVisible());
        QCOMPARE(find("weightUnit")->property("text").toString(), QStringLiteral("lb"));
        QVERIFY(!done->isEnabled());
        // The first child of a disabled Done is drawn in the placeholder text colour.
        QCOMPARE(done->findChild<QQuickItem *>()->property("color").value<QColor>().rgba(),
                 QColor(Palette::placeholderText()).rgba());

        click(weight);
        QTRY_VERIFY(weight->hasActiveFocus());
        // Iterating the QByteArray gives only its five characters, not the terminating null.
        for (char c : QByteArray("178.5"))
            QTest::keyClick(window.get(), c);
        QTRY_VERIFY(done->isEnabled());
        // Once enabled, Done's first child takes the theme's primary colour.
        QCOMPARE(done->findChild<QQuickItem *>()->property("color").value<QColor>().rgba(),
                 QColor(theme.primaryColor()).rgba());
        QVERIFY(!find("weightPlaceholder")->isVisible());
        click(done);
        // QTRY waits until the sheet is dismissed after the save.
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        QCOMPARE(Console::takeCaptured(), QStringList{kSaved});
        // The typed 178.5 is stored in pounds after the seeded 180, and the filled-in goal 160 is
        // written back unchanged.
        QCOMPARE(rows(), (QStringList{"180.0|0", "178.5|0"}));
        QCOMPARE(cloudFile().value(LogWeightVM::goalKey).toDouble(), 160.0);

        // The window and its QML go first; the shared theme is cleared after them.
        window.reset();
        ThemeManager::setShared(nullptr);
    }
};

// QTEST_MAIN creates the GUI application that the window test needs.
QTEST_MAIN(TestLogWeight)
#include "tst_logweight.moc"
