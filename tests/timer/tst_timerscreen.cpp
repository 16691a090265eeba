#include "Clock.h"
#include "Haptics.h"
#include "Palette.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "TimerVM.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The timer screen in a window: which rows show in each state, and what the taps do.
class TestTimerScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    QQuickItem *item(const QString &name) const { return m_window->findChild<QQuickItem *>(name); }
    TimerView::TimerVM *vm() const {
        return m_window->property("page")
            .value<QObject *>()
            ->property("viewModel")
            .value<TimerView::TimerVM *>();
    }
    QString text(const QString &name) const {
        return item(name) ? item(name)->property("text").toString() : "?";
    }
    bool shown(const QString &name) const { return item(name) && item(name)->isVisible(); }
    void click(QQuickItem *target) {
        QVERIFY(target);
        QTest::qWait(50); // let the list lay itself out
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void settle() { QTest::qWait(30); }

private slots:
    void initTestCase() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(m_home.isValid());
        TestSupport::useFreshHome(m_home);
        m_defaults = std::make_unique<UserDefaults>(m_home.path() + "/config/Kelvandor/Kelvandor.conf");
        UserDefaults::setStandard(m_defaults.get());
        m_defaults->setValue(Haptics::settingKey, true);
        Palette::setDark(false);
        m_theme = std::make_unique<ThemeManager>();
        ThemeManager::setShared(m_theme.get());
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
        Haptics::shared().setRecording(true);
    }

    void init() {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath("qrc:/");
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\n"
                          "import Kelvandor.Timer\n"
                          "Window {\n"
                          "  width: 390; height: 844; visible: true\n"
                          "  property alias page: page\n"
                          "  TimerView { id: page; anchors.fill: parent }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_timerscreen/Root.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        Haptics::shared().takeRecorded();
    }
    void cleanup() {
        m_window.reset();
        m_engine.reset();
    }
    void cleanupTestCase() {
        Clock::useSystem();
        UserDefaults::setStandard(nullptr);
    }

    // No fast: the setting rows, no mood row, the idle dial and the Start button.
    void idle() {
        QVERIFY(vm());
        QVERIFY(!vm()->isFasting());
        QVERIFY(shown("changeFastRow"));
        QVERIFY(shown("editRemindersRow"));
        QVERIFY(!shown("startRow"));
        QVERIFY(!shown("goalRow"));
        QVERIFY(!shown("moodRow"));
        QVERIFY(shown("weightRow"));
        QCOMPARE(text("dialCaption"), QStringLiteral("Time Since Last Fast"));
        QCOMPARE(text("headerWeekday"), QStringLiteral("Tuesday"));
        QCOMPARE(text("headerDate"), QStringLiteral("December 15, 2026"));
        QCOMPARE(text("fastNameCapsule"), QStringLiteral("16:8"));
        QCOMPARE(text("fastButtonLabel"), QStringLiteral("Start 16h Fast"));
        QCOMPARE(item("fastButton")->property("color").value<QColor>().rgba(),
                 QColor(m_theme->primaryColor()).rgba());
        QCOMPARE(item("dialProgress")->property("fraction").toReal(), 0.0);
    }

    // The rows set their flags (the sheets come later); the header and capsule set theirs.
    void flags_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("haptic"); // -1 none
        QTest::newRow("change fast") << "changeFastRow"
                                     << "editFastGoalViewPresented" << -1;
        QTest::newRow("reminders") << "editRemindersRow"
                                   << "editReminderViewPresented" << -1;
        QTest::newRow("weight") << "weightRow"
                                << "logWeightViewPresented" << -1;
        QTest::newRow("capsule") << "fastNameCapsule"
                                 << "editFastGoalViewPresented" << int(Haptics::LightImpact);
        QTest::newRow("customize") << "customizeButton"
                                   << "timerCustomizationViewPresented" << int(Haptics::LightImpact);
    }
    void flags() {
        QFETCH(QString, target);
        QFETCH(QString, flag);
        QFETCH(int, haptic);
        QVERIFY(!vm()->property(flag.toLatin1()).toBool());
        click(item(target));
        QVERIFY(vm()->property(flag.toLatin1()).toBool());
        const QList<Haptics::Kind> fired = Haptics::shared().takeRecorded();
        if (haptic < 0)
            QVERIFY(fired.isEmpty());
        else
            QCOMPARE(fired, QList<Haptics::Kind>{Haptics::Kind(haptic)});
    }

    // Start, follow to the goal, end: the rows switch both ways.
    void startAndEnd() {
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
        QCOMPARE(item("fastButton")->property("color").value<QColor>().rgba(),
                 QColor(Palette::secondarySystemGroupedBackground()).rgba());
        vm()->updateProgress();
        settle();
        QCOMPARE(text("dialCaption"), QStringLiteral("Remaining (100%)"));

        Clock::advance(8 * 3600 * 1000);
        vm()->updateProgress();
        settle();
        QCOMPARE(text("dialCaption"), QStringLiteral("Remaining (50%)"));
        QCOMPARE(text("dialTime"), QStringLiteral("8:00:00"));

        Clock::advance(8 * 3600 * 1000 + 60 * 1000);
        vm()->updateProgress();
        settle();
        QVERIFY(vm()->exceededTime());
        QCOMPARE(text("dialCaption"), QStringLiteral("Remaining (0%)"));
        QCOMPARE(item("dialTime")->property("color").value<QColor>().rgba(),
                 QColor(m_theme->primaryColor()).rgba());
        QCOMPARE(item("fastButton")->property("color").value<QColor>().rgba(),
                 QColor(m_theme->primaryColor()).rgba());
        QTRY_COMPARE(item("dialProgress")->property("fraction").toReal(), 1.0);

        // The mood and Start rows set their flags.
        click(item("moodRow"));
        QVERIFY(vm()->editMoodViewPresented());
        click(item("startRow"));
        QVERIFY(vm()->editStartTimeViewPresented());

        click(item("fastButton"));
        QTRY_VERIFY(!vm()->isFasting());
        QTRY_VERIFY(shown("changeFastRow"));
        QVERIFY(!shown("moodRow"));
        QVERIFY(!shown("startRow"));
        QCOMPARE(text("dialCaption"), QStringLiteral("Time Since Last Fast"));
    }
};

QTEST_MAIN(TestTimerScreen)
#include "tst_timerscreen.moc"
