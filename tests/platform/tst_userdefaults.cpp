#include "Clock.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

// The registered defaults of the app's start-up.
static QVariantMap startUpDefaults() {
    return {{"hapticFeedback", true}, {"appOpenCount", 0},         {"onboardingPresented", false},
            {"firstAppOpen", false},  {"appPrimaryColorIndex", 0}, {"selectedTimerShape", 0},
            {"weightUnitType", 0}};
}

static void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

static QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

static QStringList setAsideFiles(const QString &path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + ".corrupt-*"}, QDir::AllEntries | QDir::Hidden);
}

class TestUserDefaults : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QString confPath() const { return m_home->path() + "/config/Kelvandor/Kelvandor.conf"; }

private slots:
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        TestSupport::useFreshHome(*m_home);
        Clock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(7, 0), Qt::UTC));
    }
    void cleanup() {
        UserDefaults::setStandard(nullptr);
        Clock::useSystem();
    }

    void defaultFileFollowsXdgConfigHome() {
        QCOMPARE(UserDefaults::defaultFilePath(), confPath());
        UserDefaults defaults;
        QCOMPARE(defaults.fileName(), confPath());
    }

    void registeredDefaultsOnAFreshProfile_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        const QVariantMap table = startUpDefaults();
        for (auto it = table.begin(); it != table.end(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
    }
    void registeredDefaultsOnAFreshProfile() {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        UserDefaults defaults;
        QVERIFY(!defaults.value(key).isValid());
        defaults.registerDefaults(startUpDefaults());
        QCOMPARE(defaults.value(key), expected);
        QCOMPARE(defaults.value(key).metaType(), expected.metaType());
        QVERIFY(!defaults.contains(key));
        if (expected.metaType() == QMetaType::fromType<bool>())
            QCOMPARE(defaults.boolForKey(key), expected.toBool());
        else
            QCOMPARE(defaults.integerForKey(key), expected.toInt());
        // A wrapper's own default does not beat a registered one.
        QCOMPARE(defaults.valueOr(key, QVariant(QStringLiteral("other"))), expected);
        QVERIFY(!QFileInfo::exists(confPath())); // registering writes nothing
    }

    void unregisteredKeyReadsTheWrapperDefault() {
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        QVERIFY(!defaults.value("notificationsEnabled").isValid());
        QCOMPARE(defaults.valueOr("notificationsEnabled", true), QVariant(true));
        QCOMPARE(defaults.boolForKey("notificationsEnabled"), false);
        QVERIFY(defaults.setValue("notificationsEnabled", false));
        QCOMPARE(defaults.valueOr("notificationsEnabled", true), QVariant(false));
    }

    void valuesPersistAcrossInstancesWithTheirTypes() {
        {
            UserDefaults defaults;
            defaults.registerDefaults(startUpDefaults());
            QVERIFY(defaults.setValue("hapticFeedback", false));
            QVERIFY(defaults.setValue("appOpenCount", 7));
            QVERIFY(defaults.setValue("selectedTimerShape", 2));
            QVERIFY(defaults.setValue("notificationsEnabled", false));
            QVERIFY(defaults.setValue("alternateIconName", QStringLiteral("AppIcon-3")));
        }
        const QByteArray text = readFile(confPath());
        QVERIFY2(text.contains("hapticFeedback=false"), text.constData());
        QVERIFY(text.contains("appOpenCount=7"));
        QVERIFY(!text.contains("onboardingPresented")); // registered values stay in memory

        // A copy at a new path is parsed from disk (QSettings caches files it has seen).
        const QString copy = m_home->path() + "/copy.conf";
        QVERIFY(QFile::copy(confPath(), copy));
        UserDefaults again(copy);
        again.registerDefaults(startUpDefaults());
        QCOMPARE(again.value("hapticFeedback"), QVariant(false));
        QCOMPARE(again.value("appOpenCount"), QVariant(7));
        QCOMPARE(again.integerForKey("selectedTimerShape"), 2);
        QCOMPARE(again.boolForKey("hapticFeedback"), false);
        QCOMPARE(again.valueOr("notificationsEnabled", true), QVariant(false));
        QCOMPARE(again.value("alternateIconName").toString(), QStringLiteral("AppIcon-3"));
        QCOMPARE(again.value("firstAppOpen"), QVariant(false));

        UserDefaults sameFile; // the same file as the first instance
        QCOMPARE(sameFile.integerForKey("appOpenCount"), 7);
    }

    void storedTextIsReadInTheRegisteredType_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("bool false") << QByteArray("hapticFeedback=false") << "hapticFeedback"
                                    << QVariant(false);
        QTest::newRow("bool as number")
            << QByteArray("hapticFeedback=0") << "hapticFeedback" << QVariant(false);
        QTest::newRow("bool nonsense")
            << QByteArray("hapticFeedback=maybe") << "hapticFeedback" << QVariant(true);
        QTest::newRow("int") << QByteArray("weightUnitType=1") << "weightUnitType" << QVariant(1);
        QTest::newRow("int written as real")
            << QByteArray("selectedTimerShape=2.0") << "selectedTimerShape" << QVariant(2);
        QTest::newRow("int nonsense") << QByteArray("appOpenCount=lots") << "appOpenCount" << QVariant(0);
        QTest::newRow("int too large")
            << QByteArray("appOpenCount=99999999999") << "appOpenCount" << QVariant(0);
        QTest::newRow("unregistered stays text")
            << QByteArray("notificationsEnabled=true") << "notificationsEnabled"
            << QVariant(QStringLiteral("true"));
    }
    void storedTextIsReadInTheRegisteredType() {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        writeFile(confPath(), "[General]\n" + line + "\n");
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        QCOMPARE(defaults.value(key), expected);
        QVERIFY(defaults.contains(key));
        QVERIFY(setAsideFiles(confPath()).isEmpty());
    }

    void typedGettersOfUnregisteredKeys() {
        UserDefaults defaults;
        QVERIFY(defaults.setValue("text", QStringLiteral("abc")));
        QVERIFY(defaults.setValue("real", 2.75));
        QVERIFY(defaults.setValue("flag", true));
        QCOMPARE(defaults.integerForKey("text"), 0);
        QCOMPARE(defaults.doubleForKey("text"), 0.0);
        QCOMPARE(defaults.boolForKey("text"), false);
        QCOMPARE(defaults.doubleForKey("real"), 2.75);
        QCOMPARE(defaults.integerForKey("real"), 2);
        QCOMPARE(defaults.integerForKey("flag"), 1);
        QCOMPARE(defaults.integerForKey("missing"), 0);
        QCOMPARE(defaults.doubleForKey("missing"), 0.0);
    }

    void changesAreSignalledPerKey() {
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
        QVERIFY(defaults.setValue("appPrimaryColorIndex", 4));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toString(), QStringLiteral("appPrimaryColorIndex"));
        QVERIFY(defaults.setValue("appPrimaryColorIndex", 4)); // same value: no signal
        QCOMPARE(spy.count(), 0);
        QVERIFY(defaults.removeObject("appPrimaryColorIndex"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(defaults.value("appPrimaryColorIndex"), QVariant(0));
        QVERIFY(!defaults.contains("appPrimaryColorIndex"));
        QVERIFY(!readFile(confPath()).contains("appPrimaryColorIndex"));
        QVERIFY(defaults.setValue("weightUnitType", QVariant())); // an empty value removes
        QVERIFY(!defaults.contains("weightUnitType"));
        QVERIFY(!defaults.setValue(QString(), 1));
    }

    void damagedFileIsSetAsideAndReadsEmpty_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02garbage\xff\xfe[[[=\n", 16);
        QTest::newRow("not UTF-8") << QByteArray("hapticFeedback=\xff\xfe\xfd\n");
        QTest::newRow("open section") << QByteArray("[General\nhapticFeedback=false\n");
        QTest::newRow("prose") << QByteArray("just some text\nhapticFeedback=false\n");
        QTest::newRow("no key") << QByteArray("[General]\n=false\n");
    }
    void damagedFileIsSetAsideAndReadsEmpty() {
        QFETCH(QByteArray, bytes);
        writeFile(confPath(), bytes);
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        QCOMPARE(defaults.value("hapticFeedback"), QVariant(true));
        QVERIFY(!defaults.contains("hapticFeedback"));
        QVERIFY(!defaults.isVolatile());
        const QStringList aside = setAsideFiles(confPath());
        QCOMPARE(aside.size(), 1);
        QVERIFY2(aside.first().startsWith("Kelvandor.conf.corrupt-20240310T070000Z"),
                 qPrintable(aside.first()));
        QCOMPARE(readFile(QFileInfo(confPath()).absolutePath() + '/' + aside.first()), bytes);
        QVERIFY(defaults.setValue("appOpenCount", 3));
        QVERIFY(readFile(confPath()).contains("appOpenCount=3"));
    }

    void goodFileWithCommentsIsKept() {
        const QByteArray bytes = "; written by hand\n# another comment\n\n[General]\nappOpenCount = 5\n";
        writeFile(confPath(), bytes);
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        QCOMPARE(defaults.integerForKey("appOpenCount"), 5);
        QVERIFY(setAsideFiles(confPath()).isEmpty());
    }

    void folderInPlaceOfTheFileIsSetAside() {
        QVERIFY(QDir().mkpath(confPath()));
        UserDefaults defaults;
        QVERIFY(defaults.setValue("appOpenCount", 1));
        QCOMPARE(setAsideFiles(confPath()).size(), 1);
        QVERIFY(QFileInfo(confPath()).isFile());
    }

    void secondDamagedFileGetsItsOwnName() {
        writeFile(confPath(), "prose one\n");
        { UserDefaults first; }
        writeFile(confPath(), "prose two\n");
        { UserDefaults second; }
        const QStringList aside = setAsideFiles(confPath());
        QCOMPARE(aside.size(), 2);
        QStringList contents;
        for (const QString &name : aside)
            contents << readFile(QFileInfo(confPath()).absolutePath() + '/' + name);
        contents.sort();
        QCOMPARE(contents, (QStringList{"prose one\n", "prose two\n"}));
    }

    void failedWriteIsReported() {
        writeFile(m_home->path() + "/blocker", "a file where a folder should be");
        UserDefaults defaults(m_home->path() + "/blocker/Kelvandor.conf");
        QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
        QVERIFY(!defaults.setValue("appOpenCount", 2));
        QCOMPARE(defaults.integerForKey("appOpenCount"), 2); // kept for this run
        QCOMPARE(spy.count(), 1);
        QVERIFY(!defaults.setValue("appOpenCount", 3));
    }

    void storedSettingFollowsTheStore() {
        UserDefaults defaults;
        defaults.registerDefaults(startUpDefaults());
        UserDefaults::setStandard(&defaults);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml\nimport Kelvandor.Platform\nQtObject {\n"
            "  property StoredSetting notifications: StoredSetting { key: \"notificationsEnabled\"; "
            "fallback: true }\n"
            "  property StoredSetting shape: StoredSetting { key: \"selectedTimerShape\"; fallback: 0 }\n"
            "  property bool notificationsOn: notifications.value\n"
            "  property int shapeIndex: shape.value\n"
            "}\n",
            QUrl("qrc:/stored-setting-test.qml"));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("notificationsOn").toBool(), true);
        QCOMPARE(root->property("shapeIndex").toInt(), 0);

        defaults.setValue("notificationsEnabled", false);
        defaults.setValue("selectedTimerShape", 2);
        QCOMPARE(root->property("notificationsOn").toBool(), false);
        QCOMPARE(root->property("shapeIndex").toInt(), 2);

        auto *shape = root->property("shape").value<QObject *>();
        QVERIFY(shape);
        QVERIFY(shape->setProperty("value", 1)); // writing the wrapper stores the value
        QCOMPARE(defaults.integerForKey("selectedTimerShape"), 1);
        QCOMPARE(root->property("shapeIndex").toInt(), 1);
        defaults.removeObject("notificationsEnabled");
        QCOMPARE(root->property("notificationsOn").toBool(), true);
    }
};

QTEST_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
