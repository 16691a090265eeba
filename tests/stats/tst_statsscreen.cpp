/*
 * Runs the statistics tab inside a real QML window and checks what it draws against records
 * created in a temporary store. Each test first creates its records, then calls show(), which
 * builds the window from the inline kWindow document and passes in the store's view context. It
 * then reads the screen by objectName through collect and findAll, and reads figures from the
 * page's view model through vm(). initTestCase sets up state that lasts for the whole run:
 * software rendering, a fresh home, shared defaults and theme, an en_US locale, and a clock fixed
 * at a Tuesday evening. init gives each test function its own store and key-value file, and
 * cleanup tears the window down before the engine and the container.
 */
#include "BarChartLayout.h"
#include "Clock.h"
#include "CloudKeyValueStore.h"
#include "FetchRequest.h"
#include "Fonts.h"
#include "Palette.h"
#include "Presenter.h"
#include "ProgressVM.h"
#include "Records.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"
#include "app/StoreTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

using ProgressStatsView::BarChartLayout;
using ProgressStatsView::ProgressVM;

namespace {
// The view is the NavigationView's initial item, named statsPage so that find() and vm() can reach
// it. storeContext starts as null and is set by createWithInitialProperties in show(), together
// with the height that replaces the 2400 default.
const char *kWindow = R"(
import QtQuick
import QtQuick.Window
import Kelvandor.App
import Kelvandor.Stats
Window {
    id: win
    property ManagedObjectContext storeContext: null
    width: 390; height: 2400; visible: true
    NavigationView {
        id: nav
        anchors.fill: parent
        initialItem: Component {
            ProgressStatsView { objectName: "statsPage"; context: win.storeContext }
        }
    }
    PresentationLayer { anchors.fill: parent; base: nav }
}
)";

// Walks the tree depth first, visiting each item before its children, so visit sees every item
// under the root, the root included.
void collect(QQuickItem *item, const std::function<void(QQuickItem *)> &visit) {
    // A null root, for example a window that failed to build, visits nothing.
    if (!item)
        return;
    visit(item);
    for (QQuickItem *child : item->childItems())
        collect(child, visit);
}

// Visible for real: the item and every ancestor.
bool shown(QQuickItem *item) {
    // A null item counts as not shown, so callers need no check of their own.
    return item && item->isVisible();
}
} // namespace

