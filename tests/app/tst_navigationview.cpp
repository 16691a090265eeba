#include "TestSupport.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The navigation stack: pushing and popping pages, the bar's back title and the large title rule.
class TestNavigationView : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QQmlEngine> m_engine;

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
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        TestSupport::useFreshHome(*m_home);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }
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
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *row = TestSupport::findItem(window->contentItem(), QStringLiteral("row"));
        QVERIFY(row);
        row->forceActiveFocus();
        QCOMPARE(window->activeFocusItem(), row);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("activeFocusOnTab")));
        auto *view = window->property("view").value<QQuickItem *>();
        QVariant pushed;
        QVERIFY(QMetaObject::invokeMethod(view, "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QVariant, window->property("second")), Q_ARG(QVariant, QVariant())));
        QCOMPARE(view->property("depth").toInt(), 2);
        QVERIFY(!row->isVisible());
        QVERIFY(window->activeFocusItem() != row);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("second"));
        QVariant popped;
        QVERIFY(QMetaObject::invokeMethod(view, "pop", Q_RETURN_ARG(QVariant, popped), Q_ARG(QVariant, QVariant())));
        QCOMPARE(view->property("depth").toInt(), 1);
        QTRY_COMPARE(window->activeFocusItem(), row);
    }

    void pushAndPop() {
        QQmlComponent component(m_engine.get());
        std::unique_ptr<QObject> root(make(component));
        QVERIFY(root);
        auto *view = root->property("view").value<QQuickItem *>();
        QVERIFY(view);
        QCOMPARE(view->property("depth").toInt(), 1);
        auto *first = view->property("currentPage").value<QQuickItem *>();
        QVERIFY(first);
        QCOMPARE(first->objectName(), QStringLiteral("root"));
        QCOMPARE(first->width(), view->width());
        QVERIFY(first->property("largeTitle").toBool());

        // A component is built when pushed, covers the view and hides the page below.
        QVariant pushed;
        QVERIFY(QMetaObject::invokeMethod(view, "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QVariant, root->property("second")), Q_ARG(QVariant, QVariant())));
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
        QCOMPARE(standalone->parentItem()->parentItem(), view);

        QVariant popped;
        QVERIFY(QMetaObject::invokeMethod(view, "pop", Q_RETURN_ARG(QVariant, popped), Q_ARG(QVariant, QVariant())));
        QCOMPARE(view->property("depth").toInt(), 2);
        QVERIFY(standalone); // not destroyed
        QVERIFY(second->isVisible());

        // Back to the root: the page the stack built is destroyed.
        QVERIFY(QMetaObject::invokeMethod(view, "popToRoot", Q_RETURN_ARG(QVariant, popped)));
        QCOMPARE(view->property("depth").toInt(), 1);
        QTRY_VERIFY(!second);
        QVERIFY(first->isVisible());
        // Nothing pops the root.
        QVERIFY(QMetaObject::invokeMethod(view, "pop", Q_RETURN_ARG(QVariant, popped), Q_ARG(QVariant, QVariant())));
        QVERIFY(popped.isNull() || !popped.value<QObject *>());
        QCOMPARE(view->property("depth").toInt(), 1);
    }
};

QTEST_MAIN(TestNavigationView)
#include "tst_navigationview.moc"
