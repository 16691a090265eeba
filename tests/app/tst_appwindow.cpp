#include "NotificationManager.h"
#include "Persistence.h"
#include "Presentation.h"
#include "Presenter.h"
#include "StoreMirror.h"
#include "SyncMonitor.h"
#include "TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The app's own window, as the program loads it: what the presentation helpers find in it and the
// notification page it opens.
class TestAppWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::AppWindow> m_appWindow;
    QQuickWindow *m_window = nullptr;
    // Seen on the turn that handles the first frame, after the app's own handler.
    bool m_firstFrameSeen = false;
    bool m_mirrorStartedOnFirstFrame = false;

    QObject *tabView() const { return m_appWindow->tabView(); }
    static QString titleOf(QObject *object) {
        return object ? object->property("title").toString() : QStringLiteral("<none>");
    }
    void click(QQuickItem *item) {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre);
    }
    // The notification page opened the way the reminders editor and the Settings tab open it.
    QQuickItem *openNotificationPage() {
        NotificationManager::shared().openAppSettings();
        const Presenter::Entry *top = Presenter::shared()->top();
        if (!top || top->url.fileName() != QLatin1String("AppNotificationSettingsView.qml"))
            return nullptr;
        QTest::qWait(500); // the sheet's slide up
        return top->content;
    }

private slots:
    void initTestCase() {
        m_appWindow = std::make_unique<TestSupport::AppWindow>([this](QQuickWindow *window) {
            auto *once = new QObject(this);
            connect(
                window, &QQuickWindow::frameSwapped, once,
                [this, once] {
                    m_firstFrameSeen = true;
                    StoreMirror *mirror = PersistenceController::shared().container()->cloudMirror();
                    m_mirrorStartedOnFirstFrame = mirror && mirror->mirror()->isStarted();
                    once->deleteLater();
                },
                Qt::QueuedConnection);
        });
        QVERIFY(m_appWindow->isValid());
        m_window = m_appWindow->window();
        m_window->requestActivate();
        QTest::qWait(300); // past the launch prompts
        Presenter::shared()->dismissAll();
        QTRY_COMPARE(Presenter::shared()->count(), 0);
    }
    void cleanup() {
        Presenter::shared()->dismissAll();
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        tabView()->setProperty("selection", 0);
    }
    void cleanupTestCase() { m_appWindow.reset(); }

    // The first frame's turn does nothing else; the mirror's first import starts on the next one,
    // with the sync status already listening, so that the status shows that import. The status,
    // made after the first frame, still shows the mirror's setup during the store's load.
    void mirrorStartsAfterTheFirstFrame() {
        QVERIFY(m_firstFrameSeen);
        QVERIFY(!m_mirrorStartedOnFirstFrame);
        StoreMirror *mirror = PersistenceController::shared().container()->cloudMirror();
        QVERIFY(mirror);
        QTRY_VERIFY(mirror->mirror()->isStarted());
        QTRY_VERIFY(!mirror->mirror()->isBusy());
        QTRY_COMPARE(SyncMonitor::shared().importState().kind, SyncMonitor::SyncState::Succeeded);
        QCOMPARE(SyncMonitor::shared().setupState().kind, SyncMonitor::SyncState::Succeeded);
    }

    // Each tab is built on first use by a loader; the top view is the tab's visible page.
    void topViewOfEveryTab_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("title");
        QTest::newRow("timer") << 0 << "Timer";
        QTest::newRow("progress, built now") << 1 << "Progress";
        QTest::newRow("settings, built now") << 2 << "Settings";
        QTest::newRow("progress, already built") << 1 << "Progress";
    }
    void topViewOfEveryTab() {
        QFETCH(int, tab);
        QFETCH(QString, title);
        tabView()->setProperty("selection", tab);
        QObject *root = rootViewController();
        QVERIFY(root);
        QObject *top = topViewController(root);
        QCOMPARE(titleOf(top), title);
        QVERIFY(top->inherits("QQuickItem") && qobject_cast<QQuickItem *>(top)->isVisible());
    }

    void topViewOfASheetOverATab() {
        QObject *page = m_window->findChild<QObject *>(QStringLiteral("timerPage"));
        QVERIFY(page);
        QObject *vm = page->property("viewModel").value<QObject *>();
        vm->setProperty("editFastGoalViewPresented", true);
        QTRY_COMPARE(Presenter::shared()->count(), 1);
        QCOMPARE(titleOf(topViewController(rootViewController())), QStringLiteral("Change Fast Goal"));
    }

    // The notification page has a bar with its title and Done; Done, Escape and Return close it.
    void notificationPageHasATitleAndCloses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Done clicked") << "click";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Return") << "return";
    }
    void notificationPageHasATitleAndCloses() {
        QFETCH(QString, how);
        QQuickItem *content = openNotificationPage();
        QVERIFY(content);
        QObject *top = topViewController(rootViewController());
        QCOMPARE(titleOf(top), QStringLiteral("Notifications"));
        QQuickItem *bar = content->findChild<QQuickItem *>(QStringLiteral("navigationBar"));
        QVERIFY(bar);
        QVERIFY(bar->isVisible() && bar->height() > 0);
        QQuickItem *done = TestSupport::findItem(content, QStringLiteral("doneButton"));
        QVERIFY(done);
        QCOMPARE(done->property("text").toString(), QStringLiteral("Done"));
        QVERIFY(TestSupport::findItem(content, QStringLiteral("allowSwitch")));
        if (how == "click")
            click(done);
        else
            QTest::keyClick(m_window, how == "escape" ? Qt::Key_Escape : Qt::Key_Return);
        QTRY_COMPARE(Presenter::shared()->count(), 0);
    }
};

QTEST_MAIN(TestAppWindow)
#include "tst_appwindow.moc"
