/*
 * Tests the goal plans sheet's view model against a real store opened in a fresh profile, with the
 * clock fixed, the main queue run by hand and haptics recorded instead of played. Each test builds
 * a TimerVM and a FastPlansVM on the store's view context through the helpers, calls the sheet's
 * actions, then checks the timer's goal, the sheet's presented and editing flags, the JSON file
 * the cloud key-value store writes and the recorded haptics. init builds all of this before every
 * test and cleanup takes it down again, so no test sees another's settings, store or cloud file.
 * The _data functions give the rows for the table-driven tests.
 */
#include "Clock.h"
#include "CloudKeyValueStore.h"
#include "FastPlansVM.h"
#include "FetchRequest.h"
#include "Haptics.h"
#include "KLPlan.h"
#include "MainQueue.h"
#include "Records.h"
#include "TestSupport.h"
#include "TimerVM.h"
#include "UserDefaults.h"
#include "app/StoreTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

using TimerView::TimerVM;

// The goal plans sheet's logic: the built-in plans, choosing a goal, the editing mode and the tiles'
// texts and grid.
class TestFastPlans : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    // Opened anew by init for each test, so presets saved by one test never reach the next.
    std::unique_ptr<PersistentContainer> m_container;
    // Set in init; each test reads or checks this file to see whether the goal went to the cloud.
    QString m_cloudPath;

    ManagedObjectContext *ctx() const { return m_container->viewContext(); }

    // Its goal starts at 16 hours, which the tests that expect no change compare against.
    std::unique_ptr<TimerVM> makeTimer() {
        auto timer = std::make_unique<TimerVM>(ctx());
        // Stopped right after construction; the tests only read fastingHours, which their own
        // calls change.
        timer->backgroundTimer()->stop();
        return timer;
    }
    // The context comes before the view model; target may be nullptr where a test doesn't look at
    // the goal.
    std::unique_ptr<FastPlansVM> makePlans(QObject *target) {
        auto plans = std::make_unique<FastPlansVM>();
        plans->setContext(ctx());
        plans->setViewModel(target);
        return plans;
    }
    // Inserted into the view context but not saved; tests that need the store to see it call
    // ctx()->save() themselves.
    KLFastPreset *preset(const std::optional<QString> &name, double hours, int minutesAfterEight) {
        auto *p = ctx()->insert<KLFastPreset>();
        p->setId(QUuid::createUuid());
        p->setName(name);
        p->setHours(hours);
        // createdAt is the fixed 08:00 plus minutesAfterEight minutes, e.g. 30 gives 08:30, so
        // tests can set the order in which presets were made.
        p->setCreatedAt(QDateTime(QDate(2024, 3, 4), QTime(8, 0)).addSecs(60 * minutesAfterEight));
        return p;
    }
    // What another reader of the cloud folder sees.
    QJsonObject cloudFile() const {
        // A file that can't be opened yields an empty object, so a missing key reads as undefined
        // rather than failing here.
        QFile f(m_cloudPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private slots:
    // Haptics are switched on by default; tests that vary them overwrite the setting before
    // building their view models.
    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        m_profile->defaults()->setValue(Haptics::settingKey, true);
        m_cloudPath = m_profile->path() + "/cloud/kvstore.json";
        CloudKeyValueStore::setDefaultFilePath(m_cloudPath);
        // The same moment preset() counts its createdAt minutes from.
        Clock::setFixed(QDateTime(QDate(2024, 3, 4), QTime(8, 0)));
        MainQueue::setManual(true);
        m_container = StoreTest::open(m_profile->path() + "/Kelvandor.sqlite");
        QVERIFY(m_container);
        Haptics::shared().setRecording(true);
        // Clears anything recorded while setting up, so each test's first takeRecorded holds only
        // its own haptics.
        Haptics::shared().takeRecorded();
    }
    // Resets the recorder, queue, store, cloud path, profile and clock that init set, so the next
    // test starts from defaults.
    void cleanup() {
        Haptics::shared().setRecording(false);
        MainQueue::clear();
        MainQueue::setManual(false);
        m_container.reset();
        CloudKeyValueStore::setDefaultFilePath(QString());
        m_profile.reset();
        Clock::useSystem();
    }

    // Checks the built-in plans both directly and as the sheet's plain maps for the view.
    void defaultPlans() {
        const QList<KLPlan> &plans = KLPlan::defaultPlans();
        QStringList titles;
        QList<int> hours;
        QSet<QUuid> ids;
        for (const KLPlan &p : plans) {
            titles << p.title;
            hours << p.hours;
            ids.insert(p.id);
        }
        QCOMPARE(titles, (QStringList{"Circadian\nRhythm TRF", "16:8\nTRF", "18:6\nTRF", "20:4\nTRF",
                                      "24-Hour\nFast", "36-Hour\nFast"}));
        QCOMPARE(hours, (QList<int>{13, 16, 18, 20, 24, 36}));
        // Six distinct ids, none of them the null QUuid.
        QCOMPARE(ids.size(), 6);
        QVERIFY(!ids.contains(QUuid()));
        // Built once: the same plans, with the same ids, every time.
        QCOMPARE(KLPlan::defaultPlans().first().id, plans.first().id);

        FastPlansVM vm;
        const QVariantList list = vm.plans();
        QCOMPARE(list.size(), 6);
        const QVariantMap last = list.last().toMap();
        QCOMPARE(last.value("title").toString(), QStringLiteral("36-Hour\nFast"));
        QCOMPARE(last.value("hours").toInt(), 36);
        // The view gets each id as a string without braces.
        QCOMPARE(last.value("id").toString(), plans.last().id.toString(QUuid::WithoutBraces));
    }

    // A plan's hours become the goal, in the timer and in the cloud file, and close the sheet.
    void selectHours_data() {
        // Twelve rows: each of the six plan lengths with haptics on and off.
        QTest::addColumn<int>("hours");
        QTest::addColumn<bool>("haptics");
        for (int h : {13, 16, 18, 20, 24, 36}) {
            QTest::addRow("%d h, haptics on", h) << h << true;
            QTest::addRow("%d h, haptics off", h) << h << false;
        }
    }
    void selectHours() {
        QFETCH(int, hours);
        QFETCH(bool, haptics);
        m_profile->defaults()->setValue(Haptics::settingKey, haptics);
        auto timer = makeTimer();
        // Starts from a goal other than the one to be chosen, so the change is visible; e.g.
        // choosing 16 starts from 20.
        timer->setFastingHours(hours == 16 ? 20 : 16); // a different goal before
        auto plans = makePlans(timer.get());
        QSignalSpy closed(plans.get(), &FastPlansVM::isPresentedChanged);
        QVERIFY(plans->isPresented());

        plans->selectHours(hours);

        QCOMPARE(timer->fastingHours(), double(hours));
        // isPresentedChanged fires exactly once, for closing.
        QCOMPARE(closed.size(), 1);
        QVERIFY(!plans->isPresented());
        const QJsonValue stored = cloudFile().value("fastingHours");
        QVERIFY(stored.isDouble());
        QCOMPARE(stored.toDouble(), double(hours));
        // A fresh store instance reading the same file, as another device would.
        CloudKeyValueStore reader;
        QCOMPARE(reader.doubleForKey("fastingHours"), double(hours));
        // The success haptic comes only when the setting is on.
        QCOMPARE(Haptics::shared().takeRecorded(),
                 haptics ? QList<Haptics::Kind>{Haptics::SuccessNotification} : QList<Haptics::Kind>{});
    }

    // Hours no plan of the app has (a damaged or foreign preset) change nothing and keep the sheet.
    void selectHoursOutsideTheRange_data() {
        // Zero, a negative value and 169, all outside what the sheet accepts.
        QTest::addColumn<int>("hours");
        QTest::newRow("0") << 0;
        QTest::newRow("-5") << -5;
        QTest::newRow("169") << 169;
    }
    void selectHoursOutsideTheRange() {
        QFETCH(int, hours);
        auto timer = makeTimer();
        auto plans = makePlans(timer.get());
        // The warning is expected; without this QtTest would report it as an unexpected message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Ignored a plan outside"));
        plans->selectHours(hours);
        QCOMPARE(timer->fastingHours(), 16.0);
        QVERIFY(plans->isPresented());
        // Nothing was written, so the cloud file was never created.
        QVERIFY(!QFile::exists(m_cloudPath));
        QVERIFY(Haptics::shared().takeRecorded().isEmpty());
    }

    // Browsing: a preset's hours, cut to whole hours, are chosen like a plan's.
    void selectPresetWhileBrowsing() {
        auto timer = makeTimer();
        auto plans = makePlans(timer.get());
        KLFastPreset *p = preset(QStringLiteral("Long"), 18.9, 0);
        // 18.9 hours is cut to 18, not rounded to 19.
        plans->selectPreset(p);
        QCOMPARE(timer->fastingHours(), 18.0);
        QCOMPARE(CloudKeyValueStore().doubleForKey("fastingHours"), 18.0);
        QVERIFY(!plans->isPresented());
        QVERIFY(!plans->addPresetViewPresented());
        // Browsing doesn't keep the preset for the editor.
        QCOMPARE(plans->fastPreset(), nullptr);
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::SuccessNotification});
    }

    // Editing: a preset tile opens the editor on it; the goal stays. Plans still choose.
    void selectWhileEditing() {
        auto timer = makeTimer();
        auto plans = makePlans(timer.get());
        KLFastPreset *p = preset(QStringLiteral("Long"), 18, 0);
        plans->toggleEditing();
        QVERIFY(plans->isEditing());
        // Drops the LightImpact from toggleEditing, so the check below covers only selectPreset.
        Haptics::shared().takeRecorded();

        plans->selectPreset(p);
        QCOMPARE(plans->fastPreset(), p);
        QVERIFY(plans->addPresetViewPresented());
        QCOMPARE(timer->fastingHours(), 16.0);
        QVERIFY(plans->isPresented());
        QVERIFY(!QFile::exists(m_cloudPath));
        QVERIFY(Haptics::shared().takeRecorded().isEmpty());

        // Closing the editor also ends editing mode.
        plans->handleAddPresetDisappear();
        QVERIFY(!plans->isEditing());
        QVERIFY(!plans->addPresetViewPresented());

        // Back in editing mode, a built-in plan still sets the goal and closes the sheet.
        plans->toggleEditing();
        plans->selectHours(20);
        QCOMPARE(timer->fastingHours(), 20.0);
        QVERIFY(!plans->isPresented());
    }

    // The add button opens the editor for a new preset, also in editing mode; closing it ends editing.
    void addPreset() {
        // No timer: only the editor state is checked.
        auto plans = makePlans(nullptr);
        KLFastPreset *p = preset(QStringLiteral("Long"), 18, 0);
        plans->toggleEditing();
        plans->selectPreset(p);
        plans->setAddPresetViewPresented(false); // the editor was closed by its sheet
        // Created after selectPreset set p, so the single signal counted is addPreset clearing it
        // to nullptr.
        QSignalSpy presetChanged(plans.get(), &FastPlansVM::fastPresetChanged);

        plans->addPreset();
        QCOMPARE(plans->fastPreset(), nullptr);
        QCOMPARE(presetChanged.size(), 1);
        QVERIFY(plans->addPresetViewPresented());
        QVERIFY(plans->isEditing());
        plans->handleAddPresetDisappear();
        QVERIFY(!plans->isEditing());

        // From browsing mode it stays browsing.
        plans->addPreset();
        plans->handleAddPresetDisappear();
        QVERIFY(!plans->isEditing());
    }

    void toggleEditing_data() {
        QTest::addColumn<bool>("haptics");
        QTest::newRow("haptics on") << true;
        QTest::newRow("haptics off") << false;
    }
    void toggleEditing() {
        QFETCH(bool, haptics);
        m_profile->defaults()->setValue(Haptics::settingKey, haptics);
        auto plans = makePlans(nullptr);
        QSignalSpy changed(plans.get(), &FastPlansVM::isEditingChanged);
        QVERIFY(!plans->isEditing());
        QCOMPARE(plans->editButtonTitle(), QStringLiteral("Edit"));
        // Each toggle flips the flag, emits isEditingChanged and switches the button between Edit
        // and Done.
        plans->toggleEditing();
        QVERIFY(plans->isEditing());
        QCOMPARE(plans->editButtonTitle(), QStringLiteral("Done"));
        plans->toggleEditing();
        QVERIFY(!plans->isEditing());
        QCOMPARE(plans->editButtonTitle(), QStringLiteral("Edit"));
        QCOMPARE(changed.size(), 2);
        const QList<Haptics::Kind> light{Haptics::LightImpact, Haptics::LightImpact};
        // One LightImpact per toggle, two in all, only when haptics are on.
        QCOMPARE(Haptics::shared().takeRecorded(), haptics ? light : QList<Haptics::Kind>{});
    }

    // Cancel closes and changes nothing.
    void cancel() {
        auto timer = makeTimer();
        auto plans = makePlans(timer.get());
        plans->cancel();
        QVERIFY(!plans->isPresented());
        QCOMPARE(timer->fastingHours(), 16.0);
        QVERIFY(!QFile::exists(m_cloudPath));
        QVERIFY(Haptics::shared().takeRecorded().isEmpty());
    }

    // title is the name followed by a newline, with Untitled for an empty or missing name;
    // shownHours is the hours cut toward zero.
    void presetTexts_data() {
        QTest::addColumn<bool>("hasName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("shownHours");
        QTest::newRow("named") << true << "Keto" << 18.0 << "Keto\n" << 18;
        QTest::newRow("empty name") << true << "" << 20.0 << "Untitled\n" << 20;
        QTest::newRow("no name") << false << "" << 20.0 << "Untitled\n" << 20;
        // Blank names are kept as they are, not replaced by Untitled.
        QTest::newRow("spaces are a name") << true << "  " << 12.0 << "  \n" << 12;
        QTest::newRow("fraction cut") << true << "A" << 36.99 << "A\n" << 36;
        QTest::newRow("below one") << true << "A" << 0.7 << "A\n" << 0;
        QTest::newRow("negative cut toward zero") << true << "A" << -1.5 << "A\n" << -1;
        // NaN and values far beyond int's range both show as 0 hours.
        QTest::newRow("not a number") << true << "A" << std::nan("") << "A\n" << 0;
        QTest::newRow("huge") << true << "A" << 1e20 << "A\n" << 0;
    }
    void presetTexts() {
        QFETCH(bool, hasName);
        QFETCH(QString, name);
        QFETCH(double, hours);
        QFETCH(QString, title);
        QFETCH(int, shownHours);
        // hasName false stores no name at all, distinct from the empty string of the row before.
        KLFastPreset *p = preset(hasName ? std::optional<QString>(name) : std::nullopt, hours, 0);
        QCOMPARE(FastPlansVM::presetTitle(p), title);
        QCOMPARE(FastPlansVM::presetHours(p), shownHours);
    }

    // The presets follow the store in the order they were made; the editing button needs one.
    void presetsFollowTheStore() {
        auto plans = makePlans(nullptr);
        QSignalSpy has(plans.get(), &FastPlansVM::hasPresetsChanged);
        QVERIFY(!plans->hasPresets());
        QCOMPARE(plans->presets()->count(), 0);
        // Made in reverse order: late at 08:30, early at 08:10.
        KLFastPreset *late = preset(QStringLiteral("late"), 20, 30);
        KLFastPreset *early = preset(QStringLiteral("early"), 14, 10);
        // The presets list and hasPresets change only once the inserts are saved.
        QVERIFY(ctx()->save());
        QVERIFY(plans->hasPresets());
        // One change signal for both presets, since hasPresets went from false to true once.
        QCOMPARE(has.size(), 1);
        // Ordered by createdAt, so early (08:10) comes before late (08:30).
        QCOMPARE(plans->presets()->results<KLFastPreset>(), (QList<KLFastPreset *>{early, late}));
        ctx()->deleteObject(early);
        ctx()->deleteObject(late);
        QVERIFY(ctx()->save());
        QVERIFY(!plans->hasPresets());
        // Deleting both and saving turns hasPresets false again with one more signal.
        QCOMPARE(has.size(), 2);
    }

    // Another context (the sheet gets its own before it shows): the header follows its presets.
    void contextChangeUpdatesThePresets() {
        // Saved into the main store, so only ctx() has a preset; the second store stays empty.
        preset(QStringLiteral("stored"), 20, 0);
        QVERIFY(ctx()->save());
        auto empty = StoreTest::open(m_profile->path() + "/Empty.sqlite");
        QVERIFY(empty);
        FastPlansVM plans;
        plans.setContext(empty->viewContext());
        QVERIFY(!plans.hasPresets());
        QSignalSpy has(&plans, &FastPlansVM::hasPresetsChanged);
        QSignalSpy list(&plans, &FastPlansVM::contextChanged);
        plans.setContext(ctx());
        // Each switch emits contextChanged once, and hasPresetsChanged when the answer differs
        // between the stores.
        QCOMPARE(list.size(), 1);
        QCOMPARE(has.size(), 1);
        QVERIFY(plans.hasPresets());
        QCOMPARE(plans.presets()->count(), 1);
        plans.setContext(empty->viewContext());
        QCOMPARE(has.size(), 2);
        QVERIFY(!plans.hasPresets());
    }

    // The rows match columns of at least 100 wide with 16 between them: n columns need n*100 +
    // (n-1)*16, e.g. 358 fits 3 (332) but not 4 (448), and 800 fits 7 (796).
    void grid_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("tile");
        // The tile is the width left after the gaps, split evenly: (358 - 2*16) / 3.
        QTest::newRow("phone") << 358.0 << 3 << (358.0 - 32) / 3;
        QTest::newRow("exactly two") << 216.0 << 2 << 100.0;
        // 0.1 short of two columns, so one column takes the whole width.
        QTest::newRow("just below two") << 215.9 << 1 << 215.9;
        QTest::newRow("exactly one") << 100.0 << 1 << 100.0;
        // Below 100 there is still one column, as wide as the space given.
        QTest::newRow("narrower than a tile") << 60.0 << 1 << 60.0;
        QTest::newRow("wide") << 800.0 << 7 << (800.0 - 96) / 7;
        // A zero width before layout gives one column of zero width, not a division by zero.
        QTest::newRow("no width yet") << 0.0 << 1 << 0.0;
    }
    void grid() {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QFETCH(qreal, tile);
        QCOMPARE(FastPlansVM::columnCount(width), columns);
        QCOMPARE(FastPlansVM::tileWidth(width), tile);
    }
};

// Runs the tests without a GUI application, since only the view models are exercised.
QTEST_GUILESS_MAIN(TestFastPlans)
#include "tst_fastplans.moc"
