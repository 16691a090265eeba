/*
 * Tests editing a fast's start time at three levels: EditTimeVM's Update rule and its loading from
 * and writing to a named property of a target object, DateTimeWheelModel's mapping of wheel
 * indices to local date-times held at a maximum, and the DateTimeWheel and edit sheet in QML. init
 * fixes the clock at kNow, which the helpers also make every wheel's maximum. cleanup restores the
 * US English locale, the saved TZ and the system clock, since some tests change locale or zone.
 * StartHolder counts writes, telling a cancelled edit from an applied one.
 */
#include "Clock.h"
#include "DateTimeWheelModel.h"
#include "EditTimeVM.h"
#include "Fonts.h"
#include "MainQueue.h"
#include "Palette.h"
#include "Presenter.h"
#include "Records.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "TimerVM.h"
#include "UserDefaults.h"
#include "app/StoreTestSupport.h"

#include <QAccessible>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QWheelEvent>
#include <memory>

using W = DateTimeWheelModel;

namespace {
// Local wall time; the optional seconds and milliseconds let rows check that turning a wheel keeps
// them.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}
// UTC times name one exact instant, which the daylight-saving rows need where a local hour occurs
// twice.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}
// The clock of the tests, and so the maximum of every editor and wheel built here.
const QDateTime kNow = local(2026, 12, 15, 8, 0, 30, 250); // a Tuesday

// A start time that lives on another object, as the timer's does.
class StartHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant start READ start WRITE setStart NOTIFY startChanged)
public:
    QVariant start() const { return m_start; }
    // Every call counts and notifies, even with an unchanged value, so writes counts each write
    // the editor makes.
    void setStart(const QVariant &value) {
        ++writes;
        m_start = value;
        emit startChanged();
    }
    // Tests zero this after their own setup write, so only the editor's writes remain in it.
    int writes = 0;
signals:
    void startChanged();

private:
    QVariant m_start;
};

// An empty base under a PresentationLayer, giving presented sheets a window to cover.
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

class TestEditTime : public QObject {
    Q_OBJECT

    QByteArray m_zone;

    // A wheel at `date` whose maximum is the fixed clock.
    static std::unique_ptr<W> wheelAt(const QDateTime &date) {
        auto wheel = std::make_unique<W>();
        // The maximum is set before the date, so the given date is checked against kNow as it is
        // set.
        wheel->setMaximumDate(kNow);
        wheel->setDate(date);
        return wheel;
    }
    // The day wheel's index is the day's distance from its first day.
    static int dayIndexOf(const W &wheel, QDate day) { return int(wheel.firstDay().daysTo(day)); }

private slots:
    void initTestCase() {
        // The TZ found at start is put back after each test, since some tests switch to New York
        // time.
        m_zone = qgetenv("TZ");
        // A fixed locale makes the day texts and the 12-hour layout the tests expect independent
        // of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void init() { Clock::setFixed(kNow); }
    void cleanup() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TestSupport::setTimeZone(m_zone);
        Clock::useSystem();
    }

    // ---- the editor's rules --------------------------------------------------------------------

    void enabledRule_data() {
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<QDateTime>("updated");
        QTest::addColumn<bool>("enabled");
        const QDateTime start = local(2026, 12, 15, 6, 10, 20, 500);
        // With no start any time may be written, so Update is on.
        QTest::newRow("empty start") << QVariant() << kNow << true;
        QTest::newRow("equal") << QVariant(start) << start << false;
        // The rule compares instants, so the same moment in UTC still counts as unchanged; it is
        // exact to the millisecond.
        QTest::newRow("the same instant in UTC") << QVariant(start) << start.toUTC() << false;
        QTest::newRow("one millisecond later") << QVariant(start) << start.addMSecs(1) << true;
        QTest::newRow("one minute earlier") << QVariant(start) << start.addSecs(-60) << true;
    }
    void enabledRule() {
        QFETCH(QVariant, start);
        QFETCH(QDateTime, updated);
        QFETCH(bool, enabled);
        const std::optional<QDateTime> date =
            start.isValid() ? std::optional<QDateTime>(start.toDateTime()) : std::nullopt;
        // The static rule and the instance property must agree.
        QCOMPARE(EditTimeVM::updateEnabled(date, updated), enabled);
        EditTimeVM editor;
        editor.setStartTimeValue(start);
        editor.setUpdatedTime(updated);
        QCOMPARE(editor.updateEnabled(), enabled);
    }

