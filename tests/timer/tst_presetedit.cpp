/*
 * Exercises the preset editor view model directly, without QML, against a temporary store that
 * StoreTest::Profile sets up for each test. makeEditor wires a view model to the profile's view
 * context and an optional preset. handleAppear fills the hour options at once and loads a stored
 * preset only after MainQueue::drain. Creates and deletes reach the file at once, while the
 * console line, the dismissal or the alert comes on the drained turn. Failures are forced with a
 * SQLite trigger that aborts one kind of statement; it is installed and dropped through a second
 * connection.
 */
#include "AddPresetVM.h"
#include "Clock.h"
#include "Console.h"
#include "FetchRequest.h"
#include "Haptics.h"
#include "MainQueue.h"
#include "Presenter.h"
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
// Given to the profile at setUp; a preset created during a test is checked to carry this time, in
// seconds.
const QDateTime kNow(QDate(2024, 3, 4), QTime(9, 30));
const QString kSaved = QStringLiteral("✅ Saved Preset");
const QString kUpdated = QStringLiteral("✅ Updated Preset");
const QString kDeleted = QStringLiteral("✅ Deleted Preset");
} // namespace

// The preset editor: its texts and rules, and its writes to a temporary store.
class TestPresetEdit : public QObject {
    Q_OBJECT

    StoreTest::Profile m_profile;

    ManagedObjectContext *ctx() const { return m_profile.container->viewContext(); }
    // A null preset gives a new-preset editor; a preset gives an editor of that preset.
    std::unique_ptr<AddPresetVM> makeEditor(KLFastPreset *preset = nullptr) {
        auto vm = std::make_unique<AddPresetVM>();
        vm->setContext(ctx());
        vm->setFastPreset(preset);
        return vm;
    }
    // The creation time is one day before kNow, so stored presets sort before any made during the
    // test. A failed save returns nullptr, which callers QVERIFY.
    KLFastPreset *storedPreset(const QString &name, double hours) {
        auto *p = ctx()->insert<KLFastPreset>();
        p->setId(QUuid::createUuid());
        p->setName(name);
        p->setHours(hours);
        p->setCreatedAt(kNow.addDays(-1));
        if (!ctx()->save())
            return nullptr;
        return p;
    }
    // Each row reads "name|hours", with hours as text such as "16.0". rowKey breaks ties between
    // equal creation times.
    QStringList rows() {
        RawDb db(m_profile.path, true);
        return db.rows(QStringLiteral("SELECT name, hours FROM KLFastPreset ORDER BY createdAt, rowKey"));
    }
    // The trigger raises ABORT with the message "presets refused" before the chosen statement.
    // That message is what checkAlert expects in both the alert and the console. Only one trigger
    // of this name can exist until allow drops it.
    void refuse(const char *when) {
        RawDb other(m_profile.path);
        QVERIFY2(other.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON KLFastPreset BEGIN SELECT "
                                           "RAISE(ABORT, 'presets refused'); END")
                                .arg(QLatin1String(when))),
                 qPrintable(other.lastError()));
    }
    void allow() {
        RawDb other(m_profile.path);
        QVERIFY(other.exec(QStringLiteral("DROP TRIGGER refuse")));
    }
    // The failed save's alert on top of the stack, and the editor still open with its input.
    void checkAlert(AddPresetVM &vm) {
        // The editor stays presented under the alert, keeping its input for a retry.
        QVERIFY(vm.isPresented());
        QVERIFY(vm.alertItem());
        QCOMPARE(vm.alertItem()->title, QStringLiteral("Error"));
        QCOMPARE(vm.alertItem()->message, QStringLiteral("presets refused"));
        QCOMPARE(vm.alertItem()->dismissButton, QStringLiteral("Close"));
        QVERIFY(!vm.alertItem()->id.isNull());
        const Presenter::Entry *top = Presenter::shared()->top();
        QVERIFY(top);
        QCOMPARE(top->style, Presenter::Alert);
        QCOMPARE(top->title, QStringLiteral("Error"));
        QCOMPARE(top->message, QStringLiteral("presets refused"));
        QCOMPARE(top->actions.size(), 1);
        QCOMPARE(top->actions.first().title, QStringLiteral("Close"));
        QCOMPARE(top->actions.first().role, Presenter::DefaultAction);
        QCOMPARE(Console::takeCaptured(), QStringList{"presets refused"});
        // "Close" takes the alert away; the editor stays.
        Presenter::shared()->triggerAlertAction(top->id, 0);
        QTRY_VERIFY(!vm.alertItem());
        QCOMPARE(Presenter::shared()->count(), 0);
        QVERIFY(vm.isPresented());
    }

