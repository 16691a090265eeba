/*
 * Checks the first-run onboarding view model and its sheet: the fixed three pages, Continue moving
 * through them, and on the last page sending a signal and asking for notification permission. It
 * also checks what the answer writes to the profile, the center and the console, and what
 * disappearance stores. Each test runs on a fresh profile with its own notification center
 * installed as the shared one, and that center's permission prompter only queues answer callbacks
 * in m_prompts, so a test decides when and how each prompt is answered. init and cleanup set up
 * and remove this shared state, and empty the recorded haptics, analytics signals and console
 * lines so each test sees only its own.
 */
#include "Analytics.h"
#include "Application.h"
#include "Clock.h"
#include "Console.h"
#include "Haptics.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "OnboardingVM.h"
#include "Palette.h"
#include "Presenter.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using OnboardingView::OnboardingVM;

// The first-run pages: the pages, Continue, the permission request and its answer, and what their
// disappearance records.
class TestOnboarding : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    // Owned here but installed as the shared center in init; cleanup clears the shared pointer
    // before resetting this one, so the shared pointer never outlives the object.
    std::unique_ptr<NotificationCenter> m_center;
    // Calling one of these with true or false gives that prompt its answer; the list's size is the
    // number of prompts raised.
    QList<std::function<void(bool)>> m_prompts; // prompts shown, waiting for an answer

    // The stored flag that the permission answer is expected to set, compared with the answer
    // given.
    QVariant enabled() const { return m_profile->defaults()->value("notificationsEnabled"); }

