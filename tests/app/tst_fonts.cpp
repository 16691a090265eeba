/*
 * Tests the app's font setup: which bundled Quicksand faces are registered, where the icon font
 * file comes from, the pixel sizes and faces of the text styles, the mapping from weight to face,
 * the application default font, the navigation bar fonts and colour emoji. initTestCase registers
 * the fonts once for the whole process, so every later test sees the resulting font database and
 * the default QFont. Emoji checks draw text on white with a black pen and count strongly coloured
 * pixels, both with QPainter and through a QML Text item.
 */
#include "FontFiles.h"
#include "Fonts.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <fontconfig/fontconfig.h>

namespace {
// Pixels that are clearly coloured (not grey, not white, not black).
int colouredPixels(const QImage &image) {
    // Counts pixels whose HSV saturation is above 120 of 255 and whose value is above 80. White,
    // black and the grey anti-aliasing of black text have saturation near zero and are not
    // counted.
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvSaturation() > 120 && c.value() > 80)
                ++n;
        }
    }
    return n;
}

QImage paint(const QFont &font, const QString &text) {
    // Black pen on a white background, so any coloured pixel in the result comes from the glyphs'
    // own colours.
    QImage image(200, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 200, 60), Qt::AlignCenter, text);
    return image;
}
} // namespace

