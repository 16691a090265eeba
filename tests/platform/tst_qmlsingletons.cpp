/*
 * Checks that the QML singletons UserDefaults and SharedApplication resolve to the very objects
 * returned by UserDefaults::standard() and Application::shared(). The first test builds the same
 * inline component in two engines, one after the other. It compares object identities and property
 * values in each. In the first round it writes through QML, so the second round and the C++ side
 * must both see the new count. The second test imports QtQuick ahead of the platform module and
 * checks that both names still resolve to these objects and that the Background enum is still
 * reachable.
 */
#include "Application.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

// Shared services reach QML as the very objects C++ uses, never as second copies.
class TestQmlSingletons : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    // Runs once, before either test; m_home lives as long as the test object, so the fresh home
    // stays in place for every engine created below.
    void initTestCase() { TestSupport::useFreshHome(m_home); }

    void qmlAndCppSeeTheSameObjects() {
        // The stored 4 outranks the registered 0, so integerForKey called from QML must give 4 in
        // round 0.
        UserDefaults::standard()->registerDefaults({{"appOpenCount", 0}});
        UserDefaults::standard()->setValue("appOpenCount", 4);
        Application::shared().setApplicationIconBadgeNumber(2);
        for (int round = 0; round < 2; ++round) { // a second engine gets the same objects too
            // Each round destroys its engine at the end of the iteration; the checks after the
            // loop confirm the shared objects outlive both engines.
            QQmlEngine engine;
            // The platform module is resolved from the resource root.
            engine.addImportPath("qrc:/");
            QQmlComponent component(&engine);
            // Both singletons are exposed as QtObject properties so their pointers can be compared
            // with the C++ ones; write() stores 5 through the QML name.
            component.setData(
                "import QtQml\nimport Kelvandor.Platform\nQtObject {\n"
                "  property QtObject defaults: UserDefaults\n"
                "  property QtObject app: SharedApplication\n"
                "  property int count: UserDefaults.integerForKey(\"appOpenCount\")\n"
                "  property int badge: SharedApplication.applicationIconBadgeNumber\n"
                "  property bool active: SharedApplication.scenePhase === SharedApplication.Active\n"
                "  function write() { UserDefaults.setValue(\"appOpenCount\", 5) }\n"
                "}\n",
                QUrl("qrc:/singleton-test.qml"));
            // create() returns null on failure; root is declared after engine, so it is destroyed
            // before the engine at the end of each round.
            std::unique_ptr<QObject> root(component.create());
            QVERIFY2(root, qPrintable(component.errorString()));
            QCOMPARE(root->property("defaults").value<QObject *>(), UserDefaults::standard());
            QCOMPARE(root->property("app").value<QObject *>(), &Application::shared());
            // Round 0 reads 4, then write() stores 5, so round 1 reads 4 + 1 = 5.
            QCOMPARE(root->property("count").toInt(), 4 + round);
            QCOMPARE(root->property("badge").toInt(), 2);
            // Compared with the live C++ phase rather than a constant, so it holds whatever phase
            // the application is in; it checks the Active enum is reachable through the singleton.
            QCOMPARE(root->property("active").toBool(),
                     Application::shared().scenePhase() == Application::Active);
            if (round == 0) {
                // Calls the QML function by name; the C++ read right after shows the write landed
                // on the same object, with nothing to synchronise.
                QMetaObject::invokeMethod(root.get(), "write");
                QCOMPARE(UserDefaults::standard()->integerForKey("appOpenCount"), 5);
            }
        }
        // The engines are gone; the shared objects are not.
        QCOMPARE(UserDefaults::standard()->integerForKey("appOpenCount"), 5);
        // Still 2: no QML code changed the badge, and the object survived both engines.
        QCOMPARE(Application::shared().applicationIconBadgeNumber(), 2);
    }

    // Screens import QtQuick first; the shared application must still be ours there.
    void sharedApplicationNextToQtQuick() {
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        // Item comes from QtQuick, imported first; SharedApplication must still mean the platform
        // singleton, not another object of that name.
        component.setData("import QtQuick\nimport Kelvandor.Platform\nItem {\n"
                          "  property QtObject app: SharedApplication\n"
                          "  property QtObject defaults: UserDefaults\n"
                          "  property int background: SharedApplication.Background\n"
                          "}\n",
                          QUrl("qrc:/singleton-order-test.qml"));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("app").value<QObject *>(), &Application::shared());
        QCOMPARE(root->property("defaults").value<QObject *>(), UserDefaults::standard());
        // The QML property holds the enum as a plain int, hence the cast.
        QCOMPARE(root->property("background").toInt(), int(Application::Background));
    }
};

QTEST_MAIN(TestQmlSingletons)
#include "tst_qmlsingletons.moc"
