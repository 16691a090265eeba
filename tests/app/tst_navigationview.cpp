/*
 * Drives the QML NavigationView from C++. Each test loads inline QML from the Kelvandor.App module
 * into a fresh QQmlEngine, calls push, pop and popToRoot through QMetaObject::invokeMethod, and
 * reads depth, currentPage, visibility, focus and the inline title's size back through properties.
 * init() gives every test a new temporary home and engine, and cleanup() destroys the engine so
 * that no engine is shared between tests. The checks cover who owns a pushed page, where keyboard
 * focus goes, and how an inline title shrinks before it is cut short.
 */
#include "Fonts.h"
#include "TestSupport.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQmlContext>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The navigation stack: pushing and popping pages, the bar's back title and the large title rule.
class TestNavigationView : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Recreated in init() and reset in cleanup(), so components from one test never share an
    // engine with the next.
    std::unique_ptr<QQmlEngine> m_engine;

    // Builds a plain Item holding a view whose root page comes from a Component, a second page as
    // a Component, and a "standalone" page that the QML itself creates. The URL gives the inline
    // QML a base under qrc. On a load error it warns with the reasons and returns null; the caller
    // owns the returned object.
    QObject *make(QQmlComponent &component) {
        component.setData(R"(
import QtQuick
import Kelvandor.App
Item {
    width: 390; height: 844
    property alias view: view
    property Component second: Component { NavigationPage { title: "Second" } }
    NavigationPage { id: standalone; objectName: "standalone"; title: "Standalone" }
    property alias standalone: standalone
    NavigationView {
        id: view
        anchors.fill: parent
        initialItem: Component { NavigationPage { objectName: "root"; title: "Root" } }
    }
}
)",
                          QUrl(QStringLiteral("qrc:/tst_navigationview/Root.qml")));
        QObject *root = component.create();
        if (!root)
            qWarning() << component.errorString();
        return root;
    }

