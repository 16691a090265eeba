/*
 * Loads each bundled icon from the Qt resource system and checks that it is square, has an opaque
 * background and differs in colour from the others. It also checks that there is no tenth icon and
 * that a QML Image loads the first icon at a requested size.
 */
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSet>
#include <QtTest>

// The built-in artwork: nine app icons, one look in distinct colours, reachable from C++ and QML.
class TestAssets : public QObject {
    Q_OBJECT

    static QString iconPath(int n) { return QStringLiteral(":/assets/Icon-%1.svg").arg(n); }

private slots:
    void nineSquareIconsInDistinctColours() {
        QSet<QRgb> backgrounds;
        for (int n = 1; n <= 9; ++n) {
            QImage image(iconPath(n));
            QVERIFY2(!image.isNull(), qPrintable(iconPath(n)));
            QCOMPARE(image.width(), image.height());
            // The corner shows the icon's own background colour.
            const QRgb corner = image.pixel(image.width() / 16, image.height() / 16);
            QCOMPARE(qAlpha(corner), 255);
            backgrounds.insert(corner);
        }
        // Nine distinct corner colours, together with the missing Icon-10, pin the set at exactly
        // nine icons.
        QCOMPARE(backgrounds.size(), 9);
        QVERIFY(QImage(QStringLiteral(":/assets/Icon-10.svg")).isNull());
    }

    void qmlLoadsThePrimaryIcon() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { source: \"qrc:/assets/Icon-1.svg\"; "
                          "sourceSize: Qt.size(75, 75) }",
                          QUrl());
        std::unique_ptr<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        // Image loading may finish later, so the status is polled until ready.
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        // The implicit width follows the requested sourceSize of 75 rather than the SVG's own
        // size.
        QCOMPARE(image->property("implicitWidth").toReal(), 75.0);
    }
};

QTEST_MAIN(TestAssets)
#include "tst_assets.moc"
