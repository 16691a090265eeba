#include "Bundle.h"
#include "Clock.h"
#include "Console.h"
#include "MailComposer.h"
#include "Presenter.h"
#include "TestSupport.h"

#include <QAtomicInt>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The Settings tab in the app's own window: what its appearance does, and the share sheet's road
// with no QML warning on the way.
namespace {
QMutex s_warningsMutex;
QStringList s_qmlWarnings;
QtMessageHandler s_previousHandler = nullptr;

// Any warning of the QML engine or of a QML file is a fault of the screen.
void recordQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QLatin1String category(context.category ? context.category : "");
    const bool fromQml = category.startsWith(QLatin1String("qt.qml")) || category == QLatin1String("qml") ||
                         category == QLatin1String("js") || message.contains(QLatin1String(".qml:"));
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml) {
        QMutexLocker lock(&s_warningsMutex);
        s_qmlWarnings << message;
    }
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

QStringList takeQmlWarnings() {
    QMutexLocker lock(&s_warningsMutex);
    return std::exchange(s_qmlWarnings, {});
}
} // namespace

class TestSettingsScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::AppWindow> m_appWindow;
    QQuickWindow *m_window = nullptr;
    QAtomicInt m_mailChecks;

    QObject *tabView() const { return m_appWindow->tabView(); }
    QQuickItem *find(const QString &name) const { return TestSupport::findItem(m_window->contentItem(), name); }
    int appearanceLines() {
        int n = 0;
        for (const QString &line : Console::takeCaptured())
            if (line.startsWith("Notifications are "))
                ++n;
        return n;
    }
    void click(QQuickItem *item) {
        QVERIFY(item);
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QVERIFY2(m_window->contentItem()->contains(centre), "the item is off the window");
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre);
    }
    // Scrolls the Settings list until `row` is in the middle of the window.
    void reveal(QQuickItem *row) {
        QQuickItem *list = find("settingsList");
        QVERIFY(list && row);
        const qreal offset = row->mapToItem(list, QPointF(0, 0)).y() - list->height() / 2;
        list->setProperty("contentY", list->property("contentY").toReal() + offset);
        QTest::qWait(50);
    }
    // The Settings screen's view model: the page above the list.
    QObject *settingsViewModel() const {
        for (QQuickItem *i = find("settingsList"); i; i = i->parentItem())
            if (QObject *vm = i->property("viewModel").value<QObject *>())
                return vm;
        return nullptr;
    }
    // The control of the sheet's activity tile of `type` (the tiles are a repeater's items).
    static QQuickItem *shareActivity(QQuickItem *item, const QString &type) {
        if (item->objectName() == "shareActivity" && item->property("activityType").toString() == type)
            return TestSupport::findItem(item, "activityControl");
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = shareActivity(child, type))
                return found;
        return nullptr;
    }
    // Opens the share sheet with a tap on "Share Kelvandor"; its content once it has slid up.
    QQuickItem *openShareSheet() {
        QQuickItem *row = find("shareRow");
        reveal(row);
        click(row);
        const Presenter::Entry *top = Presenter::shared()->top();
        if (!top || top->url.fileName() != QLatin1String("ShareSheetView.qml"))
            return nullptr;
        QTest::qWait(500); // the slide up
        return top->content;
    }

private slots:
    void initTestCase() {
        Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(9, 30)));
        s_previousHandler = qInstallMessageHandler(recordQmlWarnings);
        MailComposer::setHandlerCheck([this] {
            m_mailChecks.fetchAndAddRelaxed(1);
            return false;
        });
        MailComposer::setOpener([](const QUrl &, std::function<void(bool, const QString &)> done) { done(false, "no"); });
        m_appWindow = std::make_unique<TestSupport::AppWindow>();
        QVERIFY(m_appWindow->isValid());
        m_window = m_appWindow->window();
        m_window->requestActivate();
        QTRY_VERIFY(m_window->isActive());
        QTest::qWait(400); // past the launch prompts and the activation's own settings query
        Presenter::shared()->dismissAll();
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        Console::setCapturing(true);
    }
    void cleanupTestCase() {
        Console::setCapturing(false);
        m_appWindow.reset();
        MailComposer::setHandlerCheck({});
        MailComposer::setOpener({});
        qInstallMessageHandler(s_previousHandler);
        Clock::useSystem();
    }

    // The first showing of the tab is one appearance, and so is each return to it: one notification
    // settings query and one mail-program query each time.
    void appearanceRunsOncePerAppearance() {
        Console::takeCaptured();
        m_mailChecks.storeRelaxed(0);
        tabView()->setProperty("selection", 2);
        QTRY_VERIFY(find("settingsList") && find("settingsList")->isVisible());
        QTest::qWait(300); // every answer of the appearance has come
        QCOMPARE(m_mailChecks.loadRelaxed(), 1);
        QCOMPARE(appearanceLines(), 1);

        tabView()->setProperty("selection", 0);
        QTest::qWait(100);
        tabView()->setProperty("selection", 2);
        QTest::qWait(300);
        QCOMPARE(m_mailChecks.loadRelaxed(), 2);
        QCOMPARE(appearanceLines(), 1);
        QVERIFY2(takeQmlWarnings().isEmpty(), "the Settings tab raised QML warnings");
    }

    // "Share Kelvandor": the sheet opens with the store link, closes by its button, by a tap beside it
    // and by an activity, and none of it raises a QML warning.
    void shareSheetRoadRaisesNoQmlWarning() {
        tabView()->setProperty("selection", 2);
        QTRY_VERIFY(find("shareRow") && find("shareRow")->isVisible());
        takeQmlWarnings();
        Console::takeCaptured();

        QQuickItem *sheet = openShareSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->property("activityItems").toList(), QVariantList{Bundle::appStoreURL()});
        QObject *vm = settingsViewModel();
        QVERIFY(vm);
        QVERIFY(vm->property("shareViewPresented").toBool());
        click(sheet->findChild<QQuickItem *>("shareCloseControl"));
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        QStringList lines;
        QTRY_VERIFY((lines += Console::takeCaptured()).contains("Canceled"));
        QCOMPARE(lines, QStringList{"Canceled"});

        sheet = openShareSheet();
        QVERIFY(sheet);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, QPoint(m_window->width() / 2, 40)); // beside it
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        QVERIFY(!vm->property("shareViewPresented").toBool());

        sheet = openShareSheet();
        QVERIFY(sheet);
        click(shareActivity(sheet, "copyToPasteboard"));
        // A completed share asks for a review: the prompt follows the sheet.
        QTRY_VERIFY(Presenter::shared()->top() && Presenter::shared()->top()->style == Presenter::Alert);
        QCOMPARE(Presenter::shared()->count(), 1);
        QVERIFY(!vm->property("shareViewPresented").toBool());
        QTest::qWait(300);
        Presenter::shared()->dismissAll();
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        const QStringList warnings = takeQmlWarnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settingsscreen.moc"
