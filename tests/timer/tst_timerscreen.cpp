/*
 * Loads the timer view and a presentation layer into a software-rendered window built from inline
 * QML, then drives it with mouse clicks, focus changes and the fixed clock to check which rows are
 * visible, what the labels read and which sheets open. initTestCase installs the shared defaults,
 * theme, fixed clock and haptic recording once for the whole case. init builds a fresh engine and
 * window for each test, and cleanup dismisses every sheet before tearing them down, so presented
 * entries don't outlive the window they sit in. The helpers find items by object name anywhere in
 * the window, and vm() reaches the view model through the root's page alias and the page's
 * viewModel property. Haptics are drained with takeRecorded, so each test compares only the
 * feedback its own taps fired.
 */
#include "Application.h"
#include "Clock.h"
#include "Haptics.h"
#include "HeaderDates.h"
#include "Palette.h"
#include "Presenter.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "TimerVM.h"
#include "UserDefaults.h"

#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The timer screen in a window: which rows show in each state, and what the taps do.
class TestTimerScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Installed as the standard defaults in initTestCase; cleanupTestCase clears that standard
    // pointer before this object, and with it the store, is destroyed.
    std::unique_ptr<UserDefaults> m_defaults;
    // Shared theme whose primaryColor is the expected colour of the idle Start button and of an
    // exceeded dial time.
    std::unique_ptr<ThemeManager> m_theme;
    // Recreated in init for each test and reset after the window in cleanup, since the window's
    // items come from this engine's components.
    std::unique_ptr<QQmlEngine> m_engine;
    // Root window created from the inline component; holds the timer page and the presentation
    // layer over it.
    std::unique_ptr<QQuickWindow> m_window;

    // Searches the whole window tree by objectName and yields null when no item has that name.
    QQuickItem *item(const QString &name) const { return m_window->findChild<QQuickItem *>(name); }
    // Goes from the root's page alias to the TimerView, then to its viewModel property, cast to
    // the view model type.
    TimerView::TimerVM *vm() const {
        return m_window->property("page")
            .value<QObject *>()
            ->property("viewModel")
            .value<TimerView::TimerVM *>();
    }
    // A missing item gives "?", so a wrong object name fails the comparison with a readable value
    // instead of dereferencing null.
    QString text(const QString &name) const {
        return item(name) ? item(name)->property("text").toString() : "?";
    }
    // False for a missing item as well as for a hidden one, so the negative checks also hold when
    // a row isn't created at all.
    bool shown(const QString &name) const { return item(name) && item(name)->isVisible(); }
    // On a null target QVERIFY returns from this void helper, so no click happens and the test is
    // already marked failed.
    void click(QQuickItem *target) {
        QVERIFY(target);
        QTest::qWait(50); // let the list lay itself out
        // Clicks the centre in scene coordinates, so the press reaches whatever item is topmost at
        // that point, as a real tap would.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // A fixed short wait for bindings to follow a view model change; it waits on no condition.
    void settle() { QTest::qWait(30); }

private slots:
    void initTestCase() {
        // Software rendering lets the window be exposed and laid out without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(m_home.isValid());
        // The temporary directory becomes the home before any settings object is made.
        TestSupport::useFreshHome(m_home);
        m_defaults = std::make_unique<UserDefaults>(m_home.path() + "/config/Kelvandor/Kelvandor.conf");
        UserDefaults::setStandard(m_defaults.get());
        // Haptics switched on in the settings, so the flags test can expect the light impacts of
        // the capsule and customize taps.
        m_defaults->setValue(Haptics::settingKey, true);
        // Light palette, so the colour checks compare against the light values.
        Palette::setDark(false);
        m_theme = std::make_unique<ThemeManager>();
        ThemeManager::setShared(m_theme.get());
        // Fixed clock: the header weekday and date in idle are read from this moment, and it moves
        // only through Clock::advance.
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
        // Fired haptics are recorded so tests can read them with takeRecorded.
        Haptics::shared().setRecording(true);
    }

    void init() {
        m_engine = std::make_unique<QQmlEngine>();
        // QML modules are resolved from the resources.
        m_engine->addImportPath("qrc:/");
        QQmlComponent component(m_engine.get());
        // The page alias is what vm() reads; the PresentationLayer over the page, with the page as
        // its base, is where the Presenter shows the sheets the tests inspect.
        component.setData("import QtQuick\n"
                          "import Kelvandor.App\n"
                          "import Kelvandor.Timer\n"
                          "Window {\n"
                          "  width: 390; height: 844; visible: true\n"
                          "  property alias page: page\n"
                          "  TimerView { id: page; anchors.fill: parent }\n"
                          "  PresentationLayer { anchors.fill: parent; base: page }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_timerscreen/Root.qml")));
        // create() returns a QObject; the cast gives null if the root isn't a window, and the next
        // check prints the component's errors.
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Registers the window with the shared application and reports the application active, as
        // a launched app would be.
        Application::shared().trackWindow(m_window.get());
        Application::shared().applicationStateDidChange(Qt::ApplicationActive);
        // Drops haptics fired while the page came up, so each test's recording starts empty.
        Haptics::shared().takeRecorded();
    }
    void cleanup() {
        // Dismissing every sheet first writes the presented flags back while the view model still
        // exists, then the window and engine go in that order.
        Presenter::shared()->dismissAll();
        Application::shared().trackWindow(nullptr);
        m_window.reset();
        m_engine.reset();
    }
    void cleanupTestCase() {
        // Restores the real clock and unhooks the defaults so nothing after the case reads the
        // store this object owns.
        Clock::useSystem();
        UserDefaults::setStandard(nullptr);
    }

    // No fast: the setting rows, no mood row, the idle dial and the Start button.
    void idle() {
        // A fresh window has no running fast: the setting rows show, the fasting rows and the mood
        // row are hidden.
        QVERIFY(vm());
        QVERIFY(!vm()->isFasting());
        QVERIFY(shown("changeFastRow"));
        QVERIFY(shown("editRemindersRow"));
        QVERIFY(!shown("startRow"));
        QVERIFY(!shown("goalRow"));
        QVERIFY(!shown("moodRow"));
        QVERIFY(shown("weightRow"));
        // The header weekday and date come from the fixed clock set in initTestCase.
        QCOMPARE(text("dialCaption"), QStringLiteral("Time Since Last Fast"));
        QCOMPARE(text("headerWeekday"), QStringLiteral("Tuesday"));
        QCOMPARE(text("headerDate"), QStringLiteral("December 15, 2026"));
        // The default goal is 16 hours, named 16:8, and the button label carries its length.
        QCOMPARE(text("fastNameCapsule"), QStringLiteral("16:8"));
        QCOMPARE(text("fastButtonLabel"), QStringLiteral("Start 16h Fast"));
        // Colours compare as rgba values, so the checks don't depend on how each colour was
        // specified.
        QCOMPARE(item("fastButton")->property("color").value<QColor>().rgba(),
                 QColor(m_theme->primaryColor()).rgba());
        // Nothing elapsed, so the dial's progress ring is empty.
        QCOMPARE(item("dialProgress")->property("fraction").toReal(), 0.0);
    }

    // The keyboard focus ring shows only around the control that has the focus, and a control below
    // the fold scrolls into sight when it takes the focus.
    void focusRingFollowsTheFocus() {
        // A 420-point-high window puts the weight row below the fold, so focusing it has to scroll
        // the list.
        m_window->resize(390, 420);
        QTest::qWait(50); // let the list lay itself out
        // Looks for a descendant whose QML type name begins with FocusRing; null means the control
        // has no ring right now, which is how an absent ring is checked.
        const auto ringOf = [](QQuickItem *control) -> QQuickItem * {
            for (QQuickItem *child : control->findChildren<QQuickItem *>())
                if (QByteArray(child->metaObject()->className()).startsWith("FocusRing"))
                    return child;
            return nullptr;
        };
        QQuickItem *weight = item("weightRow")->findChild<QQuickItem *>(QStringLiteral("rowControl"));
        QQuickItem *change = item("changeFastRow")->findChild<QQuickItem *>(QStringLiteral("rowControl"));
        QVERIFY(weight && change);
        QVERIFY(!ringOf(weight));
        // The list: the flickable around the sections' column.
        QQuickItem *list = item("dialSection")->parentItem()->parentItem()->parentItem();
        QVERIFY(list && list->inherits("QQuickFlickable"));
        const auto contentY = [list] { return list->property("contentY").toReal(); };
        // Scroll offset before any focus, to prove the list moved.
        const qreal top = contentY();

        // Tab as the focus reason, as keyboard navigation would give it.
        weight->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ringOf(weight) && ringOf(weight)->isVisible());
        QVERIFY(!ringOf(change));
        // The row lies below the window's 420 points at first: the list has moved it into sight.
        const QRectF ring = ringOf(weight)->mapRectToScene(ringOf(weight)->boundingRect());
        // Half a point of slack for the rounding of the scrolled position.
        QVERIFY2(ring.bottom() <= list->height() + 0.5, qPrintable(QString::number(ring.bottom())));
        QVERIFY(contentY() > top);

        change->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ringOf(change) && ringOf(change)->isVisible());
        // QTRY because the old ring may go away a moment after the focus moves.
        QTRY_VERIFY(!ringOf(weight));
    }

    // The rows, the header and the capsule set their flags; the flags that have a sheet open it, as
    // a full sheet or a bottom sheet.
    void flags_data() {
        // Each row gives the item to tap, the view model flag the tap sets, the expected haptic,
        // the sheet's file name and its presentation style; only the capsule and the customize
        // button give a light impact.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("haptic"); // -1 none
        QTest::addColumn<QString>("sheet"); // the content file
        QTest::addColumn<int>("style");
        QTest::newRow("change fast") << "changeFastRow"
                                     << "editFastGoalViewPresented" << -1 << "FastPlansView.qml" << int(Presenter::Sheet);
        QTest::newRow("reminders") << "editRemindersRow"
                                   << "editReminderViewPresented" << -1 << "RemindersView.qml" << int(Presenter::Sheet);
        QTest::newRow("weight") << "weightRow"
                                << "logWeightViewPresented" << -1 << "LogWeightView.qml" << int(Presenter::BottomSheet);
        QTest::newRow("capsule") << "fastNameCapsule"
                                 << "editFastGoalViewPresented" << int(Haptics::LightImpact) << "FastPlansView.qml"
                                 << int(Presenter::Sheet);
        QTest::newRow("customize") << "customizeButton"
                                   << "timerCustomizationViewPresented" << int(Haptics::LightImpact)
                                   << "TimerCustomizationView.qml" << int(Presenter::Sheet);
    }
    void flags() {
        QFETCH(QString, target);
        QFETCH(QString, flag);
        QFETCH(int, haptic);
        QFETCH(QString, sheet);
        QFETCH(int, style);
        // The flag is read by name through the meta-object; false before the tap shows the click
        // is what sets it.
        QVERIFY(!vm()->property(flag.toLatin1()).toBool());
        click(item(target));
        QVERIFY(vm()->property(flag.toLatin1()).toBool());
        // The presenter's top entry is the sheet the flag opened.
        const Presenter::Entry *top = Presenter::shared()->top();
        QVERIFY(top);
        QCOMPARE(top->url.fileName(), sheet);
        QCOMPARE(int(top->style), style);
        QVERIFY(top->content);
        // closing it writes the flag back
        Presenter::shared()->dismiss(top->id);
        QVERIFY(!vm()->property(flag.toLatin1()).toBool());
        // takeRecorded empties the recording, so only this tap's haptics are compared: none for
        // the rows, one light impact for the capsule and customize button.
        const QList<Haptics::Kind> fired = Haptics::shared().takeRecorded();
        if (haptic < 0)
            QVERIFY(fired.isEmpty());
        else
            QCOMPARE(fired, QList<Haptics::Kind>{Haptics::Kind(haptic)});
    }

    // A new goal chosen in the plans sheet re-times a running fast when the sheet goes away (by a
    // choice or by Cancel); without a fast only the name changes.
    void plansDismissalRetimesTheRunningFast() {
        // Without a fast: opening the plans sheet, choosing 20 hours and closing it only renames
        // the goal, and no end time appears.
        vm()->setEditFastGoalViewPresented(true);
        QVERIFY(Presenter::shared()->top());
        vm()->setFastingHours(20);
        Presenter::shared()->dismissAll();
        // QTRY because the rename arrives after the dismissal, not within it.
        QTRY_COMPARE(vm()->selectedFastName(), QStringLiteral("20:4"));
        QVERIFY(!vm()->isFasting());
        QVERIFY(!vm()->fastEndTime());

        // A 20-hour fast from the button: its end is 20 × 3600 = 72000 seconds after the start.
        click(item("fastButton"));
        QTRY_VERIFY(vm()->activeSession());
        const QDateTime start = *vm()->fastStartTime();
        QCOMPARE(*vm()->fastEndTime(), start.addSecs(20 * 3600));
        vm()->setEditFastGoalViewPresented(true);
        QVERIFY(Presenter::shared()->top());
        // Choosing 13 hours while the sheet is still open.
        vm()->setFastingHours(13);
        // still open: nothing re-timed yet
        QTest::qWait(30);
        QCOMPARE(*vm()->fastEndTime(), start.addSecs(20 * 3600));
        Presenter::shared()->dismissAll();
        QVERIFY(!vm()->editFastGoalViewPresented());
        // After the dismissal the end moves to start + 13 × 3600 = 46800 seconds, the start stays
        // and the record's goal follows.
        QTRY_COMPARE(*vm()->fastEndTime(), start.addSecs(13 * 3600));
        QCOMPARE(*vm()->fastStartTime(), start);
        QTRY_COMPARE(vm()->activeSession()->hourGoal(), 13.0);
        click(item("fastButton"));
        QTRY_VERIFY(!vm()->isFasting());
        // A fixed wait after ending the fast, before cleanup dismisses everything.
        QTest::qWait(350);
    }

    // Start, follow to the goal, end: the rows switch both ways.
    void startAndEnd() {
        // The Start tap gives exactly one soft impact.
        click(item("fastButton"));
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::SoftImpact});
        QTRY_VERIFY(vm()->isFasting());
        QTRY_VERIFY(shown("startRow"));
        QVERIFY(shown("goalRow"));
        QVERIFY(shown("moodRow"));
        QVERIFY(shown("weightRow"));
        QVERIFY(!shown("changeFastRow"));
        QVERIFY(!shown("editRemindersRow"));
        QCOMPARE(text("fastButtonLabel"), QStringLiteral("End Fast"));
        // While fasting the button takes the grouped background colour instead of the theme
        // colour.
        QCOMPARE(item("fastButton")->property("color").value<QColor>().rgba(),
                 QColor(Palette::secondarySystemGroupedBackground()).rgba());
        // updateProgress is called by hand with the fixed clock; settle lets the captions rebind.
        vm()->updateProgress();
        settle();
        QCOMPARE(text("dialCaption"), QStringLiteral("Remaining (100%)"));

        // Eight of the default sixteen hours: half the goal is left, 8:00:00 and 50%.
        Clock::advance(8 * 3600 * 1000);
        vm()->updateProgress();
        settle();
        QCOMPARE(text("dialCaption"), QStringLiteral("Remaining (50%)"));
        QCOMPARE(text("dialTime"), QStringLiteral("8:00:00"));

        // Eight more hours plus a minute puts the clock one minute past the goal: the caption
        // stays at 0% and the time turns the theme colour.
        Clock::advance(8 * 3600 * 1000 + 60 * 1000);
        vm()->updateProgress();
        settle();
        QVERIFY(vm()->exceededTime());
        QCOMPARE(text("dialCaption"), QStringLiteral("Remaining (0%)"));
        QCOMPARE(item("dialTime")->property("color").value<QColor>().rgba(),
                 QColor(m_theme->primaryColor()).rgba());
        QCOMPARE(item("fastButton")->property("color").value<QColor>().rgba(),
                 QColor(m_theme->primaryColor()).rgba());
        // The view model's progress is past 1 here (57660 / 57600 seconds), while the ring's
        // fraction reads exactly 1.
        QTRY_COMPARE(item("dialProgress")->property("fraction").toReal(), 1.0);

        // The mood and Start rows open their bottom sheets.
        click(item("moodRow"));
        QVERIFY(vm()->editMoodViewPresented());
        QVERIFY(Presenter::shared()->top());
        QCOMPARE(Presenter::shared()->top()->url.fileName(), QStringLiteral("FeelingView.qml"));
        QCOMPARE(Presenter::shared()->top()->style, Presenter::BottomSheet);
        Presenter::shared()->dismissAll();
        QVERIFY(!vm()->editMoodViewPresented());
        // A fixed wait so the closing sheet is out of the way of the row the next click aims at.
        QTest::qWait(350);
        click(item("startRow"));
        QVERIFY(vm()->editStartTimeViewPresented());
        QVERIFY(Presenter::shared()->top());
        QCOMPARE(Presenter::shared()->top()->url.fileName(), QStringLiteral("EditTimeView.qml"));
        QCOMPARE(Presenter::shared()->top()->style, Presenter::BottomSheet);
        Presenter::shared()->dismissAll();
        QVERIFY(!vm()->editStartTimeViewPresented());
        QTest::qWait(350);

        // Ending the fast brings the setting rows back and the caption returns to time since the
        // last fast.
        click(item("fastButton"));
        QTRY_VERIFY(!vm()->isFasting());
        QTRY_VERIFY(shown("changeFastRow"));
        QVERIFY(!shown("moodRow"));
        QVERIFY(!shown("startRow"));
        QCOMPARE(text("dialCaption"), QStringLiteral("Time Since Last Fast"));

        // Past its goal, the ended fast opens the completion screen on the ended record; closing it
        // lets the record go.
        QTRY_VERIFY(vm()->fastCompletedViewPresented());
        const Presenter::Entry *top = Presenter::shared()->top();
        QVERIFY(top);
        QCOMPARE(top->url.fileName(), QStringLiteral("CompletedView.qml"));
        QCOMPARE(top->style, Presenter::Sheet);
        QVERIFY(top->content);
        // The completion content is opened as the modal that follows an ended fast.
        QCOMPARE(top->content->property("isCompletionModal").toBool(), true);
        QVERIFY(vm()->activeSession());
        Presenter::shared()->dismissAll();
        QVERIFY(!vm()->fastCompletedViewPresented());
        QTRY_VERIFY(!vm()->activeSession());
    }

    // The time rows' "Today" and "Tomorrow" follow the day when the date texts wake up past midnight.
    void timeRowsFollowTheDay() {
        // Eight in the morning, so the 16-hour goal ends at midnight of the next day.
        Clock::setFixed(QDateTime(QDate(2026, 12, 20), QTime(8, 0)));
        vm()->setFastingHours(16);
        click(item("fastButton"));
        QTRY_VERIFY(vm()->isFasting());
        QTRY_VERIFY(shown("startRow"));
        // Text of the first descendant that declares a time property, or "?" when none does, so a
        // changed row shows in the failure.
        const auto rowTime = [this](const QString &row) {
            for (QQuickItem *child : item(row)->findChildren<QQuickItem *>())
                if (child->metaObject()->indexOfProperty("time") >= 0)
                    return child->property("time").toString();
            return QStringLiteral("?");
        };
        QCOMPARE(rowTime("startRow"), QStringLiteral("Today, 8:00\u202FAM"));
        QCOMPARE(rowTime("goalRow"), QStringLiteral("Tomorrow, 12:00\u202FAM"));
        // 17 hours later the clock is past midnight: the start now lies yesterday and the goal
        // today.
        Clock::advance(17 * 3600 * 1000);
        // The refresh is called by hand because the clock is fixed and no real midnight passes.
        for (HeaderDates *dates : m_window->findChildren<HeaderDates *>())
            dates->refresh(); // as its wake-up after midnight does
        QCOMPARE(rowTime("startRow"), QStringLiteral("Yesterday, 8:00\u202FAM"));
        QCOMPARE(rowTime("goalRow"), QStringLiteral("Today, 12:00\u202FAM"));
        click(item("fastButton"));
        QTRY_VERIFY(!vm()->isFasting());
        QTest::qWait(350);
        // The ended fast ran past its 16-hour goal, so the completion sheet is closed here.
        Presenter::shared()->dismissAll();
    }

    // A live change of the dial's shape gives the time and the caption a new size: their digit
    // cells are measured again for it, so the digits neither gap nor crowd.
    void digitCellsFollowTheShape() {
        click(item("fastButton"));
        QTRY_VERIFY(vm()->isFasting());
        // 4 hours and 41 seconds in, so the dial time shows digits other than zeros.
        Clock::advance(4 * 3600 * 1000 + 41 * 1000);
        vm()->updateProgress();
        settle();
        // For one text item: the widest of the ten digits in its current font, rounded up, must be
        // the width of every single-digit cell, and at least two such cells must exist so the
        // check can't pass on an empty line.
        auto check = [&](const QString &name, int shape) {
            QQuickItem *line = item(name);
            QVERIFY(line);
            const QFont font = line->property("font").value<QFont>();
            const QFontMetricsF metrics(font);
            qreal widest = 0;
            for (char c = '0'; c <= '9'; ++c)
                widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
            int digits = 0;
            // The cells are the children of the text item's first child, each holding its
            // characters in a run property.
            const QList<QQuickItem *> cells = line->childItems().constFirst()->childItems();
            for (QQuickItem *cell : cells) {
                const QString run = cell->property("run").toString();
                // Only one-character digit runs are checked; separators and other runs are left
                // alone.
                if (run.size() == 1 && run.at(0).isDigit()) {
                    ++digits;
                    QVERIFY2(qAbs(cell->width() - std::ceil(widest)) < 0.01,
                             qPrintable(QStringLiteral("%1, shape %2: cell %3 wide for a %4 digit")
                                            .arg(name)
                                            .arg(shape)
                                            .arg(cell->width())
                                            .arg(std::ceil(widest))));
                }
            }
            QVERIFY(digits >= 2);
        };
        QList<QFont> fonts;
        // The sequence comes back to shape 0 and repeats 2, so shapes are reached from other
        // shapes as well as from the first one.
        for (int shape : {0, 2, 0, 1, 2}) {
            // The setting is written directly, so the view model has to pick up the change live.
            m_defaults->setValue(QStringLiteral("selectedTimerShape"), shape);
            QTRY_COMPARE(vm()->selectedTimerShape(), shape);
            settle();
            fonts.append(item("dialTime")->property("font").value<QFont>());
            check(QStringLiteral("dialTime"), shape);
            check(QStringLiteral("dialCaption"), shape);
        }
        // The shapes do size the time differently, or the test would prove nothing.
        QVERIFY(fonts.at(0) != fonts.at(1));
    }
};

// Generates main, which creates the application object the window needs and runs each private slot
// as a test.
QTEST_MAIN(TestTimerScreen)
#include "tst_timerscreen.moc"