private slots:
    void init() {
        // Assigning a new QTemporaryDir deletes the previous one, so each test starts in an empty
        // home.
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        TestSupport::useFreshHome(*m_home);
        m_engine = std::make_unique<QQmlEngine>();
        // Lets `import Kelvandor.App` resolve from the resource root.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }
    // The engine is destroyed here, while the temporary home from init() still exists.
    void cleanup() { m_engine.reset(); }

    // A focused control on a page that a push hides gives the focus to the new page (keys would still
    // reach the hidden one) and gets it back on pop.
    void focusFollowsPushAndPop() {
        QQmlComponent component(m_engine.get());
        component.setData(R"(
import QtQuick
import Kelvandor.App
Window {
    width: 390; height: 844; visible: true
    property alias view: view
    property Component second: Component { NavigationPage { objectName: "second"; title: "Second" } }
    NavigationView {
        id: view
        anchors.fill: parent
        initialItem: Component {
            NavigationPage {
                objectName: "root"; title: "Root"
                Pressable { objectName: "row"; width: 100; height: 40; accessibleName: "Row" }
            }
        }
    }
}
)",
                          QUrl(QStringLiteral("qrc:/tst_navigationview/Focus.qml")));
        // A Window root is needed because active focus only exists in an exposed window.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *row = TestSupport::findItem(window->contentItem(), QStringLiteral("row"));
        QVERIFY(row);
        // Puts the focus on a control of the root page, the page that the push will hide.
        row->forceActiveFocus();
        QCOMPARE(window->activeFocusItem(), row);
        // From here on, any warning matching activeFocusOnTab fails the test instead of only being
        // printed.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("activeFocusOnTab")));
        auto *view = window->property("view").value<QQuickItem *>();
        QVariant pushed;
        QVERIFY(QMetaObject::invokeMethod(view, "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QVariant, window->property("second")), Q_ARG(QVariant, QVariant())));
        QCOMPARE(view->property("depth").toInt(), 2);
        // The pushed page hides the root page, so the focus must leave the hidden row.
        QVERIFY(!row->isVisible());
        QVERIFY(window->activeFocusItem() != row);
        // The new page itself, named "second", takes the focus.
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("second"));
        QVariant popped;
        QVERIFY(QMetaObject::invokeMethod(view, "pop", Q_RETURN_ARG(QVariant, popped), Q_ARG(QVariant, QVariant())));
        QCOMPARE(view->property("depth").toInt(), 1);
        // QTRY_COMPARE keeps processing events until the focus is back on the row, so a restore
        // that happens after pop returns still passes.
        QTRY_COMPARE(window->activeFocusItem(), row);
    }

    // An inline title too long for the space between the buttons shrinks to fit, down to the
    // footnote size, and only a title that does not fit even then is cut short.
    void inlineTitlesShrinkBeforeTheyElide() {
        setNavigationBarFonts(Fonts::Design::Rounded); // as the app sets them at start
        QQmlComponent component(m_engine.get());
        component.setData(R"(
import QtQuick
import Kelvandor.App
Window {
    width: 390; height: 844; visible: true
    property alias view: view
    property Component detail: Component {
        NavigationPage {
            titleDisplayMode: NavigationPage.Inline
            confirmationAction: Component { Text { text: "Share"; font: Fonts.roundedBody } }
        }
    }
    NavigationView {
        id: view
        anchors.fill: parent
        initialItem: Component { NavigationPage { title: "Progress" } }
    }
}
)",
                          QUrl(QStringLiteral("qrc:/tst_navigationview/Titles.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QObject *view = window->property("view").value<QObject *>();
        auto *detail = window->property("detail").value<QQmlComponent *>();
        QVariant page;
        QMetaObject::invokeMethod(view, "push", Q_RETURN_ARG(QVariant, page),
                                  Q_ARG(QVariant, QVariant::fromValue(detail)), Q_ARG(QVariant, QVariant()));
        auto *pageItem = page.value<QObject *>();
        QVERIFY(pageItem);
        QQuickItem *title = TestSupport::findItem(window->contentItem(), QStringLiteral("inlineTitle"));
        QVERIFY(title);
        // Read before any long title is set, so this is the full, unshrunk font that every case is
        // compared with.
        const QFont full = title->property("font").value<QFont>();
        // The smallest size the title may shrink to, the footnote size named above.
        const qreal smallest = 13;

        struct Case {
            QString text;
            bool fitsAtFullSize;
            bool fitsAtSmallest;
        };
        const QString longest = QStringLiteral("Wednesday, December 16, 2026 at 10:45");
        // The longest title is set first so that the layout exists before its width is read as the
        // room.
        pageItem->setProperty("title", longest);
        QTRY_COMPARE(title->property("text").toString(), longest);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A short wait lets the bar finish its layout after the text change.
        QTest::qWait(50);
        const qreal room = title->width(); // the space between the bar's buttons
        qInfo() << "inline title room" << room;
        // Measures text at a given pixel size in the title's own font; int() drops any fraction of
        // the size.
        auto widthAt = [&](const QString &text, qreal size) {
            QFont f = full;
            f.setPixelSize(int(size));
            return QFontMetricsF(f).horizontalAdvance(text);
        };
        // The detail's date title in a phone-wide window: too wide at 17, fits at 13.
        QString date = QStringLiteral("December 16, 2026");
        // Guards the table below. If the window's room let the date fit at full size, or not fit
        // at 13 px, the middle case would not test shrinking at all.
        QVERIFY2(widthAt(date, full.pixelSize()) > room && widthAt(date, smallest) <= room,
                 qPrintable(QStringLiteral("room %1").arg(room)));
        // Three cases: "Fast" fits at full size, the date needs shrinking but fits at 13 px, and
        // the longest title is too wide even at 13 px.
        for (const Case &c : {Case{QStringLiteral("Fast"), true, true}, Case{date, false, true},
                              Case{longest, false, false}}) {
            pageItem->setProperty("title", c.text);
            QTRY_COMPARE(title->property("text").toString(), c.text);
            // Confirms each case's full-size claim against the real font metrics of this
            // environment.
            QVERIFY(widthAt(c.text, full.pixelSize()) <= room || !c.fitsAtFullSize);
            // Evaluated in the title's own QML context, so it reads the pixel size the text item
            // actually renders with, not the requested font.
            QQmlExpression size(qmlContext(title), title, QStringLiteral("fontInfo.pixelSize"));
            const int pixels = size.evaluate().toInt();
            // Only a title that does not fit at the smallest size is elided.
            QCOMPARE(title->property("truncated").toBool(), !c.fitsAtSmallest);
            // A title that fits keeps the full size; a shrunk one lands at 13 px or above but
            // below full size.
            if (c.fitsAtFullSize)
                QCOMPARE(pixels, full.pixelSize());
            else
                QVERIFY2(pixels >= smallest && pixels < full.pixelSize(), qPrintable(QString::number(pixels)));
            // A title that is cut short has first shrunk all the way down to exactly 13 px.
            if (!c.fitsAtSmallest)
                QCOMPARE(pixels, int(smallest));
        }
    }

    void pushAndPop() {
        QQmlComponent component(m_engine.get());
        // make() returns null on error, so QVERIFY(root) stops the test before anything is
        // dereferenced.
        std::unique_ptr<QObject> root(make(component));
        QVERIFY(root);
        auto *view = root->property("view").value<QQuickItem *>();
        QVERIFY(view);
        QCOMPARE(view->property("depth").toInt(), 1);
        auto *first = view->property("currentPage").value<QQuickItem *>();
        QVERIFY(first);
        QCOMPARE(first->objectName(), QStringLiteral("root"));
        // The root page fills the view's width.
        QCOMPARE(first->width(), view->width());
        QVERIFY(first->property("largeTitle").toBool());

        // A component is built when pushed, covers the view and hides the page below.
        QVariant pushed;
        QVERIFY(QMetaObject::invokeMethod(view, "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QVariant, root->property("second")), Q_ARG(QVariant, QVariant())));
        // A QPointer turns null when the page is deleted, which is how the test later sees
        // popToRoot destroy it.
        QPointer<QQuickItem> second = pushed.value<QQuickItem *>();
        QVERIFY(second);
        QCOMPARE(view->property("depth").toInt(), 2);
        QCOMPARE(view->property("currentPage").value<QQuickItem *>(), second.data());
        QVERIFY(second->isVisible());
        QVERIFY(!first->isVisible());
        QCOMPARE(second->height(), view->height());
        // Automatic titles below the root follow the page below: large here.
        QVERIFY(second->property("largeTitle").toBool());

        // An item of the caller's is only shown, and stays the caller's when popped.
        auto *standalone = root->property("standalone").value<QQuickItem *>();
        QVERIFY(QMetaObject::invokeMethod(view, "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QVariant, QVariant::fromValue<QObject *>(standalone)),
                                          Q_ARG(QVariant, QVariant())));
        QCOMPARE(view->property("depth").toInt(), 3);
        // The caller's item goes inside a container that is a child of the view; it is not made
        // the view's direct child.
        QCOMPARE(standalone->parentItem()->parentItem(), view);

        QVariant popped;
        QVERIFY(QMetaObject::invokeMethod(view, "pop", Q_RETURN_ARG(QVariant, popped), Q_ARG(QVariant, QVariant())));
        QCOMPARE(view->property("depth").toInt(), 2);
        QVERIFY(standalone); // not destroyed
        QVERIFY(second->isVisible());

        // Back to the root: the page the stack built is destroyed.
        QVERIFY(QMetaObject::invokeMethod(view, "popToRoot", Q_RETURN_ARG(QVariant, popped)));
        QCOMPARE(view->property("depth").toInt(), 1);
        // QTRY_VERIFY waits, because the built page may be deleted later in the event loop rather
        // than at once.
        QTRY_VERIFY(!second);
        QVERIFY(first->isVisible());
        // Nothing pops the root.
        QVERIFY(QMetaObject::invokeMethod(view, "pop", Q_RETURN_ARG(QVariant, popped), Q_ARG(QVariant, QVariant())));
        // Popping the root gives back nothing: either a null variant or a null object.
        QVERIFY(popped.isNull() || !popped.value<QObject *>());
        QCOMPARE(view->property("depth").toInt(), 1);
    }
};

// QTEST_MAIN creates a full GUI application, which the QML windows need.
QTEST_MAIN(TestNavigationView)
#include "tst_navigationview.moc"