private slots:
    void init() { QVERIFY(m_profile.setUp(kNow)); }
    void cleanup() {
        Presenter::shared()->dismissAll();
        m_profile.tearDown();
    }

    void newPresetAtStart() {
        auto vm = makeEditor();
        QCOMPARE(vm->title(), QStringLiteral("Add Preset"));
        QCOMPARE(vm->confirmTitle(), QStringLiteral("Done"));
        QVERIFY(!vm->editsStoredPreset());
        QCOMPARE(vm->placeholder(), QStringLiteral("14-Hour Fast"));
        QCOMPARE(vm->name(), QString());
        // A new editor starts at 14 hours, and offers no options until it appears.
        QCOMPARE(vm->selectedHour(), std::optional<int>(14));
        QVERIFY(vm->hours().isEmpty());
        QVERIFY(!vm->confirmEnabled());
        QVERIFY(vm->isPresented());
        QVERIFY(!vm->alertItem());

        // Kept to show the picker identity does not change when there is nothing to load.
        const QUuid id = vm->scrollViewID();
        vm->handleAppear();
        QList<int> all;
        // Expected options: every whole hour from 1 to 168.
        for (int h = 1; h <= 168; ++h)
            all << h;
        QCOMPARE(vm->hours(), all);
        MainQueue::drain();
        // Nothing to load: the name, the hour, the placeholder and the picker stay.
        QCOMPARE(vm->name(), QString());
        QCOMPARE(vm->selectedHour(), std::optional<int>(14));
        QCOMPARE(vm->placeholder(), QStringLiteral("14-Hour Fast"));
        QCOMPARE(vm->scrollViewID(), id);

        // The spy sees one change as the name goes from empty to non-empty.
        QSignalSpy enabled(vm.get(), &AddPresetVM::confirmEnabledChanged);
        vm->setName(QStringLiteral("M"));
        QVERIFY(vm->confirmEnabled());
        QCOMPARE(enabled.size(), 1);
    }

    // A stored preset is loaded one turn after the appearance, and the picker gets a new identity.
    void storedPresetLoadsOnTheNextTurn() {
        KLFastPreset *p = storedPreset(QStringLiteral("Weekend"), 36.75);
        QVERIFY(p);
        auto vm = makeEditor(p);
        QCOMPARE(vm->title(), QStringLiteral("Edit Preset"));
        QCOMPARE(vm->confirmTitle(), QStringLiteral("Update"));
        QVERIFY(vm->editsStoredPreset());
        const QUuid id = vm->scrollViewID();
        QSignalSpy rebuilt(vm.get(), &AddPresetVM::scrollViewIDChanged);

        vm->handleAppear();
        // Nothing is loaded during handleAppear itself; the load waits for the drain.
        QCOMPARE(vm->name(), QString());
        QCOMPARE(vm->selectedHour(), std::optional<int>(14));
        QCOMPARE(rebuilt.size(), 0);
        MainQueue::drain();
        QCOMPARE(vm->name(), QStringLiteral("Weekend"));
        // 36.75 hours shows as 36, not rounded up to 37.
        QCOMPARE(vm->selectedHour(), std::optional<int>(36));
        QCOMPARE(rebuilt.size(), 1);
        QVERIFY(vm->scrollViewID() != id);
        QVERIFY(vm->confirmEnabled());

        // A second appearance keeps the options and loads again.
        vm->handleAppear();
        // A second appearance keeps 168 options rather than adding more, and the drained load
        // rebuilds the picker again.
        QCOMPARE(vm->hours().size(), 168);
        MainQueue::drain();
        QCOMPARE(rebuilt.size(), 2);

        vm->setName(QString());
        QVERIFY(!vm->confirmEnabled());
    }

    void storedPresetWithoutName() {
        // Unsaved and without a name: the load still takes the hours, and it replaces the typed
        // name with an empty one.
        auto *p = ctx()->insert<KLFastPreset>();
        p->setHours(20);
        auto vm = makeEditor(p);
        vm->setName(QStringLiteral("typed before the load"));
        vm->handleAppear();
        MainQueue::drain();
        QCOMPARE(vm->name(), QString());
        QCOMPARE(vm->selectedHour(), std::optional<int>(20));
    }

    // One rigid haptic per change of the selection; the placeholder follows, the name does not.
    void selectHour_data() {
        QTest::addColumn<QVariant>("hour");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("20") << QVariant(20) << "20-Hour Fast";
        QTest::newRow("1") << QVariant(1) << "1-Hour Fast";
        QTest::newRow("168") << QVariant(168) << "168-Hour Fast";
        // An empty value reads as 0 in the placeholder.
        QTest::newRow("empty") << QVariant() << "0-Hour Fast";
    }
    void selectHour() {
        QFETCH(QVariant, hour);
        QFETCH(QString, placeholder);
        auto vm = makeEditor();
        vm->setName(QStringLiteral("Mine"));
        vm->selectHour(hour);
        QCOMPARE(vm->placeholder(), placeholder);
        QCOMPARE(vm->name(), QStringLiteral("Mine"));
        // Exactly one rigid haptic for each call.
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::RigidImpact});
    }

    void dragGivesOneHapticPerHour() {
        auto vm = makeEditor();
        // Each step sets the hour and then selects it, as a drag does; six hours give six haptics.
        for (int h = 15; h <= 20; ++h) {
            vm->setSelectedHour(h);
            vm->selectHour(h);
        }
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>(6, Haptics::RigidImpact));
        QCOMPARE(vm->placeholder(), QStringLiteral("20-Hour Fast"));

        // With the setting off, no haptic is recorded, but the placeholder still follows.
        m_profile.defaults->setValue(Haptics::settingKey, false);
        vm->selectHour(21);
        QVERIFY(Haptics::shared().takeRecorded().isEmpty());
        QCOMPARE(vm->placeholder(), QStringLiteral("21-Hour Fast"));
    }

    // Done/Update need a name (spaces count) and an hour the picker offers.
    void confirmEnabled_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("hour");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no name") << "" << QVariant(14) << false;
        QTest::newRow("name") << "a" << QVariant(14) << true;
        QTest::newRow("spaces") << "  " << QVariant(14) << true;
        QTest::newRow("first hour") << "a" << QVariant(1) << true;
        QTest::newRow("last hour") << "a" << QVariant(168) << true;
        QTest::newRow("empty hour") << "a" << QVariant() << false;
        QTest::newRow("hour 0") << "a" << QVariant(0) << false;
        QTest::newRow("hour 169") << "a" << QVariant(169) << false;
        // 0, 169 and 14.5 are not hours the picker offers, so confirm stays disabled even with a
        // name.
        QTest::newRow("fraction") << "a" << QVariant(14.5) << false;
    }
    void confirmEnabled() {
        QFETCH(QString, name);
        QFETCH(QVariant, hour);
        QFETCH(bool, enabled);
        // Each row runs twice: once with a new editor and once with an editor of a stored preset.
        for (bool stored : {false, true}) {
            auto vm = makeEditor(stored ? storedPreset(QStringLiteral("x"), 16) : nullptr);
            vm->setName(name);
            vm->setSelectedHourValue(hour);
            QCOMPARE(vm->confirmEnabled(), enabled);
            const QStringList before = rows();
            vm->confirm();
            MainQueue::drain();
            // A disabled confirm writes nothing, prints nothing and keeps the editor open.
            if (!enabled) {
                QCOMPARE(rows(), before);
                QVERIFY(vm->isPresented());
                QVERIFY(Console::takeCaptured().isEmpty());
            } else {
                QVERIFY(!vm->isPresented());
                QCOMPARE(Console::takeCaptured(), QStringList{stored ? kUpdated : kSaved});
            }
        }
    }

    void createPreset() {
        KLFastPreset *older = storedPreset(QStringLiteral("older"), 16);
        QVERIFY(older);
        auto vm = makeEditor();
        vm->handleAppear();
        MainQueue::drain();
        vm->setName(QStringLiteral("Morning"));
        vm->setSelectedHour(20);
        vm->selectHour(20);
        vm->confirm();
        // Written at once; the outcome comes on the next turn.
        QCOMPARE(rows(), (QStringList{"older|16.0", "Morning|20.0"}));
        QVERIFY(Console::takeCaptured().isEmpty());
        QVERIFY(vm->isPresented());
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kSaved});
        QVERIFY(!vm->isPresented());
        // Creating does not reload widgets; only the delete below does.
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
        RawDb db(m_profile.path, true);
        const QStringList row =
            db.rows(QStringLiteral("SELECT id, createdAt FROM KLFastPreset WHERE name = ?"),
                    {QStringLiteral("Morning")});
        QCOMPARE(row.size(), 1);
        const QStringList fields = row.first().split(u'|');
        QVERIFY(!QUuid(fields.at(0)).isNull());
        // createdAt is stored as seconds since the epoch and equals kNow.
        QCOMPARE(fields.at(1).toDouble(), kNow.toSecsSinceEpoch() * 1.0);
        // Last among the presets of the plans sheet.
        FetchRequest presets(ctx(), QStringLiteral("KLFastPreset"), true);
        QCOMPARE(presets.results<KLFastPreset>().last()->name(), std::optional<QString>("Morning"));
    }

    // The typed name is stored, never the placeholder.
    void createWithPlaceholderShown() {
        auto vm = makeEditor();
        vm->setName(QStringLiteral(" "));
        vm->setSelectedHour(18);
        vm->selectHour(18);
        // Calls createPreset directly; the single space is stored as typed, not the placeholder.
        vm->createPreset();
        MainQueue::drain();
        QCOMPARE(rows(), QStringList{" |18.0"});
    }

    void updatePreset() {
        KLFastPreset *p = storedPreset(QStringLiteral("Weekend"), 36);
        QVERIFY(p);
        RawDb before(m_profile.path, true);
        // The id and the creation time joined together must match after the update, so the row is
        // changed in place, not replaced.
        const QString identity =
            before.value(QStringLiteral("SELECT id || '|' || createdAt FROM KLFastPreset"));
        auto vm = makeEditor(p);
        vm->handleAppear();
        MainQueue::drain();
        vm->setName(QStringLiteral("Long weekend"));
        vm->setSelectedHour(40);
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(rows(), QStringList{"Long weekend|40.0"});
        QCOMPARE(before.value(QStringLiteral("SELECT id || '|' || createdAt FROM KLFastPreset")), identity);
        QCOMPARE(Console::takeCaptured(), QStringList{kUpdated});
        QVERIFY(!vm->isPresented());
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
    }

    void deletePreset() {
        KLFastPreset *kept = storedPreset(QStringLiteral("kept"), 16);
        KLFastPreset *p = storedPreset(QStringLiteral("gone"), 36);
        QVERIFY(kept && p);
        auto vm = makeEditor(p);
        vm->handleAppear();
        MainQueue::drain();
        // The row goes and the widgets reload once before the drain. The second check shows the
        // drained turn adds no further reload.
        vm->deletePreset(p);
        QCOMPARE(rows(), QStringList{"kept|16.0"});
        QCOMPARE(WidgetCenter::shared().reloadCount(), 1);
        QVERIFY(Console::takeCaptured().isEmpty());
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kDeleted});
        QVERIFY(!vm->isPresented());
        QCOMPARE(WidgetCenter::shared().reloadCount(), 1);
    }

    void cancelWritesNothing() {
        KLFastPreset *p = storedPreset(QStringLiteral("Weekend"), 36);
        auto vm = makeEditor(p);
        vm->handleAppear();
        MainQueue::drain();
        vm->setName(QStringLiteral("changed"));
        // The changed name is dropped, and nothing is printed.
        vm->cancel();
        MainQueue::drain();
        QVERIFY(!vm->isPresented());
        QCOMPARE(rows(), QStringList{"Weekend|36.0"});
        QVERIFY(Console::takeCaptured().isEmpty());
    }

    // A refused save: the alert, the description printed, the editor open with its input; a retry
    // after the store accepts again stores the preset once.
    void failedCreate() {
        // Inserts fail from here on, until allow.
        refuse("INSERT");
        auto vm = makeEditor();
        vm->handleAppear();
        MainQueue::drain();
        vm->setName(QStringLiteral("Morning"));
        vm->setSelectedHour(20);
        vm->confirm();
        // The alert arrives only on the drained turn.
        QVERIFY(!vm->alertItem()); // on the next turn
        MainQueue::drain();
        checkAlert(*vm);
        QCOMPARE(vm->name(), QStringLiteral("Morning"));
        QCOMPARE(vm->selectedHour(), std::optional<int>(20));
        QCOMPARE(rows(), QStringList{});
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);

        allow();
        // The retry, with a changed hour, leaves exactly one preset both in the file and in the
        // context.
        vm->setSelectedHour(21);
        vm->confirm();
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), QStringList{kSaved});
        QVERIFY(!vm->isPresented());
        QCOMPARE(rows(), QStringList{"Morning|21.0"});
        FetchRequest presets(ctx(), QStringLiteral("KLFastPreset"), true);
        QCOMPARE(presets.count(), 1);
    }

    void failedUpdate() {
        KLFastPreset *p = storedPreset(QStringLiteral("Weekend"), 36);
        // The trigger goes in after the preset is saved, so only the edit is refused.
        refuse("UPDATE");
        auto vm = makeEditor(p);
        vm->handleAppear();
        MainQueue::drain();
        vm->setName(QStringLiteral("changed"));
        vm->confirm();
        MainQueue::drain();
        checkAlert(*vm);
        QCOMPARE(vm->name(), QStringLiteral("changed"));
        QCOMPARE(rows(), QStringList{"Weekend|36.0"});
    }

    void failedDelete() {
        KLFastPreset *p = storedPreset(QStringLiteral("Weekend"), 36);
        refuse("DELETE");
        auto vm = makeEditor(p);
        vm->handleAppear();
        MainQueue::drain();
        vm->deletePreset(p);
        MainQueue::drain();
        checkAlert(*vm);
        // The refused delete reloads no widgets and leaves the row in place.
        QCOMPARE(WidgetCenter::shared().reloadCount(), 0);
        QCOMPARE(rows(), QStringList{"Weekend|36.0"});
    }
};

QTEST_MAIN(TestPresetEdit)
#include "tst_presetedit.moc"
