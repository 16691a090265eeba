#include "Palette.h"

#include <QGuiApplication>
#include <QtTest>

// Command-line tools and some tests have only a QCoreApplication; the palette must not take it for
// a GUI application (the sanitizer build reports the wrong cast).
class TestPaletteCore : public QObject {
    Q_OBJECT

private slots:
    void worksWithACoreApplication() {
        QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
        Palette &palette = *Palette::shared();
        QCOMPARE(palette.isDark(), false);
        QVERIFY(palette.label().isValid());
        QEvent change(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        QCOMPARE(palette.isDark(), false);
    }
};

QTEST_GUILESS_MAIN(TestPaletteCore)
#include "tst_palette_core.moc"
