#include "Palette.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {
QQuickItem *find(QObject *root, const QString &name) {
    return root->findChild<QQuickItem *>(name);
}

// Texts keep 8 bits per channel; compare what is drawn.
bool sameColor(const QVariant &drawn, const QColor &expected) {
    return drawn.value<QColor>().rgba() == expected.rgba();
}
} // namespace

// The three-tab root: tab order, the selection at launch, taps and the tint.
class TestAppTabView : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<QQmlEngine> m_engine;

    std::unique_ptr<QQuickWindow> makeRoot() {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\n"
                          "import Kelvandor.App\n"
                          "Window {\n"
                          "  width: 390; height: 844\n"
                          "  property alias tabView: tabView\n"
                          "  AppTabView { id: tabView; anchors.fill: parent }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_apptabview/Root.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            qWarning() << component.errorString();
        return window;
    }

private slots:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        Palette::setDark(false);
        m_theme = std::make_unique<ThemeManager>();
        ThemeManager::setShared(m_theme.get());
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanup() {
        m_engine.reset();
        ThemeManager::setShared(nullptr);
        m_theme.reset();
        m_profile.reset();
    }

    void tabsInOrder() {
        auto window = makeRoot();
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QStringList titles = {"Timer", "Progress", "Settings"};
        const QStringList symbols = {"timer", "chart.xyaxis.line", "gearshape"};
        qreal previousX = -1;
        for (int i = 0; i < 3; ++i) {
            QQuickItem *tab = find(window.get(), QStringLiteral("tab%1").arg(i));
            QVERIFY(tab);
            QCOMPARE(find(tab, "tabTitle")->property("text").toString(), titles.at(i));
            QCOMPARE(find(tab, "tabIcon")->property("name").toString(), symbols.at(i));
            QVERIFY(find(tab, "tabIcon")->property("known").toBool());
            QVERIFY(tab->x() > previousX);
            previousX = tab->x();
        }
    }

    void timerFirstAndTapsSelect() {
        auto window = makeRoot();
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QObject *tabView = window->property("tabView").value<QObject *>();
        QQuickItem *content = find(window.get(), "tabContent");
        QCOMPARE(tabView->property("selection").toInt(), 0);
        QCOMPARE(content->property("currentIndex").toInt(), 0);

        const auto tap = [&](int i) {
            QQuickItem *tab = find(window.get(), QStringLiteral("tab%1").arg(i));
            const QPointF centre = tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2));
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        };
        tap(2);
        QCOMPARE(tabView->property("selection").toInt(), 2);
        QCOMPARE(content->property("currentIndex").toInt(), 2);
        tap(1);
        QCOMPARE(tabView->property("selection").toInt(), 1);

        // A new root starts at the timer again: the selection is never kept.
        auto again = makeRoot();
        QCOMPARE(again->property("tabView").value<QObject *>()->property("selection").toInt(), 0);
    }

    void selectedTabFollowsTheTint() {
        auto window = makeRoot();
        QVERIFY(window);
        QQuickItem *timer = find(window.get(), "tab0");
        QQuickItem *progress = find(window.get(), "tab1");
        QVERIFY(sameColor(find(timer, "tabTitle")->property("color"), Palette::appGreen()));
        QVERIFY(sameColor(find(timer, "tabIcon")->property("color"), Palette::appGreen()));
        QVERIFY(sameColor(find(progress, "tabTitle")->property("color"), Palette::systemGray()));

        // The tint follows the theme at once.
        m_theme->setColor(ThemeColor(6));
        QVERIFY(sameColor(find(timer, "tabTitle")->property("color"), Palette::blue()));
        QVERIFY(sameColor(find(timer, "tabIcon")->property("color"), Palette::blue()));
        QVERIFY(sameColor(find(progress, "tabIcon")->property("color"), Palette::systemGray()));

        window->property("tabView").value<QObject *>()->setProperty("selection", 1);
        QVERIFY(sameColor(find(progress, "tabTitle")->property("color"), Palette::blue()));
        QVERIFY(sameColor(find(timer, "tabTitle")->property("color"), Palette::systemGray()));

        // The label colour is dynamic: in the dark appearance the tab turns light.
        m_theme->setColor(ThemeColor(1));
        Palette::setDark(true);
        QVERIFY(sameColor(find(progress, "tabTitle")->property("color"), QColor(Qt::white)));
        Palette::setDark(false);
        QVERIFY(sameColor(find(progress, "tabTitle")->property("color"), QColor(Qt::black)));
    }
};

QTEST_MAIN(TestAppTabView)
#include "tst_apptabview.moc"
