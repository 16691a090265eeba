/*
 * Tests the Symbols catalogue of icon names against the icon font it embeds. initTestCase loads
 * the font resource into a QRawFont, and the glyph test uses it to check that each listed name
 * maps to characters the font supports, each with a non-empty outline. Other tests cover name
 * uniqueness and form, the enclosed and square flags, empty results for unknown names, the
 * contrasting colour chosen for a fill, font family registration, and how the QML Symbol item
 * sizes itself for each imageScale.
 */
#include "Symbols.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

class TestSymbols : public QObject {
    Q_OBJECT

    QRawFont m_font;

private slots:
    void initTestCase() {
        QFile file(Symbols::iconFontResource());
        QVERIFY2(file.open(QIODevice::ReadOnly), "the icon font is embedded");
        // The font is built from the raw bytes, apart from QFontDatabase, so the glyph checks test
        // the embedded file itself; 24 is the pixel size.
        m_font = QRawFont(file.readAll(), 24);
        QVERIFY(m_font.isValid());
    }

    void everyNameHasAGlyphOfTheEmbeddedFont() {
        const QStringList names = Symbols::names();
        // A floor on the count keeps the loop below from passing on a nearly empty catalogue.
        QVERIFY(names.size() >= 40);
        for (const QString &name : names) {
            const Symbols::Glyph g = Symbols::glyph(name);
            QVERIFY2(!g.text.isEmpty(), qPrintable(name));
            // toUcs4 joins surrogate pairs, so a symbol outside the basic plane is checked as one
            // code point, not two halves.
            const QList<uint> codepoints = g.text.toUcs4();
            for (uint cp : codepoints) {
                // The message is the name followed by the code point in hex, e.g. 'timer' with
                // code point 0x41 reports 'timer41'.
                QVERIFY2(m_font.supportsCharacter(cp), qPrintable(name + QString::number(cp, 16)));
            }
            // The glyph draws something.
            const QList<quint32> glyphs = m_font.glyphIndexesForString(g.text);
            // One glyph index per code point, so the outline checks below cover every character of
            // the symbol.
            QCOMPARE(glyphs.size(), codepoints.size());
            // A glyph with an empty outline would draw nothing even though the font claims the
            // character.
            for (quint32 glyph : glyphs)
                QVERIFY2(!m_font.pathForGlyph(glyph).isEmpty(), qPrintable(name));
        }
    }

