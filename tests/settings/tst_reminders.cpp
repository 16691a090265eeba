/*
 * Checks the weekly fasting reminder editor: how stored hours, minutes and day lists from the
 * cloud key-value file are read and validated, how toggling keeps the order of choosing, and what
 * Done schedules, stores and writes to the login autostart entry. It also checks that Cancel
 * leaves everything untouched, and how the sheet behaves in a window. Each test gets a fresh
 * profile with notifications authorized, a cloud file inside it, a clock fixed at 08:00 on a
 * Monday, and a notification center whose deliverer only collects requests. cleanup dismisses
 * sheets and resets the shared center, store path, queue and clock, so no state carries into the
 * next test.
 */
#include "Application.h"
#include "Autostart.h"
#include "Clock.h"
#include "CloudKeyValueStore.h"
#include "Console.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "NotificationManager.h"
#include "Palette.h"
#include "Presenter.h"
#include "RemindersVM.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <cmath>
#include <limits>

using RemindersView::RemindersVM;

namespace {
// Appends each request to delivered and does nothing else, so delivery has no effect outside the
// list; makeCenter installs one in every center.
struct FakeDeliverer : NotificationDeliverer {
    QList<NotificationRequest> delivered;
    void deliver(const NotificationRequest &request) override { delivered.append(request); }
};
} // namespace

