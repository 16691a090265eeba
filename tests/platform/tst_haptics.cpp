/*
 * Tests that each haptic call checks the "hapticFeedback" user default when it is made, and fires
 * only while that setting is true. When recording is on, each haptic that fires is stored so the
 * test can read it. `init` gives every test a fresh home directory and a new `UserDefaults` store,
 * whose default for the setting is true, and installs it as the standard store. `cleanup` undoes
 * this. Both the named calls and the QML singleton go through the same shared `Haptics` object.
 */
#include "Haptics.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

using Kind = Haptics::Kind;

// Every haptic reads "hapticFeedback" at the moment it fires.
class TestHaptics : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Owned here; `cleanup` removes it from `UserDefaults::setStandard` before destroying it, so
    // the standard store is never left pointing at a freed object.
    std::unique_ptr<UserDefaults> m_defaults;

private slots:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        TestSupport::useFreshHome(*m_home);
        m_defaults = std::make_unique<UserDefaults>();
        m_defaults->registerDefaults({{"hapticFeedback", true}});
        UserDefaults::setStandard(m_defaults.get());
        // The shared object outlives each test, so recording is switched on here and off in
        // `cleanup`.
        Haptics::shared().setRecording(true);
    }
    void cleanup() {
        Haptics::shared().setRecording(false);
        UserDefaults::setStandard(nullptr);
        m_defaults.reset();
    }

    void firesOnlyWhileTheSettingIsOn_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("setting"); // invalid: only the registered default
        QTest::addColumn<bool>("fires");
        const QList<Kind> kinds = {Haptics::LightImpact, Haptics::SoftImpact, Haptics::RigidImpact,
                                   Haptics::SuccessNotification};
        for (Kind k : kinds) {
            const QByteArray n = Haptics::name(k);
            // With no value stored, the registered default of true applies.
            QTest::newRow(n + ", default") << int(k) << QVariant() << true;
            QTest::newRow(n + ", on") << int(k) << QVariant(true) << true;
            QTest::newRow(n + ", off") << int(k) << QVariant(false) << false;
        }
    }
    void firesOnlyWhileTheSettingIsOn() {
        QFETCH(int, kind);
        QFETCH(QVariant, setting);
        QFETCH(bool, fires);
        // An invalid setting stores nothing, which leaves the registered default in force.
        if (setting.isValid())
            m_defaults->setValue("hapticFeedback", setting);
        Haptics &h = Haptics::shared();
        QSignalSpy spy(&h, &Haptics::fired);
        // Through the named call of the kind, as the screens make it.
        switch (Kind(kind)) {
        case Haptics::LightImpact:
            h.lightImpact();
            break;
        case Haptics::SoftImpact:
            h.softImpact();
            break;
        case Haptics::RigidImpact:
            h.rigidImpact();
            break;
        case Haptics::SuccessNotification:
            h.successNotification();
            break;
        }
        // When the setting is off, the call neither records a kind nor emits `fired`.
        QCOMPARE(h.takeRecorded(), fires ? QList<Kind>{Kind(kind)} : QList<Kind>{});
        QCOMPARE(spy.count(), fires ? 1 : 0);
    }

    // Switching the setting between two calls changes the second one: nothing is cached.
    void readsTheSettingAtEachCall() {
        Haptics &h = Haptics::shared();
        // `fire` returns whether the haptic went off, so each result shows the setting read at
        // that moment.
        QVERIFY(h.fire(Haptics::RigidImpact));
        m_defaults->setValue("hapticFeedback", false);
        QVERIFY(!h.fire(Haptics::RigidImpact));
        QVERIFY(!h.fire(Haptics::SuccessNotification));
        m_defaults->setValue("hapticFeedback", true);
        QVERIFY(h.fire(Haptics::SuccessNotification));
        QCOMPARE(h.takeRecorded(), (QList<Kind>{Haptics::RigidImpact, Haptics::SuccessNotification}));
        // `recorded()` reads without emptying, so this shows that `takeRecorded` above drained the
        // list.
        QVERIFY(h.recorded().isEmpty());
    }

    void recorderKeepsNothingWhenOff() {
        Haptics &h = Haptics::shared();
        h.setRecording(false);
        QSignalSpy spy(&h, &Haptics::fired);
        h.lightImpact();
        // `fired` is still emitted with recording off; recording only decides whether kinds are
        // stored.
        QCOMPARE(spy.count(), 1);
        QVERIFY(h.recorded().isEmpty());
    }

    // QML reaches the very same object, and its calls obey the setting too.
    void qmlFace() {
        QQmlEngine engine;
        // The Platform QML module is looked up in resources, so the import below resolves from
        // qrc.
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Kelvandor.Platform\nQtObject {\n"
                          "  property QtObject haptics: Haptics\n"
                          "  function tap() { Haptics.lightImpact(); Haptics.fire(Haptics.SoftImpact) }\n"
                          "}\n",
                          QUrl("qrc:/haptics-test.qml"));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // The QML `Haptics` singleton is the same object as `Haptics::shared()`, which is why its
        // calls land in the same record.
        QCOMPARE(root->property("haptics").value<QObject *>(), &Haptics::shared());
        QMetaObject::invokeMethod(root.get(), "tap");
        QCOMPARE(Haptics::shared().takeRecorded(), (QList<Kind>{Haptics::LightImpact, Haptics::SoftImpact}));
        m_defaults->setValue("hapticFeedback", false);
        QMetaObject::invokeMethod(root.get(), "tap");
        // With the setting off, neither the named call nor `fire` from QML records anything.
        QVERIFY(Haptics::shared().takeRecorded().isEmpty());
    }
};

QTEST_MAIN(TestHaptics)
#include "tst_haptics.moc"
