#include "NotificationManager.h"
#include "Presentation.h"
#include "Presenter.h"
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
        m_appWindow = std::make_unique<TestSupport::AppWindow>();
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