// The statistics tab on a window: its tiles, day grid, chart and history, from a temporary store.
class TestStatsScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The defaults and theme live for the whole run; initTestCase installs them as the shared
    // instances and cleanupTestCase uninstalls them.
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<PersistentContainer> m_container;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Counts the records made in the current test. Each record's createdAt is one minute after the
    // one before, so creation order is strict. init resets it to zero.
    int m_created = 0;

    ManagedObjectContext *ctx() const { return m_container->viewContext(); }
    // The clock is fixed in initTestCase, so today is 2026-12-15. For example, at(-1, 02:00) is
    // 2026-12-14 02:00 local time.
    static QDate today() { return Clock::now().date(); }
    static QDateTime at(int dayOffset, QTime time) { return QDateTime(today().addDays(dayOffset), time); }

    // In reading order on screen by their bottom edges (a list's rows are not kept in order among
    // its children; bars of a chart share their bottom).
    QList<QQuickItem *> findAll(const QString &name, bool visibleOnly = true) const {
        QList<QQuickItem *> all;
        collect(m_window->contentItem(), [&](QQuickItem *i) {
            if (i->objectName() == name && (!visibleOnly || shown(i)))
                all << i;
        });
        // Two bottoms within half a pixel count as one row and are ordered left to right. For
        // example, bars whose bottoms lie at 200.0 and 200.3 come out by x. The sort is stable, so
        // items that tie keep their tree order.
        std::stable_sort(all.begin(), all.end(), [](QQuickItem *a, QQuickItem *b) {
            const QPointF pa = a->mapToScene(QPointF(0, a->height())), pb = b->mapToScene(QPointF(0, b->height()));
            return pa.y() < pb.y() - 0.5 || (qAbs(pa.y() - pb.y()) <= 0.5 && pa.x() < pb.x());
        });
        return all;
    }
    // Unlike textsOf, this ignores visibility, so it also finds hidden items such as the chart
    // itself. It returns the first in screen order, or null.
    QQuickItem *find(const QString &name) const {
        const QList<QQuickItem *> all = findAll(name, false);
        return all.isEmpty() ? nullptr : all.first();
    }
    QStringList textsOf(const QString &name) const {
        QStringList list;
        for (QQuickItem *i : findAll(name))
            list << i->property("text").toString();
        return list;
    }
    // Returns null when the page is missing, so show() can check for a view model with QVERIFY.
    ProgressVM *vm() const {
        QQuickItem *page = find(QStringLiteral("statsPage"));
        return page ? page->property("viewModel").value<ProgressVM *>() : nullptr;
    }
    // Processes pending events, then waits briefly so that queued store notifications and binding
    // updates reach the screen before it is read.
    void settle() {
        QCoreApplication::processEvents();
        QTest::qWait(30);
    }
    // Builds the tab on the window (the appearance reads the store as it is now).
    void show(int height = 2400) {
        // Each show() makes a new engine and adds qrc:/ to its import paths, where the
        // Kelvandor.App and Kelvandor.Stats imports are resolved.
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath("qrc:/");
        QQmlComponent component(m_engine.get());
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/tst_statsscreen/Window.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Because storeContext and height are passed as initial properties, the page has its
        // context from the moment it is created, not after a later assignment.
        m_window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("storeContext"), QVariant::fromValue(ctx())}, {QStringLiteral("height"), height}})));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        settle();
        // The page must expose a viewModel, because later checks read figures from it.
        QVERIFY(vm());
    }
    // isActive follows from a missing end, so a record without an end is a running fast. A name is
    // set only when one is given, which leaves the untitled case available to historyRows.
    KLFastSession *fast(std::optional<QDateTime> start, std::optional<QDateTime> end, double goal,
                        const QString &name = QString()) {
        auto *f = ctx()->insert<KLFastSession>();
        f->setId(QUuid::createUuid());
        f->setStartedAt(start);
        f->setEndedAt(end);
        f->setHourGoal(goal);
        f->setIsActive(!end);
        if (!name.isEmpty())
            f->setName(name);
        f->setCreatedAt(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(60 * ++m_created));
        return f;
    }
    // The unit index is stored as given. weightTiles shows that 160 with unit 0 reads as 160.0 lb
    // and as 72.57 kg.
    KLWeight *weight(double value, qint16 unit) {
        auto *w = ctx()->insert<KLWeight>();
        w->setId(QUuid::createUuid());
        w->setWeight(value);
        w->setUnitTypeIndex(unit);
        w->setCreatedAt(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(60 * ++m_created));
        return w;
    }
    // Only visible cells are read, in screen order, so the last colour is the final square of the
    // grid, which the tests treat as today.
    QList<QColor> dayColors() const {
        QList<QColor> colors;
        for (QQuickItem *cell : findAll(QStringLiteral("dayCell")))
            colors << cell->property("color").value<QColor>();
        return colors;
    }