    // Opened on a start time: disabled, enabled after a change, disabled again when back.
    void enabledAfterOpeningAndChanges() {
        const QDateTime start = local(2026, 12, 15, 6, 10, 20, 500);
        StartHolder holder;
        holder.setStart(start);
        holder.writes = 0;
        EditTimeVM editor;
        editor.setTarget(&holder);
        editor.setTargetProperty(QStringLiteral("start"));
        // Before loading, the editor shows the moment it was built, which is also its maximum.
        QCOMPARE(editor.updatedTime(), kNow); // built at the current moment
        QCOMPARE(editor.maximumDate(), kNow);
        QVERIFY(editor.updateEnabled());
        QSignalSpy enabledSpy(&editor, &EditTimeVM::updateEnabledChanged);

        // Loading copies the target's start, so nothing has changed yet and Update is off.
        editor.loadStartTime();
        QCOMPARE(editor.updatedTime(), start);
        QVERIFY(!editor.updateEnabled());
        editor.setUpdatedTime(start.addSecs(-15 * 60));
        QVERIFY(editor.updateEnabled());
        editor.setUpdatedTime(start);
        QVERIFY(!editor.updateEnabled());
        // At least three flips: off on load, on after the change, off when the time is back at the
        // start.
        QVERIFY(enabledSpy.count() >= 3);

        // The target moving under the editor is followed by the rule.
        holder.setStart(start.addSecs(60));
        QVERIFY(editor.updateEnabled());
        QCOMPARE(editor.startTime(), std::optional<QDateTime>(start.addSecs(60)));
    }

    // A start after the present (the clock was set back) cannot be shown on the wheel: the copy
    // stops at the maximum, which differs from the start, so Update is enabled.
    void startAfterTheMaximum() {
        StartHolder holder;
        holder.setStart(kNow.addSecs(3600));
        EditTimeVM editor;
        editor.setTarget(&holder);
        editor.setTargetProperty(QStringLiteral("start"));
        editor.loadStartTime();
        // A start an hour past kNow is held at the maximum; later times set by hand stay held
        // there, while earlier ones are taken as given.
        QCOMPARE(editor.updatedTime(), kNow);
        QVERIFY(editor.updateEnabled());
        editor.setUpdatedTime(kNow.addSecs(60));
        QCOMPARE(editor.updatedTime(), kNow);
        editor.setUpdatedTime(kNow.addSecs(-60));
        QCOMPARE(editor.updatedTime(), kNow.addSecs(-60));
    }

    void emptyStartGivesNow() {
        StartHolder holder;
        EditTimeVM editor;
        editor.setTarget(&holder);
        editor.setTargetProperty(QStringLiteral("start"));
        editor.loadStartTime();
        QCOMPARE(editor.updatedTime(), kNow);
        // An empty start leaves startTime empty and shows the current moment instead.
        QVERIFY(!editor.startTime());
        QVERIFY(editor.updateEnabled());
        // The moment is read again on appearance (here the clock was set back meanwhile) ...
        Clock::advance(-5000);
        editor.loadStartTime();
        // Set back 5 s, the clock reads kNow − 5 s, and the reload shows that.
        QCOMPARE(editor.updatedTime(), kNow.addMSecs(-5000));
        // ... but never past the moment the editor was built.
        Clock::advance(10000);
        editor.loadStartTime();
        // Moved forward 10 s, the clock reads kNow + 5 s, but the shown time stops at kNow, the
        // maximum fixed when the editor was built.
        QCOMPARE(editor.updatedTime(), kNow);
        QCOMPARE(editor.maximumDate(), kNow);
        QVERIFY(editor.updateEnabled());
    }

    void cancelChangesNothing() {
        const QDateTime start = local(2026, 12, 15, 6, 10);
        StartHolder holder;
        holder.setStart(start);
        holder.writes = 0;
        EditTimeVM editor;
        editor.setTarget(&holder);
        editor.setTargetProperty(QStringLiteral("start"));
        editor.loadStartTime();
        editor.setUpdatedTime(start.addSecs(-3600));
        QSignalSpy closed(&editor, &EditTimeVM::isPresentedChanged);
        editor.cancel();
        QVERIFY(!editor.isPresented());
        // Cancel closes with exactly one notification and leaves the target unwritten.
        QCOMPARE(closed.count(), 1);
        QCOMPARE(holder.writes, 0);
        QCOMPARE(holder.start().toDateTime(), start);
    }

    void updateWritesThenCloses() {
        const QDateTime start = local(2026, 12, 15, 6, 10);
        StartHolder holder;
        holder.setStart(start);
        holder.writes = 0;
        EditTimeVM editor;
        editor.setTarget(&holder);
        editor.setTargetProperty(QStringLiteral("start"));
        editor.loadStartTime();
        const QDateTime moved = start.addSecs(-3600);
        editor.setUpdatedTime(moved);
        bool writtenBeforeClosing = false;
        // The check runs inside the close notification, so it proves the write happens before the
        // editor reports closing.
        connect(&editor, &EditTimeVM::isPresentedChanged, this,
                [&] { writtenBeforeClosing = holder.start().toDateTime() == moved; });
        editor.update();
        QVERIFY(writtenBeforeClosing);
        QVERIFY(!editor.isPresented());
        QCOMPARE(holder.writes, 1);
        QCOMPARE(holder.start().toDateTime(), moved);
        editor.update(); // already closing
        // The second Update is ignored: writes stays at 1.
        QCOMPARE(holder.writes, 1);

        // With an empty start, Update writes the moment shown.
        StartHolder empty;
        EditTimeVM second;
        second.setTarget(&empty);
        second.setTargetProperty(QStringLiteral("start"));
        second.loadStartTime();
        second.update();
        QCOMPARE(empty.start().toDateTime(), kNow);
    }

    // ---- the wheel -----------------------------------------------------------------------------