private slots:
    // Haptics are switched on here so that continueAdvances can turn them off for one row;
    // m_prompts is emptied before the prompter is installed, so no prompt from an earlier test is
    // counted.
    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        m_profile->defaults()->setValue(Haptics::settingKey, true);
        m_center = std::make_unique<NotificationCenter>(m_profile->path() + "/notifications.json");
        m_prompts.clear();
        // The prompter shows nothing and only keeps the callback, so a test can count prompts and
        // answer each one later.
        m_center->setPermissionPrompter([this](std::function<void(bool)> answer) { m_prompts.append(answer); });
        NotificationCenter::setShared(m_center.get());
        // The tests call MainQueue::drain before checking any result that comes from work queued
        // on the main queue.
        MainQueue::setManual(true);
        Haptics::shared().setRecording(true);
        // Taking the recorded haptics right after switching recording on means each test starts
        // with an empty record.
        Haptics::shared().takeRecorded();
        Analytics::resetSentSignals();
        Console::setCapturing(true);
        // Likewise empties the captured console lines at the start.
        Console::takeCaptured();
    }
    // Undoes init in reverse order: recording off, queued work dropped, automatic mode restored,
    // then the shared center cleared before the center and the profile are destroyed.
    void cleanup() {
        Console::setCapturing(false);
        Haptics::shared().setRecording(false);
        MainQueue::clear();
        MainQueue::setManual(false);
        NotificationCenter::setShared(nullptr);
        m_center.reset();
        m_profile.reset();
    }

    // The page list is static and has three pages. Only the first uses a rounded image and is not
    // a gradient symbol; the other two are gradient symbols.
    void pages() {
        const QList<OnboardingView::OnboardPage> &p = OnboardingVM::pages();
        QCOMPARE(p.size(), 3);
        QCOMPARE(p[0].image, QString("Icon-1"));
        QVERIFY(!p[0].isSymbol && p[0].roundedImage && !p[0].isGradient);
        QCOMPARE(p[0].title, QString("Welcome to Kelvandor"));
        QCOMPARE(p[0].subtitle, QString("Track and manage your intermittent fasting sessions."));
        QCOMPARE(p[1].image, QString("heart.text.square.fill"));
        QVERIFY(p[1].isSymbol && !p[1].roundedImage && p[1].isGradient);
        QCOMPARE(p[1].title, QString("Achieve Your Health Goals"));
        QCOMPARE(p[1].subtitle, QString("Look and feel better than ever."));
        QCOMPARE(p[2].image, QString("bell.badge.fill"));
        QVERIFY(p[2].isSymbol && !p[2].roundedImage && p[2].isGradient);
        QCOMPARE(p[2].title, QString("Reminders"));
        QCOMPARE(p[2].subtitle, QString("Enable notifications and set up reminders to be notified when to fast."));
    }

    // Continue on the first two pages only moves on, with a light haptic (none when haptics are off).
    void continueAdvances_data() {
        QTest::addColumn<bool>("haptics");
        QTest::newRow("haptics on") << true;
        QTest::newRow("haptics off") << false;
    }
    // Selection starts at 0, and two taps reach the last index, 2, with one light impact per tap
    // when haptics are on. Until the last page is reached, nothing prompts, sends a signal or
    // dismisses, and setSelection(7) is held at 2.
    void continueAdvances() {
        QFETCH(bool, haptics);
        m_profile->defaults()->setValue(Haptics::settingKey, haptics);
        OnboardingVM vm;
        QCOMPARE(vm.selection(), 0);
        vm.continueTapped();
        QCOMPARE(vm.selection(), 1);
        vm.continueTapped();
        QCOMPARE(vm.selection(), 2);
        const QList<Haptics::Kind> expected =
            haptics ? QList<Haptics::Kind>{Haptics::LightImpact, Haptics::LightImpact} : QList<Haptics::Kind>{};
        QCOMPARE(Haptics::shared().takeRecorded(), expected);
        // Drained before the checks so that anything the taps queued has run.
        MainQueue::drain();
        QVERIFY(m_prompts.isEmpty());
        QVERIFY(Analytics::sentSignals().isEmpty());
        QVERIFY(vm.isPresented());
        vm.setSelection(7); // kept on the pages
        QCOMPARE(vm.selection(), 2);
    }

    // On the last page (reached by Continue or by swiping) Continue asks, sends the signal at once,
    // and closes when the answer has come.
    void lastPageAsksAndClosesOnTheAnswer_data() {
        QTest::addColumn<bool>("swiped");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QStringList>("lines");
        // A refusal gives only the enabled line; "All set!" appears only when the answer allows.
        QTest::newRow("continued, allowed") << false << true
                                            << QStringList{"All set!", "Notification Enabled: true"};
        QTest::newRow("swiped, allowed") << true << true << QStringList{"All set!", "Notification Enabled: true"};
        QTest::newRow("continued, refused") << false << false << QStringList{"Notification Enabled: false"};
    }
    // Both paths end on page 2. The haptics recorded on the way are taken away, so only the last
    // tap's light impact is compared.
    void lastPageAsksAndClosesOnTheAnswer() {
        QFETCH(bool, swiped);
        QFETCH(bool, allow);
        QFETCH(QStringList, lines);
        OnboardingVM vm;
        if (swiped) {
            vm.setSelection(2);
        } else {
            vm.continueTapped();
            vm.continueTapped();
        }
        Haptics::shared().takeRecorded();
        vm.continueTapped();
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::LightImpact});
        // The signal goes out on the tap itself, before any answer, and the prompter is called
        // exactly once.
        QCOMPARE(Analytics::sentSignals(), QStringList{"onboardingFinished"});
        QCOMPARE(m_prompts.size(), 1);
        MainQueue::drain();
        QVERIFY(vm.isPresented()); // stays until the answer
        // Answering the only prompt and draining delivers the answer. Only then does the view
        // close, does the flag match the answer, and does the center's status become Authorized or
        // Denied.
        m_prompts.takeFirst()(allow);
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), lines);
        QVERIFY(!vm.isPresented());
        QCOMPARE(enabled(), QVariant(allow));
        QCOMPARE(m_center->authorizationStatus(), allow ? NotificationCenter::Authorized : NotificationCenter::Denied);
        QVERIFY(!m_profile->defaults()->contains("onboardingPresented")); // only when the sheet has gone
    }

    // Two taps before the answer: two signals, two requests, one prompt, both answered.
    void continueTwiceOnTheLastPage() {
        OnboardingVM vm;
        vm.setSelection(2);
        vm.continueTapped();
        vm.continueTapped();
        QCOMPARE(Analytics::sentSignals(), (QStringList{"onboardingFinished", "onboardingFinished"}));
        QCOMPARE(m_prompts.size(), 1);
        m_prompts.takeFirst()(true);
        MainQueue::drain();
        QCOMPARE(Console::takeCaptured(), (QStringList{"All set!", "Notification Enabled: true", "All set!",
                                                       "Notification Enabled: true"}));
        QVERIFY(!vm.isPresented());
    }

    // Disappearance: "onboardingPresented" for good, and the permission asked again, which the
    // center answers at once; the line comes even when the pages are gone by then.
    void disappearanceRecordsAndAsksAgain() {
        // Starting as Denied lets the repeated request be answered from the status with no prompt,
        // as the empty m_prompts below shows.
        m_center->setAuthorizationStatus(NotificationCenter::Denied);
        auto vm = std::make_unique<OnboardingVM>();
        vm->onDisappearAction();
        QCOMPARE(m_profile->defaults()->value("onboardingPresented"), QVariant(true));
        // The view model is destroyed before the queue is drained, so the console line checked
        // below comes from work that outlives it.
        vm.reset();
        MainQueue::drain();
        QVERIFY(m_prompts.isEmpty());
        QCOMPARE(Console::takeCaptured(), QStringList{"Notification Enabled: false"});
        QCOMPARE(enabled(), QVariant(false));
    }

    // The pages in a window as the timer presents them: not dismissible, turned by wheel and keys;
    // torn down while showing (the process ends) they are not recorded as shown.
    void sheetInAWindow() {
        // Software rendering lets the window be exposed without a GPU. The queue goes back to
        // automatic mode because nothing in this test drains it.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        MainQueue::setManual(false);
        Palette::setDark(false);
        ThemeManager theme;
        ThemeManager::setShared(&theme);
        auto engine = std::make_unique<QQmlEngine>();
        engine->addImportPath("qrc:/");
        QQmlComponent component(engine.get());
        // The inline root binds a SheetPresentation to the window's shown property with
        // interactive dismissal disabled, and lays a PresentationLayer over the base item. Setting
        // shown to true presents the onboarding sheet.
        component.setData("import QtQuick\nimport Kelvandor.App\n"
                          "Window { id: w; width: 390; height: 844; visible: true\n"
                          "  property bool shown: false\n"
                          "  property alias sheet: sheet\n"
                          "  Item { id: base; anchors.fill: parent\n"
                          "    SheetPresentation { id: sheet; target: w; flag: \"shown\"\n"
                          "      source: \"qrc:/Kelvandor/Settings/OnboardingView.qml\"\n"
                          "      interactiveDismissDisabled: true } }\n"
                          "  PresentationLayer { anchors.fill: parent; base: base } }\n",
                          QUrl("qrc:/tst_onboarding/Root.qml"));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Registered for the length of the test and unregistered with nullptr before the window is
        // destroyed.
        Application::shared().trackWindow(window.get());
        window->setProperty("shown", true);
        // The presented sheet is the top presenter entry, and its content exposes the view model
        // as the onboarding property.
        const Presenter::Entry *top = Presenter::shared()->top();
        QVERIFY(top && top->content);
        QVERIFY(!Presenter::shared()->isDismissible(top->id));
        auto *vm = top->content->property("onboarding").value<OnboardingVM *>();
        QVERIFY(vm);
        // Gives the presentation time to settle before any input reaches it.
        QTest::qWait(350);

        // a tap outside, a drag down and the user's own dismissal leave it up
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(195, 4));
        // Press near the top, then ten 80-pixel moves down at 16 ms each, then release near the
        // bottom: a drag down almost the whole window height.
        QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(195, 30));
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(window.get(), QPoint(195, 30 + 80 * i), 16);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(195, 830));
        QVERIFY(!Presenter::shared()->dismissInteractively(top->id));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTest::qWait(400);
        // After the tap, the drag, the refused dismissal and Escape, shown is still true and one
        // entry remains.
        QVERIFY(window->property("shown").toBool());
        QCOMPARE(Presenter::shared()->count(), 1);

        // the arrow keys and the wheel turn the pages
        top->content->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Right);
        QCOMPARE(vm->selection(), 1);
        QTest::keyClick(window.get(), Qt::Key_Left);
        QCOMPARE(vm->selection(), 0);
        QQuickItem *pager = top->content->property("pager").value<QQuickItem *>();
        QVERIFY(pager);
        // One wheel notch (angle delta -120) at the pager's centre in scene coordinates moves the
        // selection from 0 to 1 at once. The pager's currentIndex follows later, hence QTRY.
        const QPointF centre = pager->mapToScene(QPointF(pager->width() / 2, pager->height() / 2));
        QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(window.get(), &wheel);
        QCOMPARE(vm->selection(), 1);
        QTRY_COMPARE(pager->property("currentIndex").toInt(), 1);
        // a horizontal drag turns them too
        QTest::qWait(400);
        // From x 330 to 50 in ten steps of 28 pixels at y 300, a leftward drag that moves from
        // page 1 to page 2.
        QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(330, 300));
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(window.get(), QPoint(330 - 28 * i, 300), 16);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(50, 300));
        QTRY_COMPARE(vm->selection(), 2);

        // the process ends with the pages up: nothing recorded, so they come back next time
        Application::shared().trackWindow(nullptr);
        window.reset();
        engine.reset();
        QVERIFY(!m_profile->defaults()->contains("onboardingPresented"));
        // The shared theme is cleared before the local ThemeManager goes out of scope, and the
        // presenter is emptied so the next test starts with no entries.
        ThemeManager::setShared(nullptr);
        Presenter::shared()->dismissAll();
    }
};

QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