// The weekly reminders editor: what it reads from the cloud store, what Done schedules and stores,
// and the sheet in a window.
class TestReminders : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    std::unique_ptr<NotificationCenter> m_center;
    std::unique_ptr<ThemeManager> m_theme;
    QString m_kvPath;
    QString m_notificationsPath;

    // Builds a center on the profile's notifications file. Calling it again on the same path is
    // how doneReplacesTheSchedule checks that pending requests survive a new center.
    std::unique_ptr<NotificationCenter> makeCenter() {
        auto center = std::make_unique<NotificationCenter>(m_notificationsPath);
        center->setDeliverer(std::make_unique<FakeDeliverer>());
        return center;
    }
    // Replaces the file's contents with the given object; if the open fails, QVERIFY records the
    // failure and returns from this helper only.
    void writeCloud(const QJsonObject &values) {
        QFile f(m_kvPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(values).toJson());
    }
    // A missing or unreadable file reads as an empty object.
    QJsonObject readCloud() const {
        QFile f(m_kvPath);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    // Identifiers of the pending requests, in the order the center returns them.
    QStringList pendingIds() const {
        QStringList ids;
        for (const NotificationRequest &r : m_center->pendingRequests())
            ids << r.identifier;
        return ids;
    }

private slots:
    // Software rendering for every window this suite creates.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        // Stored as authorized so that scheduling is allowed unless a test stores another status.
        m_profile->defaults()->setValue(NotificationCenter::authorizationStatusKey, "authorized");
        m_kvPath = m_profile->path() + "/cloud/kvstore.json";
        // The directory must exist because writeCloud and loadReminder open the file itself.
        QDir().mkpath(m_profile->path() + "/cloud");
        CloudKeyValueStore::setDefaultFilePath(m_kvPath);
        m_notificationsPath = m_profile->path() + "/data/notifications.json";
        Clock::setFixed(QDateTime(QDate(2024, 3, 4), QTime(8, 0))); // a Monday
        m_center = makeCenter();
        NotificationCenter::setShared(m_center.get());
        // Reset so that a badge count left by an earlier test does not carry over.
        Application::shared().setApplicationIconBadgeNumber(0);
        Console::setCapturing(true);
    }
    // The settings opener is cleared here because sheetInAWindow's opener captures a local counter
    // that no longer exists once that test has returned.
    void cleanup() {
        Console::setCapturing(false);
        Presenter::shared()->dismissAll();
        NotificationManager::shared().setAppSettingsOpener({});
        NotificationCenter::setShared(nullptr);
        m_center.reset();
        CloudKeyValueStore::setDefaultFilePath(QString());
        MainQueue::clear();
        MainQueue::setManual(false);
        Clock::useSystem();
        m_profile.reset();
    }

    // Seven days, from Sunday (weekdayInt 1) to Saturday (7), with distinct non-null ids; each
    // call returns the same list object.
    void weekdays() {
        const QList<KLDay> &all = KLDay::allWeekdays();
        QCOMPARE(all.size(), 7);
        QCOMPARE(all.first().name, QString("Sunday"));
        QCOMPARE(all.first().weekdayInt, 1);
        QCOMPARE(all.last().name, QString("Saturday"));
        QCOMPARE(all.last().weekdayInt, 7);
        QVERIFY(!all.first().id.isNull() && all.first().id != all.last().id);
        QCOMPARE(&KLDay::allWeekdays(), &all); // built once
    }

    // The rows are Sunday to Saturday with their English names in every locale, like the rest of the
    // sheet; only the time wheel follows the locale (its 12- or 24-hour clock).
    void weekdayRowsInEveryLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US") << "en_US";
        QTest::newRow("en_GB, Monday first") << "en_GB";
        QTest::newRow("de_DE") << "de_DE";
        QTest::newRow("fr_FR") << "fr_FR";
        QTest::newRow("C") << "C";
    }
    // The default locale applies only while the view model is built and is restored at once. The
    // rows still come out in English with Sunday first, even for en_GB.
    void weekdayRowsInEveryLocale() {
        QFETCH(QString, locale);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        RemindersVM vm;
        QLocale::setDefault(before);
        const QStringList english{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
        const QVariantList rows = vm.property("weekdays").toList();
        QCOMPARE(rows.size(), 7);
        for (int i = 0; i < 7; ++i) {
            const QVariantMap row = rows.at(i).toMap();
            QCOMPARE(row.value("name").toString(), english.at(i));
            QCOMPARE(row.value("weekdayInt").toInt(), i + 1);
        }
    }

    // Stored hours and minutes come from outside: read as numbers with the fraction dropped, and
    // missing when out of range.
    void storedNumbers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("hour");   // -1: read as missing
        QTest::addColumn<int>("minute"); // -1: read as missing
        // Each row gives the expected hour and minute for one stored value; 25 is too large for an
        // hour but a valid minute.
        QTest::newRow("7") << 7.0 << 7 << 7;
        QTest::newRow("0") << 0.0 << 0 << 0;
        QTest::newRow("23") << 23.0 << 23 << 23;
        QTest::newRow("25") << 25.0 << -1 << 25;
        QTest::newRow("59") << 59.0 << -1 << 59;
        QTest::newRow("60") << 60.0 << -1 << -1;
        QTest::newRow("-1") << -1.0 << -1 << -1;
        QTest::newRow("7.5") << 7.5 << 7 << 7;
        QTest::newRow("7.9") << 7.9 << 7 << 7;
        QTest::newRow("23.99") << 23.99 << 23 << 23;
        // 24.5 first loses its fraction to become 24, which is out of the hour range but a valid
        // minute.
        QTest::newRow("24.5") << 24.5 << -1 << 24;
        QTest::newRow("59.9") << 59.9 << -1 << 59;
        QTest::newRow("60.1") << 60.1 << -1 << -1;
        // The fraction goes toward zero, so -0.5 becomes 0 and is in range, while -1.5 becomes -1
        // and reads as missing.
        QTest::newRow("-0.5") << -0.5 << 0 << 0;
        QTest::newRow("-1.5") << -1.5 << -1 << -1;
        // NaN, infinity and 1e300 read as missing for both ranges.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << -1 << -1;
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << -1 << -1;
        QTest::newRow("1e300") << 1e300 << -1 << -1;
    }
    void storedNumbers() {
        QFETCH(double, value);
        QFETCH(int, hour);
        QFETCH(int, minute);
        // value_or(-1) turns a missing result into the -1 the rows use; the same value is checked
        // against 0–23 and 0–59.
        QCOMPARE(RemindersVM::wholeNumberIn(value, 0, 23).value_or(-1), hour);
        QCOMPARE(RemindersVM::wholeNumberIn(value, 0, 59).value_or(-1), minute);
    }

    // A list with any element that is not an integer is ignored as a whole; of an integer list the
    // numbers 1 to 7 count, each once, in stored order.
    void storedDays_data() {
        QTest::addColumn<QVariantList>("stored");
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<QList<int>>("days");
        QTest::newRow("in order") << QVariantList{5, 2} << false << QList<int>{5, 2};
        // Doubles with no fraction count as integers.
        QTest::newRow("whole doubles") << QVariantList{4.0, 1.0} << false << QList<int>{4, 1};
        // The first 3 is kept and the second 3 dropped; 9, 0 and -1 are out of range and dropped;
        // 7 is kept, giving {3, 7}.
        QTest::newRow("duplicates, out of range") << QVariantList{3, 3, 9, 0, -1, 7} << false << QList<int>{3, 7};
        QTest::newRow("empty") << QVariantList{} << false << QList<int>{};
        // Text, even numeric, is not an integer element, so the whole list is ignored.
        QTest::newRow("numeric text") << QVariantList{2, "3", 6} << true << QList<int>{};
        QTest::newRow("other text") << QVariantList{3, "x"} << true << QList<int>{};
        QTest::newRow("a fraction") << QVariantList{2, 7.5} << true << QList<int>{};
        QTest::newRow("beyond any integer") << QVariantList{1e300, 2} << true << QList<int>{};
        QTest::newRow("not a number") << QVariantList{std::nan(""), 2} << true << QList<int>{};
        QTest::newRow("a boolean") << QVariantList{true, 1} << true << QList<int>{};
        QTest::newRow("nested") << QVariantList{QVariantList{1}, 1} << true << QList<int>{};
        QTest::newRow("an object") << QVariantList{QVariantMap{}, 1} << true << QList<int>{};
    }
    void storedDays() {
        QFETCH(QVariantList, stored);
        QFETCH(bool, ignored);
        QFETCH(QList<int>, days);
        const std::optional<QList<int>> read = RemindersVM::storedDays(stored);
        // An empty optional is the ignored case; days are compared only when a list came back.
        QCOMPARE(!read.has_value(), ignored);
        if (read)
            QCOMPARE(*read, days);
    }

    // Loading from the cloud file: nothing stored shows 00:00; hours and minutes lose their fraction
    // and read as missing out of range; a day list that is not all integers leaves the days as they
    // were (Thursday, ticked before the load).
    void loadReminder_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QList<int>>("days");
        // With no keys at all the time shows 00:00, and Thursday (5), ticked before the load,
        // stays.
        QTest::newRow("nothing stored") << QByteArray("{}") << QTime(0, 0) << QList<int>{5};
        QTest::newRow("stored") << QByteArray(R"({"fastingReminderHour": 7, "fastingReminderMinute": 30,
                                                  "fastingReminderDays": [4, 2]})")
                                << QTime(7, 30) << QList<int>{4, 2};
        // 7.9 and 30.5 lose their fractions to give 07:30, but the text "3" makes the day list
        // ignored, so Thursday stays.
        QTest::newRow("fractions") << QByteArray(R"({"fastingReminderHour": 7.9, "fastingReminderMinute": 30.5,
                                                     "fastingReminderDays": [2, "3", 6]})")
                                   << QTime(7, 30) << QList<int>{5};
        // Hour 25 and minute -1 read as missing and show as 0, giving 00:00; the duplicate 3 and
        // the out-of-range 9 drop out, leaving {3, 1}.
        QTest::newRow("out of range") << QByteArray(R"({"fastingReminderHour": 25, "fastingReminderMinute": -1,
                                                        "fastingReminderDays": [3, 3, 9, 1]})")
                                      << QTime(0, 0) << QList<int>{3, 1};
        // Hour 23.5 becomes 23 and the 1e300 minute reads as missing, giving 23:00; 7.5 among the
        // days keeps Thursday.
        QTest::newRow("a fraction among the days, huge minute")
            << QByteArray(R"({"fastingReminderHour": 23.5, "fastingReminderMinute": 1e300,
                              "fastingReminderDays": [2, 7.5]})")
            << QTime(23, 0) << QList<int>{5};
        // Text hour and minute read as missing, and a text day makes the list ignored.
        QTest::newRow("texts") << QByteArray(R"({"fastingReminderHour": "7", "fastingReminderMinute": "30",
                                                 "fastingReminderDays": ["2"]})")
                               << QTime(0, 0) << QList<int>{5};
        // An empty integer list is accepted, so it replaces Thursday with no days.
        QTest::newRow("an empty list") << QByteArray(R"({"fastingReminderDays": []})") << QTime(0, 0) << QList<int>{};
        // 45.99 becomes 45 and the missing hour shows as 0.
        QTest::newRow("minute only") << QByteArray(R"({"fastingReminderMinute": 45.99})") << QTime(0, 45)
                                     << QList<int>{5};
    }
    // The file is written directly before the view model is built. Ticking day 5 first shows
    // whether the load replaces the days or keeps them, and the time is expected on the fixed
    // clock's date.
    void loadReminder() {
        QFETCH(QByteArray, json);
        QFETCH(QTime, time);
        QFETCH(QList<int>, days);
        QFile f(m_kvPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        f.close();
        RemindersVM vm;
        vm.toggleDay(5);
        vm.loadReminder();
        QCOMPARE(vm.selectedDate().time(), time);
        QCOMPARE(vm.selectedDate().date(), Clock::now().date());
        QCOMPARE(vm.selectedDays(), days);
    }

    // Toggling a chosen day removes it and toggling a new one appends it: 2, 6, then 2 again
    // leaves {6}; adding 5 and then 2 gives {6, 5, 2}.
    void toggleKeepsTheOrderOfChoosing() {
        RemindersVM vm;
        vm.toggleDay(2);
        vm.toggleDay(6);
        vm.toggleDay(2);
        QCOMPARE(vm.selectedDays(), QList<int>{6});
        vm.toggleDay(5);
        vm.toggleDay(2);
        QCOMPARE(vm.selectedDays(), (QList<int>{6, 5, 2}));
        QVERIFY(vm.isSelected(5));
        QVERIFY(!vm.isSelected(1));
    }

    // Done replaces the whole schedule: seven cancellations, then the chosen days in weekday order,
    // and the choice stored in the order of choosing.
    void doneReplacesTheSchedule() {
        // A day-6 reminder at 09:00 is scheduled beforehand, and its console line is taken away;
        // Done must remove this reminder.
        NotificationManager::shared().scheduleDailyReminder(QDateTime(QDate(2024, 3, 4), QTime(9, 0)), 6);
        Console::takeCaptured();
        RemindersVM vm;
        vm.loadReminder();
        vm.toggleDay(4);
        vm.toggleDay(1);
        vm.setSelectedDate(QDateTime(QDate(2024, 3, 4), QTime(7, 30)));
        vm.saveReminders();
        QVERIFY(!vm.isPresented());
        // For each day from 1 to 7, one cancellation line is expected, followed by a scheduling
        // line if that day is chosen. The lines interleave as cancel 1, schedule 1, cancel 2,
        // cancel 3, cancel 4, schedule 4, then cancel 5 to 7.
        QStringList expected;
        for (int day = 1; day <= 7; ++day) {
            expected << "Canceled 1 notfications.";
            if (day == 1 || day == 4)
                expected << "Scheduled Daily Fast Reminder";
        }
        QCOMPARE(Console::takeCaptured(), expected);
        QCOMPARE(pendingIds(), (QStringList{"dailyReminder1", "dailyReminder4"}));
        for (const NotificationRequest &r : m_center->pendingRequests()) {
            QCOMPARE(r.title, QString("Time to Fast"));
            // The identifier's last character is the day: dailyReminder4 must carry the trigger
            // weekly(4, 7, 30).
            QCOMPARE(r.trigger, NotificationTrigger::weekly(r.identifier.right(1).toInt(), 7, 30));
        }
        const QJsonObject cloud = readCloud();
        // The days are stored in the order chosen, 4 then 1, while the requests above are in
        // weekday order.
        QCOMPARE(cloud.value("fastingReminderDays").toArray(), (QJsonArray{4, 1}));
        QCOMPARE(cloud.value("fastingReminderHour").toDouble(), 7.0);
        QCOMPARE(cloud.value("fastingReminderMinute").toDouble(), 30.0);

        // The next appearance shows the stored choice.
        RemindersVM again;
        again.loadReminder();
        QCOMPARE(again.selectedDays(), (QList<int>{4, 1}));
        QCOMPARE(again.selectedDate().time(), QTime(7, 30));

        // A relaunch (a new center on the same file) still has both.
        NotificationCenter::setShared(nullptr);
        m_center = makeCenter();
        NotificationCenter::setShared(m_center.get());
        QCOMPARE(pendingIds(), (QStringList{"dailyReminder1", "dailyReminder4"}));

        // Done with no day: none pending, an empty list stored with the time.
        again.toggleDay(4);
        again.toggleDay(1);
        again.setSelectedDate(QDateTime(QDate(2024, 3, 4), QTime(6, 5)));
        again.saveReminders();
        QVERIFY(m_center->pendingRequests().isEmpty());
        const QJsonObject none = readCloud();
        QCOMPARE(none.value("fastingReminderDays").toArray(), QJsonArray());
        QCOMPARE(none.value("fastingReminderHour").toDouble(), 6.0);
        QCOMPARE(none.value("fastingReminderMinute").toDouble(), 5.0);
    }

    // The login entry is the user's choice: Done with a day writes it, Done with none removes it,
    // Cancel leaves it as it is.
    void doneWritesTheAutostartEntry() {
        // The entry path is checked to lie inside the fresh profile, and to be absent at the
        // start, before anything writes it.
        const QString path = Autostart::path();
        QVERIFY(path.startsWith(m_profile->path()));
        QVERIFY(!QFile::exists(path));
        // Scheduled elsewhere (a relaunch finding them pending): no entry.
        NotificationManager::shared().scheduleDailyReminder(QDateTime(QDate(2024, 3, 4), QTime(9, 0)), 6);
        QVERIFY(!QFile::exists(path));

        RemindersVM vm;
        vm.loadReminder();
        vm.toggleDay(4);
        vm.saveReminders();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        // The text must equal Autostart::entry for this program: a desktop entry whose Exec line
        // quotes the program path and adds --hidden.
        QCOMPARE(text, Autostart::entry(QCoreApplication::applicationFilePath()));
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\" --hidden\n"));

        // Deleted by the user, it stays deleted while nothing is saved.
        QVERIFY(QFile::remove(path));
        RemindersVM cancelled;
        cancelled.loadReminder();
        cancelled.toggleDay(2);
        cancelled.cancel();
        QVERIFY(!QFile::exists(path));

        RemindersVM again;
        again.loadReminder();
        // The first Done's stored choice brings day 4 back, so saving writes the entry again;
        // unticking the day and saving removes it.
        QCOMPARE(again.selectedDays(), QList<int>{4});
        again.saveReminders();
        QVERIFY(QFile::exists(path));
        again.toggleDay(4);
        again.saveReminders();
        QVERIFY(!QFile::exists(path));
    }

    // Section index 4 is the entry's Exec line. Inside the quotes, each double quote in the path
    // is written as \" and each backslash as \\.
    void autostartEntryQuotesTheProgram() {
        QCOMPARE(Autostart::entry("/opt/my \"apps\"\\kelvandor").section('\n', 4, 4),
                 QString("Exec=\"/opt/my \\\"apps\\\"\\\\kelvandor\" --hidden"));
    }

    // Cancel after changes: nothing stored, nothing scheduled or cancelled.
    void cancelChangesNothing() {
        // The file and one pending request are set up as if an earlier Done had stored day 2 at
        // 08:00; the file's bytes are kept for comparison after Cancel.
        writeCloud({{"fastingReminderDays", QJsonArray{2}}, {"fastingReminderHour", 8}, {"fastingReminderMinute", 0}});
        NotificationManager::shared().scheduleDailyReminder(QDateTime(QDate(2024, 3, 4), QTime(8, 0)), 2);
        Console::takeCaptured();
        const QByteArray before = [this] {
            QFile f(m_kvPath);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        RemindersVM vm;
        vm.loadReminder();
        vm.toggleDay(3);
        vm.setSelectedDate(QDateTime(QDate(2024, 3, 4), QTime(21, 15)));
        // Day 3 is ticked and the time changed, then Cancel closes the sheet. Unchanged bytes, the
        // single pending request and an empty console show that nothing was stored, scheduled or
        // cancelled.
        vm.cancel();
        QVERIFY(!vm.isPresented());
        QFile f(m_kvPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(pendingIds(), QStringList{"dailyReminder2"});
        QVERIFY(Console::takeCaptured().isEmpty());
    }

    // The sheet as shown in other locales: the rows read Sunday to Saturday, top to bottom, in English;
    // the wheel keeps the locale's clock.
    void sheetRowsInTheLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("twelveHour");
        QTest::newRow("en_US") << "en_US" << true;
        QTest::newRow("de_DE") << "de_DE" << false;
        QTest::newRow("fr_FR") << "fr_FR" << false;
    }
    // The locale applies only while the component is created and is restored before any check.
    // Rows day_1 to day_7 must each sit lower than the one before and show one visible text, the
    // English name. The wheel's model must report a 12-hour clock only for en_US.
    void sheetRowsInTheLocale() {
        QFETCH(QString, locale);
        QFETCH(bool, twelveHour);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        m_theme = std::make_unique<ThemeManager>();
        ThemeManager::setShared(m_theme.get());
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kelvandor.App\nimport Kelvandor.Settings\n"
                          "Window { width: 390; height: 844; visible: true\n"
                          "  RemindersView { anchors.fill: parent } }\n",
                          QUrl("qrc:/tst_reminders/Locale.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QLocale::setDefault(before);
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QStringList english{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
        qreal lastY = -1;
        for (int day = 1; day <= 7; ++day) {
            QQuickItem *row = TestSupport::findItem(window->contentItem(), "day_" + QString::number(day));
            QVERIFY(row);
            const qreal y = row->mapToScene(QPointF(0, 0)).y();
            QVERIFY2(y > lastY, qPrintable(QString("day %1 is not below the one before").arg(day)));
            lastY = y;
            QStringList texts;
            // Only visible text items are collected, so hidden labels in a row are not counted.
            for (QQuickItem *text : row->findChildren<QQuickItem *>())
                if (text->inherits("QQuickText") && text->isVisible())
                    texts << text->property("text").toString();
            QCOMPARE(texts, QStringList{english.at(day - 1)});
        }
        QQuickItem *wheel = TestSupport::findItem(window->contentItem(), "timeWheel");
        QVERIFY(wheel);
        QObject *model = wheel->property("model").value<QObject *>();
        QVERIFY(model);
        QCOMPARE(model->property("twelveHour").toBool(), twelveHour);
        // The window goes first, so the theme it was built with outlives it; then the shared theme
        // is cleared and freed.
        window.reset();
        ThemeManager::setShared(nullptr);
        m_theme.reset();
    }

    // The sheet in a window: Monday and Wednesday at 07:30 by taps; the footer and its link while
    // notifications are not allowed.
    void sheetInAWindow() {
        // Denied is stored before the sheet is built, so the footer with its settings link
        // appears; the opener only counts its calls.
        m_profile->defaults()->setValue(NotificationCenter::authorizationStatusKey, "denied");
        Palette::setDark(false);
        m_theme = std::make_unique<ThemeManager>();
        ThemeManager::setShared(m_theme.get());
        int opened = 0;
        NotificationManager::shared().setAppSettingsOpener([&] { ++opened; });
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kelvandor.App\nimport Kelvandor.Settings\n"
                          "Window { width: 390; height: 844; visible: true\n"
                          "  property alias sheet: sheet\n"
                          "  RemindersView { id: sheet; anchors.fill: parent } }\n",
                          QUrl("qrc:/tst_reminders/Root.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *vm = window->property("sheet").value<QObject *>()->property("editor").value<RemindersVM *>();
        QVERIFY(vm);
        // the settings answer arrives on a later turn and hides nothing until then
        QTRY_VERIFY(!vm->notificationsEnabled());
        // Loaders' items are not QObject children of the window: walk the item tree.
        std::function<QQuickItem *(QQuickItem *, const QString &)> walk = [&](QQuickItem *i, const QString &name) -> QQuickItem * {
            // Depth-first search that returns the first item with the name, the starting item
            // included.
            if (i->objectName() == name)
                return i;
            for (QQuickItem *c : i->childItems())
                if (QQuickItem *found = walk(c, name))
                    return found;
            return nullptr;
        };
        auto find = [&](const QString &name) { return walk(window->contentItem(), name); };
        // QTRY waits until the footer exists.
        QTRY_VERIFY(find("notificationsDisabledFooter"));
        QTest::qWait(50);
        // Clicks an item's centre mapped to scene coordinates; a missing item fails the test and
        // returns from the lambda.
        auto click = [&](QQuickItem *item) {
            QVERIFY(item);
            const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, c.toPoint());
        };
        click(find("notificationsDisabledFooter"));
        QCOMPARE(opened, 1);

        QQuickItem *monday = find("day_2");
        QQuickItem *wednesday = find("day_4");
        QVERIFY(monday && wednesday);
        // Monday is day_2 and Wednesday day_4. One is ticked by mouse and the other by Space on
        // its focused button, giving {2, 4} in the order chosen.
        click(monday->findChild<QQuickItem *>("dayButton"));
        // the keyboard: Space on a focused row
        QQuickItem *wednesdayButton = wednesday->findChild<QQuickItem *>("dayButton");
        wednesdayButton->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Space);
        QCOMPARE(vm->selectedDays(), (QList<int>{2, 4}));
        QVERIFY(monday->findChild<QQuickItem *>("dayCheckmark")->isVisible());
        QVERIFY(!find("day_3")->findChild<QQuickItem *>("dayCheckmark")->isVisible());
        vm->setSelectedDate(QDateTime(QDate(2024, 3, 4), QTime(7, 30)));
        click(find("doneButton"));
        QVERIFY(pendingIds().isEmpty()); // not allowed: the requests are refused
        // The days are stored even though no request was accepted.
        QCOMPARE(readCloud().value("fastingReminderDays").toArray(), (QJsonArray{2, 4}));

        // With permission the footer goes and Done leaves two weekly requests.
        m_center->setAuthorizationStatus(NotificationCenter::Authorized);
        NotificationManager::shared().notificationSettingsHandler(NotificationCenter::Authorized);
        QTRY_VERIFY(vm->notificationsEnabled());
        QTRY_VERIFY(!find("notificationsDisabledFooter"));
        vm->saveReminders();
        // Done now leaves both weekly requests, and day 4's next firing is at 07:30.
        QCOMPARE(pendingIds(), (QStringList{"dailyReminder2", "dailyReminder4"}));
        QCOMPARE(m_center->nextFireDate("dailyReminder4")->time(), QTime(7, 30));
        // The shared theme is cleared before the theme it points to is freed.
        ThemeManager::setShared(nullptr);
        m_theme.reset();
    }
};

QTEST_MAIN(TestReminders)
#include "tst_reminders.moc"