    void namesAreUniqueAndWellFormed() {
        const QStringList names = Symbols::names();
        // The set drops duplicates, so equal sizes mean no name is listed twice.
        const QSet<QString> unique(names.begin(), names.end());
        QCOMPARE(unique.size(), names.size());
        // Lower-case dot-separated parts, the first starting with a letter:
        // 'heart.text.square.fill' matches; 'Timer', '.timer' and 'timer.' do not.
        const QRegularExpression form(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z0-9]+)*$"));
        for (const QString &name : names) {
            QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
            // Each listed name must also be found by contains(), keeping names() and lookup in
            // step.
            QVERIFY(Symbols::contains(name));
        }
    }

    void enclosedSymbols_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enclosed");
        QTest::addColumn<bool>("square");
        // Each row gives a name and the enclosed and square flags its glyph must carry; these two
        // rows differ only in square.
        QTest::newRow("pencil.circle.fill") << "pencil.circle.fill" << true << false;
        QTest::newRow("heart.text.square.fill") << "heart.text.square.fill" << true << true;
        // These have filled icons of their own.
        QTest::newRow("checkmark.circle.fill") << "checkmark.circle.fill" << false << false;
        QTest::newRow("xmark.circle.fill") << "xmark.circle.fill" << false << false;
        QTest::newRow("plus.circle") << "plus.circle" << false << false;
        // Plain names carry neither flag.
        QTest::newRow("timer") << "timer" << false << false;
    }
    void enclosedSymbols() {
        QFETCH(QString, name);
        QFETCH(bool, enclosed);
        QFETCH(bool, square);
        // Checked first, so a renamed symbol fails here instead of showing up as a wrong flag on
        // an empty glyph.
        QVERIFY(Symbols::contains(name));
        QCOMPARE(Symbols::glyph(name).enclosed, enclosed);
        QCOMPARE(Symbols::glyph(name).square, square);
    }

    void unknownNamesDrawNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown") << "no.such.symbol";
        // Lookup is exact, with no case folding and no trimming, as this row and the next show.
        QTest::newRow("case differs") << "Timer";
        QTest::newRow("trailing space") << "timer ";
    }
    void unknownNamesDrawNothing() {
        QFETCH(QString, name);
        QVERIFY(!Symbols::contains(name));
        QVERIFY(Symbols::glyph(name).text.isEmpty());
        // An unknown name also carries no enclosed flag.
        QVERIFY(!Symbols::glyph(name).enclosed);
    }

    void enclosedIconContrastsWithItsFill_data() {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("icon");
        // Dark and saturated fills get a white icon; light fills such as the yellow and grey rows
        // get a black one.
        QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
        // Given as fractions of full intensity: red 0, green 0.764, blue 0.61.
        QTest::newRow("brand green") << QColor::fromRgbF(0, 0.764f, 0.61f) << QColor(Qt::white);
        QTest::newRow("standard blue") << QColor(0, 122, 255) << QColor(Qt::white);
        QTest::newRow("standard yellow") << QColor(255, 204, 0) << QColor(Qt::black);
        QTest::newRow("light grey") << QColor(229, 229, 234) << QColor(Qt::black);
    }
    void enclosedIconContrastsWithItsFill() {
        QFETCH(QColor, fill);
        QFETCH(QColor, icon);
        QCOMPARE(Symbols::contrastingColor(fill), icon);
    }

    void iconFontIsRegisteredOnce() {
        const QString family = Symbols::iconFontFamily();
        QVERIFY(!family.isEmpty());
        // hasFamily confirms the font reached the application font database, not just the raw
        // bytes loaded above.
        QVERIFY(QFontDatabase::hasFamily(family));
        // A second call must give the same family name.
        QCOMPARE(Symbols::iconFontFamily(), family);
    }

    void symbolItemSizesFollowPointSizeAndImageScale() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // Three timer symbols at the same pointSize differ only in imageScale, and the middle one
        // takes the default; the fourth has an unknown name.
        component.setData("import QtQuick\n"
                          "import Kelvandor.Platform\n"
                          "Item {\n"
                          "  property alias small: small\n"
                          "  property alias medium: medium\n"
                          "  property alias large: large\n"
                          "  property alias unknown: unknown\n"
                          "  Symbol { id: small; name: 'timer'; pointSize: 20; imageScale: Symbol.Small }\n"
                          "  Symbol { id: medium; name: 'timer'; pointSize: 20 }\n"
                          "  Symbol { id: large; name: 'timer'; pointSize: 20; imageScale: Symbol.Large }\n"
                          "  Symbol { id: unknown; name: 'no.such.symbol' }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_symbols/Probe.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // Reaches each Symbol through its alias property on the root.
        const auto item = [&root](const char *name) { return root->property(name).value<QQuickItem *>(); };
        const qreal s = item("small")->implicitHeight(), m = item("medium")->implicitHeight(),
                    l = item("large")->implicitHeight();
        QVERIFY(s > 0);
        QVERIFY(s < m && m < l);
        // Small must be about 0.8 of the default height and Large about 1.3, each within 0.05:
        // with a medium height of 30, small must lie between 22.5 and 25.5.
        QVERIFY(qAbs(s / m - 0.8) < 0.05);
        QVERIFY(qAbs(l / m - 1.3) < 0.05);
        QCOMPARE(item("medium")->property("known").toBool(), true);
        // known is true for a catalogue name and false for an unknown one.
        QCOMPARE(item("unknown")->property("known").toBool(), false);
    }
};

QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