private slots:
    void initTestCase() {
        // The graphics API has to be chosen before the first window exists, which is why this
        // comes first in the run.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(m_home.isValid());
        TestSupport::useFreshHome(m_home);
        m_defaults = std::make_unique<UserDefaults>(m_home.path() + "/config/Kelvandor/Kelvandor.conf");
        UserDefaults::setStandard(m_defaults.get());
        Palette::setDark(false);
        m_theme = std::make_unique<ThemeManager>();
        ThemeManager::setShared(m_theme.get());
        // The locale fixes the label texts the tests compare, such as "Wed", "Nov 24" and "Last 7
        // days".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Every expected label derives from this time. The week shown is Wed 9 to Tue 15 December,
        // and the four weekly labels run from Nov 24 to Dec 15.
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(20, 0))); // a Tuesday
    }
    void init() {
        m_created = 0;
        // The key-value file is named after the test function, so a weight goal written in
        // weightTiles stays out of the other tests.
        CloudKeyValueStore::setDefaultFilePath(m_home.path() + "/" + QTest::currentTestFunction() + ".json");
        // The display unit goes back to 0 before each test, because weightTiles changes it.
        m_defaults->setValue(QString::fromLatin1(ProgressVM::weightUnitTypeKey), 0);
        m_container = StoreTest::open(m_home.path() + "/" + QTest::currentTestFunction() + ".sqlite");
        QVERIFY(m_container);
    }
    void cleanup() {
        // Anything the shared presenter still shows is cleared first. The window is then released
        // before the engine that created its objects, and both before the container whose context
        // the page holds.
        Presenter::shared()->dismissAll();
        m_window.reset();
        m_engine.reset();
        m_container.reset();
    }
    // Removes the shared registrations, whose objects die with this test object, and restores the
    // system clock.
    void cleanupTestCase() {
        CloudKeyValueStore::setDefaultFilePath(QString());
        UserDefaults::setStandard(nullptr);
        ThemeManager::setShared(nullptr);
        Clock::useSystem();
    }

    // An empty store: two tiles at 0, a week of background squares, "0h 0m" over a low chart of
    // seven labelled empty bars, and the message in the history.
    void emptyStore() {
        show();
        // A failed QVERIFY inside show() returns only from show(), so each caller checks the
        // failure itself before reading a screen that may not exist.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(textsOf("tileTitle"), (QStringList{"Total Fasts", "Current Streak"}));
        QCOMPARE(textsOf("tileValue"), (QStringList{"0", "0"}));
        QCOMPARE(textsOf("sectionTitle"), (QStringList{"Fasting Sessions", "Total Hours", "History"}));
        QCOMPARE(textsOf("rangeText"), (QStringList{"Last 7 days", "Last 7 days"}));
        const QList<QColor> colors = dayColors();
        QCOMPARE(colors.size(), 7);
        for (const QColor &c : colors)
            QCOMPARE(c, Palette::systemGroupedBackground());
        QCOMPARE(textsOf("totalHours"), QStringList{"0h 0m"});
        // With no hours at all the chart keeps its low 30-pixel frame, compared with 125 in
        // chartAndRanges.
        QCOMPARE(find("barChart")->height(), 30.0);
        // These are the seven days ending on the fixed Tuesday, oldest first.
        QCOMPARE(textsOf("barLabel"), (QStringList{"Wed", "Thu", "Fri", "Sat", "Sun", "Mon", "Tue"}));
        for (QQuickItem *bar : findAll("bar"))
            QCOMPARE(bar->opacity(), 0.0);
        QCOMPARE(textsOf("noSessions"), QStringList{"No fasting sessions"});
        QVERIFY(findAll("historyRow").isEmpty());
    }

    // Only a running fast: counted, not listed, no message; the chart stays low; today is gray until
    // the goal has been reached.
    void onlyRunningFast() {
        // The fast starts at 12:00 and the clock reads 20:00, so it is 8 hours into a 16-hour goal
        // and today's square stays gray.
        fast(at(0, QTime(12, 0)), std::nullopt, 16);
        show();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(textsOf("tileValue"), (QStringList{"1", "1"})); // today counts while a fast runs
        QVERIFY(findAll("historyRow").isEmpty());
        QVERIFY(findAll("noSessions").isEmpty());
        QCOMPARE(find("barChart")->height(), 30.0);
        QCOMPARE(dayColors().last(), Palette::systemGray());
    }

    // One weight: the two weight tiles after the streak, titled in the display unit and converted.
    void weightTiles_data() {
        QTest::addColumn<int>("displayUnit");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("values");
        // 160 lb is 72.57 kg, and the 150 lb goal is 68.04 kg: kilograms are shown to two decimals
        // and pounds to one.
        QTest::newRow("kilograms") << 1
                                   << QStringList{"Total Fasts", "Current Streak", "Current Weight (kg)",
                                                  "Weight Goal (kg)"}
                                   << QStringList{"0", "0", "72.57", "68.04"};
        QTest::newRow("pounds") << 0
                                << QStringList{"Total Fasts", "Current Streak", "Current Weight (lb)",
                                               "Weight Goal (lb)"}
                                << QStringList{"0", "0", "160.0", "150.0"};
    }
    void weightTiles() {
        QFETCH(int, displayUnit);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, values);
        m_defaults->setValue(QString::fromLatin1(ProgressVM::weightUnitTypeKey), displayUnit);
        {
            // A separate store instance writes the goal and synchronizes it to the per-test file
            // set in init, and the tab picks it up when it is built.
            CloudKeyValueStore other;
            other.setDouble(QStringLiteral("weightGoal"), 150);
            QVERIFY(other.synchronize());
        }
        weight(160, 0);
        show();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(textsOf("tileTitle"), titles);
        QCOMPARE(textsOf("tileValue"), values);
    }

    // History rows, newest first: name or "Untitled", the truncated goal, the status symbol and tint.
    void historyRows() {
        // 02:00 to 18:00 is exactly 16 hours against a goal of 16, which counts as met.
        fast(at(-3, QTime(2, 0)), at(-3, QTime(18, 0)), 16, QStringLiteral("Met"));
        // 15h 59m against 16 is a miss, shown with the cross symbol. With no name it lists as
        // "Untitled".
        fast(at(-2, QTime(2, 0)), at(-2, QTime(17, 59)), 16);
        // 17 hours against 16.5 is met, and its goal is shown truncated as "16 hour goal".
        fast(at(-1, QTime(0, 0)), at(-1, QTime(17, 0)), 16.5, QStringLiteral("Half"));
        // The running fast stays out of the history but adds to the count, which is why the first
        // tile reads 4.
        fast(at(0, QTime(12, 0)), std::nullopt, 16, QStringLiteral("Running"));
        show();
        if (QTest::currentTestFailed())
            return;
        // Half, Untitled and Met are in the reverse of the order they were made.
        QCOMPARE(textsOf("historyTitle"), (QStringList{"Half", "Untitled", "Met"}));
        QCOMPARE(textsOf("historyGoal"), (QStringList{"16 hour goal", "16 hour goal", "16 hour goal"}));
        QStringList symbols;
        for (QQuickItem *s : findAll("historySymbol"))
            symbols << s->property("name").toString();
        QCOMPARE(symbols,
                 (QStringList{"checkmark.circle.fill", "xmark.circle.fill", "checkmark.circle.fill"}));
        // A completed fast that missed its goal is tinted gray, while the active fast below, with
        // no end, takes the theme's primary colour.
        QCOMPARE(ProgressVM::historyTint(at(-2, QTime(2, 0)), at(-2, QTime(17, 59)), 16, false),
                 Palette::systemGray());
        QCOMPARE(ProgressVM::historyTint(at(0, QTime(12, 0)), QVariant(), 16, true), m_theme->primaryColor());
        QCOMPARE(textsOf("tileValue").first(), QStringLiteral("4"));
        QVERIFY(findAll("noSessions").isEmpty());
        // The tab opens at its top, the tiles in view, however tall the header grew.
        QQuickItem *list = find(QStringLiteral("progressList"));
        QVERIFY(list);
        // QTRY waits until the list settles. contentY equal to originY less topMargin is the
        // list's top position.
        QTRY_COMPARE(list->property("contentY").toReal(),
                     list->property("originY").toReal() - list->property("topMargin").toReal());
        QQuickItem *tiles = find(QStringLiteral("tilesSection"));
        QVERIFY(tiles);
        QVERIFY(tiles->mapToItem(list, QPointF(0, 0)).y() >= 0);
    }

    // In a phone-sized window, where the history runs past the bottom, the tab opens with its large
    // title and its tiles below the bar, not scrolled under it as the header fills in.
    void opensAtItsTopWhenTheHistoryRunsOn() {
        // Thirty finished fasts make the history longer than an 844-pixel window.
        for (int day = 1; day <= 30; ++day)
            fast(at(-day, QTime(2, 0)), at(-day, QTime(18, 30)), 16);
        show(844);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *list = find(QStringLiteral("progressList"));
        QQuickItem *tiles = find(QStringLiteral("tilesSection"));
        QVERIFY(list && tiles);
        const qreal inset = list->property("topMargin").toReal();
        QVERIFY(inset > 0);
        // The fixed wait gives a late layout of the header the chance to move the list before the
        // position is compared exactly.
        QTest::qWait(200);
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal() - inset);
        // Half a pixel of tolerance allows for rounding in the mapping.
        QVERIFY2(tiles->mapToItem(list, QPointF(0, 0)).y() >= inset - 0.5,
                 qPrintable(QString::number(tiles->mapToItem(list, QPointF(0, 0)).y())));
    }

    // The tiles and the history follow the store at once; ending the fast lists it at the top.
    void followsStoreChanges() {
        // This running fast is counted but not yet listed, which is checked just below.
        KLFastSession *running = fast(at(0, QTime(2, 0)), std::nullopt, 16, QStringLiteral("Today"));
        show();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(findAll("historyRow").isEmpty());
        // The record is inserted after show() and without a save, so the tab follows the context
        // itself.
        fast(at(-2, QTime(2, 0)), at(-2, QTime(19, 0)), 16, QStringLiteral("Older"));
        settle();
        QCOMPARE(textsOf("tileValue").first(), QStringLiteral("2"));
        QCOMPARE(textsOf("historyTitle"), QStringList{"Older"});
        running->setEndedAt(at(0, QTime(19, 0)));
        running->setIsActive(false);
        settle();
        // Older, which was made after Today, stays above it once Today is ended.
        QCOMPARE(textsOf("historyTitle"), (QStringList{"Older", "Today"}));
        // Deleting the record takes the count back to 1 and removes its row.
        ctx()->deleteObject(running);
        settle();
        QCOMPARE(textsOf("tileValue").first(), QStringLiteral("1"));
        QCOMPARE(textsOf("historyTitle"), QStringList{"Older"});
    }

    // A store of many records: the tab reads counts, the newest weight and the fasts' values without
    // making an object per record (only the history rows it builds have one), shows the figures the
    // records give, and its grid still follows a change at once.
    void manyRecordsMakeFewObjects() {
        const int count = 3000;
        for (int i = 0; i < count; ++i) {
            // The i-th fast ends 8i+21 hours before 20:00. i=0 ends at 23:00 yesterday and each
            // later one ends 8 hours earlier, so there are three a day and none today.
            const QDateTime end = Clock::now().addSecs(-3600 * (8 * qint64(i) + 21)); // yesterday and before
            // Three fasts a day; every other day all of them miss their goal.
            const bool met = (i / 3) % 2 == 0;
            // Lengths alternate between 16 and 17 hours, less one minute when i%3 is 0. For
            // example, i=0 runs 15h 59m against a goal of 15.5 and is met, while i=3 runs 16h 59m
            // against a goal of 18 and misses.
            fast(end.addSecs(-3600 * (16 + i % 2) + (i % 3 == 0 ? 60 : 0)), end, met ? 15.5 - (i % 2) : 18,
                 QStringLiteral("Fast %1").arg(i));
            weight(150 + i % 7, qint16(i % 2));
        }
        // Saving and reopening the store leaves the new context with nothing loaded, so objects()
        // measures only what the tab itself creates out of 6000 records.
        QVERIFY(ctx()->save());
        const QString path = m_container->storePath();
        m_container.reset();
        m_container = StoreTest::open(path);
        QVERIFY(m_container);
        show(844);
        if (QTest::currentTestFailed())
            return;
        const auto objects = [this] {
            return ctx()->findChildren<ManagedObject *>(Qt::FindDirectChildrenOnly).size();
        };
        QVERIFY2(objects() < 100, qPrintable(QString::number(objects())));
        QCOMPARE(textsOf("tileValue").first(), QString::number(count));
        // Four tiles appear because weights exist.
        QCOMPARE(textsOf("tileTitle").size(), 4);
        QVERIFY(!findAll("historyRow").isEmpty());
        // The newest record made, Fast 2999, heads the history.
        QCOMPARE(textsOf("historyTitle").first(), QStringLiteral("Fast %1").arg(count - 1));

        // The same figures as from every record made an object.
        ProgressVM *shown = vm();
        const int streak = shown->currentStreak();
        const double total = shown->totalFastingHours();
        QList<ProgressVM::DayStatus> days;
        for (int i = 0; i < shown->gridDayCount(); ++i)
            days << shown->dayStatusAt(i);
        // This path turns every fast into an object through the fetch's results, to give reference
        // figures for the tab's own reading.
        FetchRequest all(ctx(), QStringLiteral("KLFastSession"), false);
        ProgressVM fromObjects;
        fromObjects.update(all.results<KLFastSession>());
        QCOMPARE(streak, fromObjects.currentStreak());
        QCOMPARE(total, fromObjects.totalFastingHours());
        QVERIFY(total > 0);
        QList<ProgressVM::DayStatus> expectedDays;
        for (int i = 0; i < fromObjects.gridDayCount(); ++i)
            expectedDays << fromObjects.dayStatusAt(i);
        QCOMPARE(days, expectedDays);
        QVERIFY(days.contains(ProgressVM::DayStatus::Met) && days.contains(ProgressVM::DayStatus::Missed));

        // Today's square follows a fast that ends now and meets its goal.
        QCOMPARE(dayColors().last(), Palette::systemGroupedBackground());
        // Twenty hours ending a minute ago meets a 16-hour goal, which turns today primary.
        fast(Clock::now().addSecs(-20 * 3600), Clock::now().addSecs(-60), 16, QStringLiteral("Today"));
        settle();
        QCOMPARE(dayColors().last(), m_theme->primaryColor());
        QCOMPARE(textsOf("tileValue").first(), QString::number(count + 1));
    }

    // Chart: bars proportional to the tallest (which reaches the height less the label room), the
    // total of the window, and the monthly chart with one-letter months.
    void chartAndRanges() {
        // One hour yesterday and two hours today give the 3h total.
        fast(at(-1, QTime(2, 0)), at(-1, QTime(3, 0)), 16);
        fast(at(0, QTime(2, 0)), at(0, QTime(4, 0)), 16);
        show();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(textsOf("totalHours"), QStringList{"3h"});
        QCOMPARE(find("barChart")->height(), 125.0);
        QList<double> heights;
        for (QQuickItem *bar : findAll("bar", false))
            heights << bar->height();
        // The tallest bar, today's 7200 seconds, gets 125 less 28 of label room, which is 97, and
        // yesterday's hour gets half of that. Hidden zero bars are included because all bars share
        // one bottom and sort by x.
        QCOMPARE(heights, (QList<double>{0, 0, 0, 0, 0, 48.5, 97}));
        // The bars stand on one baseline with their labels on one line under it.
        QList<QQuickItem *> bars = findAll("bar", false);
        QList<QQuickItem *> labels = findAll("barLabel");
        QCOMPARE(labels.size(), 7);
        const auto bottom = [](QQuickItem *i) { return i->mapToScene(QPointF(0, i->height())).y(); };
        for (int i = 1; i < 7; ++i) {
            QCOMPARE(bottom(bars.at(i)), bottom(bars.at(0)));
            QCOMPARE(bottom(labels.at(i)), bottom(labels.at(0)));
        }
        // Range 2 gives twelve one-letter months.
        vm()->setHourChartRange(2);
        settle();
        const QStringList months = textsOf("barLabel");
        QCOMPARE(months.size(), 12);
        QCOMPARE(months.first(), QStringLiteral("J"));
        QCOMPARE(months.last(), QStringLiteral("D"));
        QCOMPARE(textsOf("rangeText").last(), QStringLiteral("Year to date"));
        vm()->setHourChartRange(1);
        settle();
        // Range 1 gives four labels seven days apart that end on the fixed today.
        QCOMPARE(textsOf("barLabel"), (QStringList{"Nov 24", "Dec 1", "Dec 8", "Dec 15"}));

        vm()->setGridRange(3);
        settle();
        const QList<QQuickItem *> cells = findAll("dayCell");
        // In a 390-wide window, 365 cells leave each one between 15 and 17 pixels wide.
        QCOMPARE(cells.size(), 365);
        QVERIFY(cells.first()->width() >= 15);
        QVERIFY(cells.first()->width() < 17);
        QCOMPARE(dayColors().last(), Palette::systemGray()); // today's 2 hours against 16
    }

    // The grid's picker: a tap opens the four options, choosing one sets the range and rebuilds the grid.
    void gridPicker() {
        show();
        if (QTest::currentTestFailed())
            return;
        // There are two pickers, the grid's and the chart's. The grid's comes first in screen
        // order.
        const QList<QQuickItem *> pickers = findAll("rangePicker");
        QCOMPARE(pickers.size(), 2);
        QQuickItem *picker = pickers.first();
        const QPointF centre = picker->mapToScene(QPointF(picker->width() / 2, picker->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
        QTest::qWait(300);
        QStringList options;
        QQuickItem *yearToDate = nullptr;
        // Menu items are found by class name, and only those currently shown are counted.
        collect(m_window->contentItem(), [&](QQuickItem *i) {
            if (!i->inherits("QQuickMenuItem") || !shown(i))
                return;
            options << i->property("text").toString();
            // The menu keeps the platform's text, not the app's rounded default.
            QCOMPARE(i->property("font").value<QFont>().family(), Fonts::system().family());
            if (options.last() == QLatin1String("Year to date"))
                yearToDate = i;
        });
        // A failed QCOMPARE inside the lambda returns only from the lambda, so the failure is
        // checked here.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(options, (QStringList{"Last 7 days", "Last 28 days", "Last 90 days", "Year to date"}));
        QVERIFY(yearToDate);
        const QPointF at = yearToDate->mapToScene(QPointF(yearToDate->width() / 2, yearToDate->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at.toPoint());
        QTest::qWait(300);
        QCOMPARE(vm()->gridRange(), 3);
        // Choosing a grid range leaves the chart's range at 0, as the rangeText order of grid then
        // chart confirms.
        QCOMPARE(vm()->hourChartRange(), 0);
        QCOMPARE(findAll("dayCell").size(), 365);
        QCOMPARE(textsOf("rangeText"), (QStringList{"Year to date", "Last 7 days"}));
    }

    // A tapped row pushes its fast's detail (the completion screen in its detail mode) onto the tab's
    // navigation stack; the back button and Escape both return without saving.
    void rowOpensDetail() {
        KLFastSession *older = fast(at(-2, QTime(2, 0)), at(-2, QTime(19, 0)), 16, QStringLiteral("Older"));
        fast(at(-1, QTime(2, 0)), at(-1, QTime(19, 0)), 16, QStringLiteral("Newer"));
        QVERIFY(ctx()->save());
        show();
        if (QTest::currentTestFailed())
            return;
        // Climbs from the page to the first ancestor that has a currentPage property, which is the
        // navigation view whose depth the test watches.
        QObject *nav = m_window->findChild<QObject *>(QStringLiteral("statsPage"))->parent();
        while (nav && !nav->property("currentPage").isValid())
            nav = nav->parent();
        QVERIFY(nav);
        const auto open = [&] {
            const QList<QQuickItem *> rows = findAll("historyRow");
            QCOMPARE(rows.size(), 2);
            // The page slides back after each pop, so the row's position is polled before
            // clicking. rows.last() is Older, the row made first.
            QTRY_VERIFY(rows.last()->mapToScene(QPointF()).x() >= 0); // the page is back in place
            const QPointF centre =
                rows.last()->mapToScene(QPointF(rows.last()->width() / 2, rows.last()->height() / 2));
            QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
            QTRY_COMPARE(nav->property("depth").toInt(), 2);
            QTest::qWait(400); // the push transition
        };
        open();
        QCOMPARE(vm()->selectedSession(), older);
        QCOMPARE(Presenter::shared()->count(), 0); // a page, not a sheet
        auto *page = qobject_cast<QQuickItem *>(nav->property("currentPage").value<QObject *>());
        QVERIFY(page);
        QCOMPARE(page->property("session").value<QObject *>(), older);
        QCOMPARE(page->property("isCompletionModal").toBool(), false);
        QCOMPARE(page->property("title").toString(), QStringLiteral("Older"));

        // An edit, then back: nothing saved.
        page->property("completed").value<QObject *>()->setProperty("notes", QStringLiteral("typed"));
        QQuickItem *back = nullptr;
        // The loop keeps the last visible back button in screen order.
        for (QQuickItem *b : findAll("backButton"))
            back = b;
        QVERIFY(back);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
        QTRY_COMPARE(nav->property("depth").toInt(), 1);
        QVERIFY(!older->notes());

        open();
        page = qobject_cast<QQuickItem *>(nav->property("currentPage").value<QObject *>());
        // The detail page takes the focus so that the Escape key reaches it.
        page->forceActiveFocus();
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_COMPARE(nav->property("depth").toInt(), 1);
    }

    // The range menu from the keyboard: Escape, or choosing an option, gives the focus back to the
    // picker it was opened from.
    void rangeMenuGivesTheFocusBack() {
        show();
        if (QTest::currentTestFailed())
            return;
        // The window has to be active before keyboard events will reach its focus item.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QQuickItem *picker = findAll("rangePicker").first();
        QQuickItem *control = TestSupport::findItem(picker, QStringLiteral("rangeControl"));
        QVERIFY(control);
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTest::qWait(300);
        QVERIFY(m_window->activeFocusItem() != control); // the menu has it
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTest::qWait(300);
        QCOMPARE(m_window->activeFocusItem(), control);

        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTest::qWait(300);
        // Two Downs and then Return pick some option other than the first; only that gridRange is
        // no longer 0 is checked.
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::qWait(300);
        QVERIFY(vm()->gridRange() != 0); // an option was chosen
        QQuickItem *focused = m_window->activeFocusItem();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), QStringLiteral("rangeControl"));
        QCOMPARE(focused, TestSupport::findItem(findAll("rangePicker").first(), QStringLiteral("rangeControl")));
    }

    // Back from a fast's detail the list stands where it stood and the opened row has the focus,
    // whether the row was opened from the keyboard or with the mouse.
    void backFromDetailKeepsTheListAndFocusesTheRow_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("keyboard") << true;
        QTest::newRow("mouse") << false;
    }
    void backFromDetailKeepsTheListAndFocusesTheRow() {
        QFETCH(bool, keyboard);
        for (int day = 1; day <= 30; ++day)
            fast(at(-day, QTime(2, 0)), at(-day, QTime(18, 30)), 16, QStringLiteral("Fast %1").arg(day));
        QVERIFY(ctx()->save());
        show(844);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *list = find(QStringLiteral("progressList"));
        QObject *nav = m_window->findChild<QObject *>(QStringLiteral("statsPage"))->parent();
        while (nav && !nav->property("currentPage").isValid())
            nav = nav->parent();
        QVERIFY(list && nav);
        QTest::qWait(200);
        // Down the list, as far as a row near the twentieth.
        if (keyboard) {
            // The keyboard path scrolls by setting contentY directly and focuses the control of a
            // middle row.
            list->setProperty("contentY", 1200.0);
            QTest::qWait(100);
            const QList<QQuickItem *> rows = findAll("historyRow");
            QVERIFY(rows.size() > 3);
            QQuickItem *control = TestSupport::findItem(rows.at(rows.size() / 2), QStringLiteral("rowControl"));
            QVERIFY(control);
            control->forceActiveFocus(Qt::TabFocusReason);
        } else {
            // The mouse path drags 600 pixels upward in 25-pixel steps and then waits for the list
            // to stop moving.
            const QPoint from(195, 700);
            QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
            for (int y = 700; y >= 100; y -= 25)
                QTest::mouseMove(m_window.get(), QPoint(195, y));
            QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(195, 100));
            QTRY_VERIFY(!list->property("moving").toBool());
        }
        QTest::qWait(100);
        const QList<QQuickItem *> rows = findAll("historyRow");
        QQuickItem *opened = rows.at(rows.size() / 2);
        QQuickItem *control = TestSupport::findItem(opened, QStringLiteral("rowControl"));
        const QString name = opened->property("accessibleName").toString();
        QVERIFY(!name.isEmpty());
        const QPointF centre = opened->mapToScene(QPointF(opened->width() / 2, opened->height() / 2));
        // The centre of the row must lie inside the window, clear of the top, so that the click
        // lands on it.
        QVERIFY(centre.y() > 100 && centre.y() < 790);
        const qreal contentY = list->property("contentY").toReal();
        // The list must already be scrolled, so that keeping its position means something.
        QVERIFY(contentY > 300);
        if (keyboard)
            QTest::keyClick(m_window.get(), Qt::Key_Return);
        else
            QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(nav->property("depth").toInt(), 2);
        QTest::qWait(400);
        auto *page = qobject_cast<QQuickItem *>(nav->property("currentPage").value<QObject *>());
        page->forceActiveFocus();
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_COMPARE(nav->property("depth").toInt(), 1);
        QTest::qWait(300);
        // The position is compared exactly, with no tolerance.
        QCOMPARE(list->property("contentY").toReal(), contentY);
        QQuickItem *focused = m_window->activeFocusItem();
        QVERIFY(focused);
        QCOMPARE(focused, control);
        QCOMPARE(focused->property("accessibleName").toString(), name);
    }

    // The chart's measures on their own.
    void barMeasures_data() {
        QTest::addColumn<QList<double>>("data");
        QTest::addColumn<double>("height");
        QTest::addColumn<QList<double>>("expected");
        // 7200 is the maximum and gets 125 less 28, which is 97, and 3600 gets half, 48.5.
        QTest::newRow("two") << QList<double>{3600, 7200} << 125.0 << QList<double>{48.5, 97};
        // When every value is zero, every bar is 0.
        QTest::newRow("all zero") << QList<double>{0, 0, 0} << 125.0 << QList<double>{0, 0, 0};
        // A 30-pixel frame leaves 2 pixels, so the maximum 2 gets 2 and 1 gets 1.
        QTest::newRow("low frame") << QList<double>{1, 2} << 30.0 << QList<double>{1, 2};
    }
    void barMeasures() {
        QFETCH(QList<double>, data);
        QFETCH(double, height);
        QFETCH(QList<double>, expected);
        QList<double> heights;
        for (double v : data)
            heights << BarChartLayout::barHeight(v, data, height, 28);
        QCOMPARE(heights, expected);
        // The width is the total divided by the count less the gap. For example, two bars give
        // 358/2 - 6 = 173.
        QCOMPARE(BarChartLayout::barWidth(358, int(data.size()), 6), 358.0 / data.size() - 6);
        // No bars give a width of 0, and an empty label list gives an empty label.
        QCOMPARE(BarChartLayout::barWidth(358, 0, 6), 0.0);
        QCOMPARE(BarChartLayout::labelAt(QVariantList{}, 0, 0), QString());
    }
};

QTEST_MAIN(TestStatsScreen)
#include "tst_statsscreen.moc"