    void wheelTexts() {
        auto wheel = wheelAt(local(2026, 12, 14, 6, 5));
        // The default US English locale gives a 12-hour clock, with the AM/PM wheel after the
        // hours.
        QVERIFY(wheel->twelveHour());
        QVERIFY(!wheel->amPmLeading());
        QCOMPARE(wheel->hourCount(), 12);
        QCOMPARE(wheel->count(W::AmPm), 2);
        QCOMPARE(wheel->text(W::Day, dayIndexOf(*wheel, QDate(2026, 12, 15))), QStringLiteral("Today"));
        QCOMPARE(wheel->text(W::Day, dayIndexOf(*wheel, QDate(2026, 12, 14))), QStringLiteral("Mon Dec 14"));
        QCOMPARE(wheel->text(W::Day, dayIndexOf(*wheel, QDate(2026, 1, 2))), QStringLiteral("Fri Jan 2"));
        // Hour index 0 reads 12, hours have no leading zero, and minutes always have two digits.
        QCOMPARE(wheel->text(W::Hour, 0), QStringLiteral("12"));
        QCOMPARE(wheel->text(W::Hour, 7), QStringLiteral("7"));
        QCOMPARE(wheel->text(W::Minute, 5), QStringLiteral("05"));
        QCOMPARE(wheel->text(W::Minute, 59), QStringLiteral("59"));
        QCOMPARE(wheel->text(W::AmPm, 0), QStringLiteral("AM"));
        QCOMPARE(wheel->text(W::AmPm, 1), QStringLiteral("PM"));
        QCOMPARE(wheel->text(W::Hour, 12), QString()); // out of range
        QCOMPARE(wheel->dayIndex(), dayIndexOf(*wheel, QDate(2026, 12, 14)));
        QCOMPARE(wheel->hourIndex(), 6);
        QCOMPARE(wheel->minuteIndex(), 5);
        QCOMPARE(wheel->amPmIndex(), 0);

        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        W german;
        german.setMaximumDate(kNow);
        // German uses 24 hours with two-digit text and no AM/PM wheel, and the day labels follow
        // the locale.
        QVERIFY(!german.twelveHour());
        QCOMPARE(german.hourCount(), 24);
        QCOMPARE(german.count(W::AmPm), 0);
        QCOMPARE(german.text(W::Hour, 8), QStringLiteral("08"));
        QCOMPARE(german.text(W::Hour, 23), QStringLiteral("23"));
        QCOMPARE(german.text(W::Day, dayIndexOf(german, QDate(2026, 12, 15))), QStringLiteral("Heute"));
        QCOMPARE(german.text(W::Day, dayIndexOf(german, QDate(2026, 12, 14))),
                 QStringLiteral("Mo. 14. Dez."));
        german.setDate(local(2026, 12, 14, 6, 5));
        // On a 24-hour wheel, index 20 is hour 20 directly; the day and minute stay as they were.
        german.select(W::Hour, 20);
        QCOMPARE(german.date(), local(2026, 12, 14, 20, 5));
    }

    // The mouse wheel on a wheel column: one notch (120) turns one entry, away from the user the
    // entry before; finer deltas add up; hours and minutes go round.
    void mouseWheelTurnsOneEntryPerNotch_data() {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QDateTime>("to");
        const QDateTime six = local(2026, 12, 14, 6, 5);
        // A negative delta, towards the user, moves to the next entry; a positive one moves to the
        // entry before.
        QTest::newRow("minute, towards the user") << six << "minuteWheel" << QList<int>{-120} << local(2026, 12, 14, 6, 6);
        QTest::newRow("minute, away") << six << "minuteWheel" << QList<int>{120} << local(2026, 12, 14, 6, 4);
        QTest::newRow("two half notches") << six << "minuteWheel" << QList<int>{-60, -60} << local(2026, 12, 14, 6, 6);
        // Half a notch alone changes nothing; a second half completes the notch.
        QTest::newRow("a half notch alone") << six << "minuteWheel" << QList<int>{-60} << six;
        QTest::newRow("three notches at once") << six << "minuteWheel" << QList<int>{-360} << local(2026, 12, 14, 6, 8);
        // Turning below minute 0 wraps to 59 without touching the hour: 6:00 becomes 6:59.
        QTest::newRow("minute round") << local(2026, 12, 14, 6, 0) << "minuteWheel" << QList<int>{120}
                                      << local(2026, 12, 14, 6, 59);
        QTest::newRow("hour") << six << "hourWheel" << QList<int>{-120} << local(2026, 12, 14, 7, 5);
        QTest::newRow("day") << six << "dayWheel" << QList<int>{120} << local(2026, 12, 13, 6, 5);
        // From 6:05 AM, the day period's next entry gives 6:05 PM, 18:05.
        QTest::newRow("day period") << six << "amPmWheel" << QList<int>{-120} << local(2026, 12, 14, 18, 5);
    }
    void mouseWheelTurnsOneEntryPerNotch() {
        QFETCH(QDateTime, from);
        QFETCH(QString, column);
        QFETCH(QList<int>, deltas);
        QFETCH(QDateTime, to);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QTemporaryDir home;
        TestSupport::useFreshHome(home);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Kelvandor.App
Window {
    width: 390; height: 400; visible: true
    property alias wheel: wheel
    DateTimeWheel { id: wheel; objectName: "wheel"; x: 16; width: 358 }
}
)", QUrl("qrc:/tst_edittime/Wheel.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QObject *wheel = window->property("wheel").value<QObject *>();
        // The maximum is set before the date, as in wheelAt, so the start is checked against kNow.
        wheel->setProperty("maximumDate", kNow);
        wheel->setProperty("date", from);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(100);
        QQuickItem *target = window->findChild<QQuickItem *>(column);
        QVERIFY(target && target->isVisible());
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        for (int delta : deltas) {
            // The delta is carried as a vertical angle delta with no pixel delta, as a notched
            // mouse wheel sends it.
            QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window.get(), &event);
            QTest::qWait(50);
        }
        QTRY_COMPARE(wheel->property("date").toDateTime(), to);
        QTest::qWait(300); // and it stays there: no scrolling carries on past the entry
        QCOMPARE(wheel->property("date").toDateTime(), to);
    }

    // On a 12-hour clock the day period stands next to the minutes, not across the rest of the row.
    void dayPeriodStandsNextToTheMinutes() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QTemporaryDir home;
        TestSupport::useFreshHome(home);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Kelvandor.App