class TestFonts : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests. Every later check that resolves a font with QFontInfo depends on
    // the faces registered here.
    void initTestCase() {
        FontFiles::preferUncompressed();
        Fonts::registerApplicationFonts();
    }

    // An embedded face is added only where the system lacks it.
    void embeddedFacesOnlyWhereMissing_data() {
        // Installed faces are given as "family/style"; the medium face is its own family,
        // "Quicksand Medium", with style Regular, while bold is a style of the "Quicksand" family.
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("registered");
        const QString regular = ":/fonts/quicksand/Quicksand-Regular.ttf",
                      medium = ":/fonts/quicksand/Quicksand-Medium.ttf", bold = ":/fonts/quicksand/Quicksand-Bold.ttf";
        QTest::newRow("none installed") << QStringList{} << QStringList{regular, medium, bold};
        QTest::newRow("all installed") << QStringList{"Quicksand/Regular", "Quicksand Medium/Regular", "Quicksand/Bold"}
                                       << QStringList{};
        QTest::newRow("bold missing") << QStringList{"Quicksand/Regular", "Quicksand Medium/Regular"}
                                      << QStringList{bold};
        // An installed Light face does not satisfy the medium one, so only the medium file is
        // returned.
        QTest::newRow("medium missing") << QStringList{"Quicksand/Regular", "Quicksand/Bold", "Quicksand Light/Regular"}
                                        << QStringList{medium};
    }
    void embeddedFacesOnlyWhereMissing() {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, registered);
        // The callback stands in for the system font query, so the result depends only on the
        // table row.
        const QStringList files = Fonts::embeddedFacesToRegister(
            [&](const QString &family, const QString &style) { return installed.contains(family + '/' + style); });
        QCOMPARE(files, registered);
    }

    // The icon font is read from a plain file: no compressed web-font copy is on the process's list.
    void iconFontFromAPlainFile() {
        // Lists the file of every face fontconfig knows under the family "Material Icons", using
        // its current configuration.
        FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("Material Icons"));
        FcObjectSet *objects = FcObjectSetBuild(FC_FILE, nullptr);
        FcFontSet *set = FcFontList(nullptr, pattern, objects);
        QStringList files;
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8 *file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                files << QString::fromUtf8(reinterpret_cast<const char *>(file));
        }
        // FcFontList can return null, and the loop condition guards that case too; the set, object
        // set and pattern are each destroyed here.
        if (set)
            FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        QVERIFY2(!files.isEmpty(), "the icon font package is installed");
        for (const QString &file : files)
            QVERIFY2(!file.endsWith(".woff") && !file.endsWith(".woff2"), qPrintable(file));
    }

    // Pixel sizes of each named text style, from 12 for captions up to 34 for the large title.
    void textStyleSizes_data() {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("pixels");
        QTest::newRow("body") << Fonts::roundedBody() << 17;
        QTest::newRow("callout") << Fonts::roundedCallout() << 16;
        QTest::newRow("subheadline") << Fonts::roundedSubheadline() << 15;
        QTest::newRow("footnote") << Fonts::roundedFootnote() << 13;
        QTest::newRow("caption") << Fonts::roundedCaption() << 12;
        QTest::newRow("title") << Fonts::roundedTitle() << 28;
        QTest::newRow("title2") << Fonts::roundedTitle2() << 22;
        QTest::newRow("title3") << Fonts::roundedTitle3() << 20;
        QTest::newRow("largeTitle") << Fonts::roundedLargeTitle() << 34;
    }
    void textStyleSizes() {
        QFETCH(QFont, font);
        QFETCH(int, pixels);
        QCOMPARE(font.pixelSize(), pixels);
        // The default weight is drawn with the embedded medium face, emoji behind it.
        QCOMPARE(font.families(), QStringList({"Quicksand Medium", "Noto Color Emoji"}));
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Quicksand Medium"));
        QVERIFY(!QFontInfo(font).bold());
    }

    // Light resolves to the regular Quicksand face; normal and medium to Quicksand Medium;
    // DemiBold and heavier to a bold Quicksand face, with a resolved weight of at least Bold.
    void weightsPickTheEmbeddedFaces_data() {
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::newRow("light") << int(QFont::Light) << "Quicksand" << false;
        QTest::newRow("normal") << int(QFont::Normal) << "Quicksand Medium" << false;
        QTest::newRow("medium") << int(QFont::Medium) << "Quicksand Medium" << false;
        QTest::newRow("semibold") << int(QFont::DemiBold) << "Quicksand" << true;
        QTest::newRow("bold") << int(QFont::Bold) << "Quicksand" << true;
        QTest::newRow("black") << int(QFont::Black) << "Quicksand" << true;
    }
    void weightsPickTheEmbeddedFaces() {
        QFETCH(int, weight);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        const QFont f = Fonts::rounded(60, weight);
        QCOMPARE(f.pixelSize(), 60);
        QCOMPARE(QFontInfo(f).family(), family);
        QCOMPARE(QFontInfo(f).weight() >= QFont::Bold, bold);
        // Re-weighting a text style keeps its size and design.
        const QFont re = Fonts::withWeight(Fonts::roundedFootnote(), weight);
        QCOMPARE(re.pixelSize(), 13);
        QCOMPARE(QFontInfo(re).family(), family);
    }

    // Text that names no font draws in the body style; the platform's font stays at hand for what
    // keeps it.
    void theDefaultIsTheBodyFont() {
        // A default-constructed QFont equals the body style, which shows that registration
        // replaced the application's default font.
        const QFont fallback;
        QCOMPARE(fallback, Fonts::roundedBody());
        QCOMPARE(QFontInfo(fallback).family(), QStringLiteral("Quicksand Medium"));
        QCOMPARE(QFontInfo(fallback).pixelSize(), 17);
        const QString platform = Fonts::system().family();
        QVERIFY(!platform.isEmpty());
        QVERIFY2(!platform.startsWith(QLatin1String("Quicksand")), qPrintable(platform));
        // The Default design names the platform family first, so text that asks for it does not
        // get Quicksand.
        QCOMPARE(Fonts::font(Fonts::Design::Default, 17).families().constFirst(), platform);
    }

    void navigationBarFontsAreRoundedBold() {
        NavigationBarAppearance *appearance = NavigationBarAppearance::shared();
        QSignalSpy changed(appearance, &NavigationBarAppearance::fontsChanged);
        // One change signal is expected for the first call; the repeat at the end with the same
        // design must emit none.
        setNavigationBarFonts(Fonts::Design::Rounded);
        QCOMPARE(changed.count(), 1);
        const QFont large = appearance->largeTitleFont(), inlineTitle = appearance->titleFont();
        QCOMPARE(large.pixelSize(), 34);
        QCOMPARE(inlineTitle.pixelSize(), 17);
        QCOMPARE(QFontInfo(large).family(), QStringLiteral("Quicksand"));
        QCOMPARE(QFontInfo(inlineTitle).family(), QStringLiteral("Quicksand"));
        QVERIFY(QFontInfo(large).bold());
        QVERIFY(QFontInfo(inlineTitle).bold());
        setNavigationBarFonts(Fonts::Design::Rounded);
        QCOMPARE(changed.count(), 1);
    }

    void emojiDrawInColour() {
        // The check itself: plain letters give no coloured pixels.
        QCOMPARE(colouredPixels(paint(Fonts::roundedBody(), QStringLiteral("Abc"))), 0);
        QVERIFY(colouredPixels(paint(Fonts::roundedBody(), QStringLiteral("😀"))) > 30);
        QVERIFY(colouredPixels(paint(Fonts::rounded(17, QFont::Bold), QStringLiteral("🙂"))) > 30);
    }

    void emojiDrawInColourInQml() {
        // Chosen before any window is created, since the graphics API has to be set before the
        // first window exists.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QQmlEngine engine;
        // Lets the inline component find the Kelvandor.App module, which provides
        // Fonts.roundedBody.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "import Kelvandor.App\n"
                          "Window {\n"
                          "  width: 200; height: 60; color: 'white'\n"
                          "  property alias label: label\n"
                          "  Text { id: label; anchors.centerIn: parent; font: Fonts.roundedBody; text: ''; "
                          "color: 'black' }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_fonts/Probe.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(window);
        auto *label = object->property("label").value<QQuickItem *>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Plain text first gives a zero-colour baseline for the same window and font.
        label->setProperty("text", QStringLiteral("Fasting"));
        QCOMPARE(colouredPixels(window->grabWindow()), 0);
        label->setProperty("text", QStringLiteral("Fasting 😀"));
        // Retried because the changed text is drawn only in a later frame.
        QTRY_VERIFY(colouredPixels(window->grabWindow()) > 30);
        QCOMPARE(QFontInfo(label->property("font").value<QFont>()).family(),
                 QStringLiteral("Quicksand Medium"));
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