Window {
    width: 390; height: 800; visible: true
    DateTimeWheel { objectName: "withDay"; x: 16; width: 358 }
    DateTimeWheel { objectName: "timeOnly"; x: 16; y: 300; width: 358; showsDay: false }
}
)", QUrl("qrc:/tst_edittime/Periods.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The end of the minutes' text is estimated from this font's width of "00".
        const QFontMetricsF metrics(Fonts::roundedBody());
        for (const char *name : {"withDay", "timeOnly"}) {
            QQuickItem *wheel = window->findChild<QQuickItem *>(name);
            QVERIFY(wheel);
            QQuickItem *minutes = nullptr;
            QQuickItem *period = nullptr;
            for (QQuickItem *item : wheel->findChildren<QQuickItem *>()) {
                if (item->objectName() == "minuteWheel")
                    minutes = item;
                else if (item->objectName() == "amPmWheel")
                    period = item;
            }
            QVERIFY(minutes && period && period->isVisible());
            // Where the minutes' text ends (left-aligned after its padding) and the period's begins.
            const qreal minutesEnd = minutes->mapToScene(QPointF(6, 0)).x() + metrics.horizontalAdvance("00");
            const qreal periodStart = period->mapToScene(QPointF(6, 0)).x();
            // The gap between the minutes' text and the period must be 4 to 24 pixels, both for
            // the wheel with a day column and for the time-only one.
            QVERIFY2(periodStart - minutesEnd >= 4 && periodStart - minutesEnd <= 24,
                     qPrintable(QStringLiteral("%1: gap %2").arg(name).arg(periodStart - minutesEnd)));
            // Still inside the wheel, the row centred.
            QVERIFY(period->mapToScene(QPointF(period->width(), 0)).x() <= wheel->mapToScene(QPointF(wheel->width(), 0)).x());
        }
    }

    // One wheel turned, the other components kept (seconds too), the result clamped to the maximum.
    void turning_data() {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<int>("wheel");
        QTest::addColumn<QDate>("day"); // for the day wheel
        QTest::addColumn<int>("index");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime morning = local(2026, 12, 15, 6, 10, 20, 500);
        const QDateTime yesterday = local(2026, 12, 14, 6, 10, 20, 500);
        const QDateTime evening = local(2026, 12, 14, 20, 10, 20, 500);
        QTest::newRow("minute") << morning << int(W::Minute) << QDate() << 45
                                << local(2026, 12, 15, 6, 45, 20, 500);
        QTest::newRow("hour") << morning << int(W::Hour) << QDate() << 7
                              << local(2026, 12, 15, 7, 10, 20, 500);
        // Hour index 0 in the morning is 12 AM, 0:10.
        QTest::newRow("hour 12 in the morning")
            << morning << int(W::Hour) << QDate() << 0 << local(2026, 12, 15, 0, 10, 20, 500);
        // 9:10 would pass kNow (8:00:30.250), so the result is clamped to kNow.
        QTest::newRow("hour after the maximum") << morning << int(W::Hour) << QDate() << 9 << kNow;
        // Even the maximum's own hour gives 8:10:20.500, later than kNow, so it too becomes kNow;
        // the 30.250 seconds in kNow make such clamps visible.
        QTest::newRow("the maximum's hour, later minute") << morning << int(W::Hour) << QDate() << 8 << kNow;
        // 6:10 PM today is after kNow and is clamped.
        QTest::newRow("evening today") << morning << int(W::AmPm) << QDate() << 1 << kNow;
        QTest::newRow("day before") << morning << int(W::Day) << QDate(2026, 12, 14) << 0 << yesterday;
        QTest::newRow("a year back") << morning << int(W::Day) << QDate(2025, 12, 15) << 0
                                     << local(2025, 12, 15, 6, 10, 20, 500);
        QTest::newRow("day after the maximum") << morning << int(W::Day) << QDate(2026, 12, 16) << 0 << kNow;
        QTest::newRow("evening yesterday")
            << yesterday << int(W::AmPm) << QDate() << 1 << local(2026, 12, 14, 18, 10, 20, 500);
        // From the evening, index 0 is 12 noon, not midnight.
        QTest::newRow("12 noon yesterday")
            << evening << int(W::Hour) << QDate() << 0 << local(2026, 12, 14, 12, 10, 20, 500);
        QTest::newRow("morning yesterday")
            << evening << int(W::AmPm) << QDate() << 0 << local(2026, 12, 14, 8, 10, 20, 500);
        QTest::newRow("evening back to today") << evening << int(W::Day) << QDate(2026, 12, 15) << 0 << kNow;
        // 8:00:20 lies 10.25 s before kNow, so it is kept with its seconds.
        QTest::newRow("the maximum's hour, earlier second")
            << local(2026, 12, 15, 7, 0, 20) << int(W::Hour) << QDate() << 8 << local(2026, 12, 15, 8, 0, 20);
        // 8:01:20 passes kNow by 49.75 s and is clamped.
        QTest::newRow("a minute after the maximum's")
            << local(2026, 12, 15, 7, 1, 20) << int(W::Hour) << QDate() << 8 << kNow;
    }
    void turning() {
        QFETCH(QDateTime, from);
        QFETCH(int, wheel);
        QFETCH(QDate, day);
        QFETCH(int, index);
        QFETCH(QDateTime, expected);
        auto model = wheelAt(from);
        QCOMPARE(model->date(), from);
        // The day wheel takes an index derived from the row's date; the other wheels use the row's
        // index directly.
        const int at = wheel == W::Day ? dayIndexOf(*model, day) : index;
        // dateFor predicts the result without changing the model; select must then arrive at the
        // same time.
        QCOMPARE(model->dateFor(W::Wheel(wheel), at), expected);
        QSignalSpy indices(model.get(), &W::indicesChanged);
        model->select(W::Wheel(wheel), at);
        QCOMPARE(model->date(), expected);
        QVERIFY(indices.count() >= 1); // the wheels are put where the model says
        // After a clamp the indices move to where the clamped date lies; the minute wheel, for
        // example, shows kNow's minute.
        QCOMPARE(model->dayIndex(), dayIndexOf(*model, expected.date()));
        QCOMPARE(model->minuteIndex(), expected.time().minute());
    }

    // Whatever wheel is turned to whatever entry, the result is never after the maximum, and the
    // entries drawn greyed are exactly those that would spring back.
    void neverAfterMaximum() {
        const QList<QDateTime> starts = {local(2026, 12, 15, 7, 59, 59, 999), local(2026, 12, 15, 0, 0),
                                         local(2026, 12, 14, 23, 30, 45), kNow};
        for (const QDateTime &start : starts) {
            auto model = wheelAt(start);
            for (W::Wheel wheel : {W::Day, W::Hour, W::Minute, W::AmPm}) {
                const int n = model->count(wheel);
                // Only the last 12 day entries are tried, and these end with the days after the
                // maximum; any earlier day lies before kNow whatever its time.
                const int first = wheel == W::Day ? n - 12 : 0;
                for (int i = first; i < n; ++i) {
                    const QDateTime result = model->dateFor(wheel, i);
                    QVERIFY2(result <= kNow, qPrintable(QStringLiteral("%1 wheel %2 index %3 gave %4")
                                                            .arg(start.toString(Qt::ISODateWithMs))
                                                            .arg(int(wheel))
                                                            .arg(i)
                                                            .arg(result.toString(Qt::ISODateWithMs))));
                    // An entry drawn greyed must give exactly kNow, the point a turn springs back
                    // to.
                    if (model->isAfterMaximum(wheel, i))
                        QCOMPARE(result, kNow);
                }
            }
        }
        auto model = wheelAt(local(2026, 12, 15, 6, 0));
        const int today = dayIndexOf(*model, QDate(2026, 12, 15));
        QVERIFY(!model->isAfterMaximum(W::Day, today));
        QVERIFY(model->isAfterMaximum(W::Day, today + 1));
        // Beyond today, the day wheel lists daysAfterMaximum days, all after the maximum.
        QCOMPARE(model->count(W::Day), today + 1 + W::daysAfterMaximum);
        // From 6:00, hour 8 gives 8:00, before kNow, but hour 9 does not; any PM hour today is
        // after kNow.
        QVERIFY(!model->isAfterMaximum(W::Hour, 8));
        QVERIFY(model->isAfterMaximum(W::Hour, 9));
        QVERIFY(model->isAfterMaximum(W::AmPm, 1));
        model->select(W::Hour, 8);
        QCOMPARE(model->date(), local(2026, 12, 15, 8, 0));
        // At 8:00, minute 0 still fits, while minute 1 (8:01) is past 8:00:30.250.
        QVERIFY(!model->isAfterMaximum(W::Minute, 0));
        QVERIFY(model->isAfterMaximum(W::Minute, 1));

        // A date set from outside past the maximum is held at it, and a later maximum lets it be.
        model->setDate(kNow.addSecs(3600));
        QCOMPARE(model->date(), kNow);
        // Lowering the maximum below the current date moves the date down to the new maximum.
        model->setMaximumDate(kNow.addSecs(-60));
        QCOMPARE(model->date(), kNow.addSecs(-60));
    }

    // No lower limit: the days reach a year back, further for an older date, another year on demand.
    void pastDays() {
        auto model = wheelAt(kNow);
        // Without an older date, the first day lies pastDays before today, so today's index is
        // pastDays.
        QCOMPARE(model->firstDay(), QDate(2025, 12, 15));
        QCOMPARE(model->dayIndex(), W::pastDays);
        const QDateTime old = local(2024, 6, 1, 9, 30);
        model->setDate(old);
        QCOMPARE(model->date(), old);
        // An older date moves the first day back to that date, at index 0.
        QCOMPARE(model->firstDay(), QDate(2024, 6, 1));
        QCOMPARE(model->dayIndex(), 0);
        // extendPast adds pastDays more days before; the index shifts by the same amount while the
        // date itself stays.
        model->extendPast();
        QCOMPARE(model->firstDay(), QDate(2024, 6, 1).addDays(-W::pastDays));
        QCOMPARE(model->dayIndex(), W::pastDays);
        QCOMPARE(model->date(), old);
        // The last day still ends daysAfterMaximum after the maximum's day.
        QCOMPARE(model->lastDay(), QDate(2026, 12, 15).addDays(W::daysAfterMaximum));
    }

    // Days of 23 and 25 hours in New York: each chosen wall time is a real moment, an hour that occurs
    // twice keeps the occurrence of the current date, and a time in the gap lands after it.
    void daylightSavingDays_data() {
        QTest::addColumn<QDateTime>("from"); // in UTC, to name each occurrence exactly
        QTest::addColumn<int>("wheel");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("index");
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<int>("shownHour"); // hour of the day on the wheel afterwards
        // 8 March 2026: 2:00 EST becomes 3:00 EDT.
        QTest::newRow("1:30 EST to hour 2")
            << utc(2026, 3, 8, 6, 30) << int(W::Hour) << QDate() << 2 << utc(2026, 3, 8, 7, 30) << 3;
        // In this row and the one above, 6:30 and 7:30 UTC are 1:30 EST and 3:30 EDT on the short
        // day. Choosing the missing hour 2 lands at 3:30, shown as 3, and hour 1 from 3:30 EDT
        // goes back to 1:30 EST.
        QTest::newRow("3:30 EDT to hour 1")
            << utc(2026, 3, 8, 7, 30) << int(W::Hour) << QDate() << 1 << utc(2026, 3, 8, 6, 30) << 1;
        QTest::newRow("3:30 EDT to hour 4")
            << utc(2026, 3, 8, 7, 30) << int(W::Hour) << QDate() << 4 << utc(2026, 3, 8, 8, 30) << 4;
        // 2:30 does not exist on the short day, so moving the day carries it to 3:30 EDT, 7:30
        // UTC.
        QTest::newRow("2:30 next day onto the short day")
            << utc(2026, 3, 9, 6, 30) << int(W::Day) << QDate(2026, 3, 8) << 0 << utc(2026, 3, 8, 7, 30) << 3;
        // 12:30 PM lies after the change, so it takes the EDT offset: 16:30 UTC.
        QTest::newRow("12:30 AM to PM on the short day")
            << utc(2026, 3, 8, 5, 30) << int(W::AmPm) << QDate() << 1 << utc(2026, 3, 8, 16, 30) << 12;
        // 1 November 2026: 2:00 EDT becomes 1:00 EST.
        QTest::newRow("first 1:30 to minute 45")
            << utc(2026, 11, 1, 5, 30) << int(W::Minute) << QDate() << 45 << utc(2026, 11, 1, 5, 45) << 1;
        // On the long day, 5:30 and 6:30 UTC are the first (EDT) and second (EST) 1:30; a minute
        // change keeps whichever occurrence the date had, as in the row above.
        QTest::newRow("second 1:30 to minute 45")
            << utc(2026, 11, 1, 6, 30) << int(W::Minute) << QDate() << 45 << utc(2026, 11, 1, 6, 45) << 1;
        // Hour 1 keeps the current offset: from 12:30 EDT it gives the first 1:30, 5:30 UTC, and
        // from 2:30 EST the second, 6:30 UTC.
        QTest::newRow("12:30 EDT to hour 1")
            << utc(2026, 11, 1, 4, 30) << int(W::Hour) << QDate() << 1 << utc(2026, 11, 1, 5, 30) << 1;
        QTest::newRow("2:30 EST to hour 1")
            << utc(2026, 11, 1, 7, 30) << int(W::Hour) << QDate() << 1 << utc(2026, 11, 1, 6, 30) << 1;
        QTest::newRow("second 1:30 to hour 3")
            << utc(2026, 11, 1, 6, 30) << int(W::Hour) << QDate() << 3 << utc(2026, 11, 1, 8, 30) << 3;
        // A day change onto the long day keeps the offset of the date it comes from: EST from the
        // day after gives the second 1:30, and EDT from the day before gives the first.
        QTest::newRow("1:30 EST next day onto the long day")
            << utc(2026, 11, 2, 6, 30) << int(W::Day) << QDate(2026, 11, 1) << 0 << utc(2026, 11, 1, 6, 30)
            << 1;
        QTest::newRow("1:30 EDT day before onto the long day")
            << utc(2026, 10, 31, 5, 30) << int(W::Day) << QDate(2026, 11, 1) << 0 << utc(2026, 11, 1, 5, 30)
            << 1;
        // From the EST afternoon, AM gives the EST 1:30, the second occurrence.
        QTest::newRow("1:30 PM to AM on the long day")
            << utc(2026, 11, 1, 18, 30) << int(W::AmPm) << QDate() << 0 << utc(2026, 11, 1, 6, 30) << 1;
    }
    void daylightSavingDays() {
        QFETCH(QDateTime, from);
        QFETCH(int, wheel);
        QFETCH(QDate, day);
        QFETCH(int, index);
        QFETCH(QDateTime, expected);
        QFETCH(int, shownHour);
        // The zone is set before the model is built, so every wheel date below is New York time;
        // cleanup puts the saved TZ back.
        TestSupport::setTimeZone("America/New_York");
        auto model = wheelAt(from);
        QCOMPARE(model->date().toUTC(), from);
        const int at = wheel == W::Day ? dayIndexOf(*model, day) : index;
        model->select(W::Wheel(wheel), at);
        QCOMPARE(model->date().toUTC(), expected);
        QCOMPARE(model->date().time().hour(), shownHour);
        // The hour wheel's index is the shown hour modulo 12, and the period is PM from hour 12
        // on.
        QCOMPARE(model->hourIndex(), shownHour % 12);
        QCOMPARE(model->amPmIndex(), shownHour >= 12 ? 1 : 0);
    }

    // Every hour of both days: the wheel shows the hour it produced, each hour is reachable, and the
    // only hour that moves is the one the clock skips.
    void everyHourOfDaylightSavingDays() {
        TestSupport::setTimeZone("America/New_York");
        for (const QDate day : {QDate(2026, 3, 8), QDate(2026, 11, 1)}) {
            for (int hour = 0; hour < 24; ++hour) {
                auto model = wheelAt(QDateTime(day, QTime(12, 15)));
                // The period is selected first, then the hour within it; together they name hours
                // 0 to 23.
                model->select(W::AmPm, hour >= 12 ? 1 : 0);
                model->select(W::Hour, hour % 12);
                const QDateTime result = model->date();
                QVERIFY(result.isValid());
                QCOMPARE(result.date(), day);
                QCOMPARE(result.time().minute(), 15);
                // Of all 48 hours tried, only 2 AM on the short day does not exist, and it comes
                // out as 3 AM; compose below must then give back the same instant, repeated hours
                // included.
                const bool skipped = day.month() == 3 && hour == 2;
                QCOMPARE(result.time().hour(), skipped ? 3 : hour);
                QCOMPARE(model->hourIndex(), result.time().hour() % 12);
                // The wall time written back reads the same moment.
                QCOMPARE(W::compose(day, result.time(), result), result);
            }
        }
    }

    // ---- the sheet over a running fast ---------------------------------------------------------

    void sheetRetimesTheRunningFast() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        TestSupport::useFreshHome(home);
        // Defaults kept in the fresh home, installed as the standard defaults for this test and
        // removed at its end.
        UserDefaults defaults(home.path() + "/config/Kelvandor/Kelvandor.conf");
        UserDefaults::setStandard(&defaults);
        Palette::setDark(false);
        ThemeManager theme;
        ThemeManager::setShared(&theme);
        const QDateTime start = local(2024, 3, 4, 8, 0);
        // The fast starts at 8:00 on this fixed clock.
        Clock::setFixed(start);
        const QString storePath = home.path() + "/Kelvandor.sqlite";
        // Opens a store at this path; a null result fails the test.
        std::unique_ptr<PersistentContainer> container = StoreTest::open(storePath);
        QVERIFY(container);

        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl("qrc:/tst_edittime/Window.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        TimerView::TimerVM vm(container->viewContext());
        vm.backgroundTimer()->stop();
        vm.startFast();
        QTRY_VERIFY(vm.activeSession());
        QTRY_VERIFY(vm.fastingTimesDisplayed()); // the screen update after the start has run
        // The end lies sixteen hours after the 8:00 start, at midnight.
        QCOMPARE(vm.fastEndTime(), std::optional<QDateTime>(local(2024, 3, 5, 0, 0)));
        StoreTest::RawDb db(storePath, true);
        // The stored start is read raw, so the later check can measure its shift in the database
        // itself.
        const QString storedBefore = db.value(QStringLiteral("SELECT startedAt FROM KLFastSession"));
        QVERIFY(!storedBefore.isEmpty());

        Clock::advance(3 * 3600 * 1000); // 11:00: the sheet opens three hours into the fast
        const QUrl url(QStringLiteral("qrc:/Kelvandor/Timer/EditTimeView.qml"));
        // Each call presents the edit sheet as a bottom sheet bound to the same TimerVM.
        const auto present = [&] {
            return Presenter::shared()->present(
                url, {{QStringLiteral("viewModel"), QVariant::fromValue(&vm)}}, Presenter::BottomSheet);
        };
        const auto find = [&](const char *name) { return window->findChild<QQuickItem *>(name); };
        const auto click = [&](QQuickItem *target) {
            QVERIFY(target);
            const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        };

        // Cancel after a turn: nothing changes.
        present();
        QTRY_VERIFY(find("updateButton"));
        QTest::qWait(350); // the sheet has risen
        QQuickItem *update = find("updateButton");
        QQuickItem *hours = find("hourWheel");
        QVERIFY(hours);
        // Freshly opened on the unchanged start, Update is disabled, and its first child uses the
        // placeholder colour.
        QVERIFY(!update->isEnabled());
        QCOMPARE(update->findChild<QQuickItem *>()->property("color").value<QColor>().rgba(),
                 QColor(Palette::placeholderText()).rgba());
        // The hour wheel opens on index 8, the start's hour, although the clock already reads
        // 11:00.
        QCOMPARE(hours->property("currentIndex").toInt(), 8);
        hours->setProperty("currentIndex", 6);
        QTRY_VERIFY(update->isEnabled());
        click(find("cancelButton"));
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        // Cancel leaves the fast's start at 8:00.
        QCOMPARE(vm.fastStartTime(), std::optional<QDateTime>(start));
        QTest::qWait(400);

        // Update after turns: written, closed, and the fast re-timed at the next screen update.
        present();
        QTRY_VERIFY(find("updateButton"));
        QTest::qWait(350);
        update = find("updateButton");
        hours = find("hourWheel");
        QQuickItem *minutes = find("minuteWheel");
        QVERIFY(minutes && hours);
        QAccessibleInterface *wheelAccess = QAccessible::queryAccessibleInterface(find("startTimeWheel"));
        QVERIFY(wheelAccess);
        QCOMPARE(wheelAccess->text(QAccessible::Name), QStringLiteral("Start Time"));
        QVERIFY(!update->isEnabled());
        // Minute 50 differs from the start, so Update turns on and its label takes the theme's
        // primary colour; back at minute 0 the time equals the start again, and Update turns off.
        minutes->setProperty("currentIndex", 50);
        QTRY_VERIFY(update->isEnabled());
        QCOMPARE(update->findChild<QQuickItem *>()->property("color").value<QColor>().rgba(),
                 QColor(theme.primaryColor()).rgba());
        minutes->setProperty("currentIndex", 0);
        QTRY_VERIFY(!update->isEnabled());
        // Past the maximum springs back: 12 noon today is later than 11:00.
        find("amPmWheel")->setProperty("currentIndex", 1);
        QTRY_COMPARE(find("amPmWheel")->property("currentIndex").toInt(), 0);
        // The wheel moves back to the maximum, 11:00 AM: period index 0, hour index 11.
        QTRY_COMPARE(hours->property("currentIndex").toInt(), 11);
        hours->setProperty("currentIndex", 6);
        QTRY_COMPARE(find("startTimeWheel")->property("date").toDateTime(), local(2024, 3, 4, 6, 0));
        QVERIFY(update->isEnabled());
        click(update);
        // The write reaches the view model within the click, before the sheet is gone.
        QCOMPARE(vm.fastStartTime(), std::optional<QDateTime>(local(2024, 3, 4, 6, 0)));
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        // The end follows at the next screen update: 6:00 plus sixteen hours is 22:00.
        QTRY_COMPARE(vm.fastEndTime(), std::optional<QDateTime>(local(2024, 3, 4, 22, 0)));
        QTRY_COMPARE(vm.activeSession()->startedAt(), std::optional<QDateTime>(local(2024, 3, 4, 6, 0)));
        // The query subtracts the new stored start from the value read before: 8:00 − 6:00 = 7200
        // s.
        QTRY_COMPARE(
            db.value(QStringLiteral("SELECT CAST(round(?1 - startedAt) AS INTEGER) FROM KLFastSession"),
                     {storedBefore}),
            QStringLiteral("7200"));

        // A start after the present (the clock was set back) cannot stay on the wheel: it shows the
        // present, and Update would write that.
        QTest::qWait(400);
        // An hour past the present, as if the clock had been set back after the start was stored.
        const QDateTime later = Clock::now().addSecs(3600);
        vm.setFastStartTime(later);
        present();
        QTRY_VERIFY(find("updateButton"));
        QTest::qWait(350);
        // The wheel can show nothing later than now, so it shows now; since that differs from the
        // start, Update is enabled and writes now.
        QCOMPARE(find("startTimeWheel")->property("date").toDateTime(), Clock::now());
        QTRY_VERIFY(find("updateButton")->isEnabled());
        click(find("updateButton"));
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        QCOMPARE(vm.fastStartTime(), std::optional<QDateTime>(Clock::now()));

        // The window, and with it the QML items, goes before the shared theme and defaults are
        // cleared.
        window.reset();
        ThemeManager::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
    }
};

QTEST_MAIN(TestEditTime)
#include "tst_edittime.moc"
