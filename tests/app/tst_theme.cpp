/*
 * Exercises ThemeManager and Palette through Qt Test slots. Each test runs on a fresh profile that
 * init builds with a fixed clock, a registered default of 0 for the colour-index key and the light
 * appearance. The tests check four things: the stored index is read without being rewritten; an
 * index outside 0 to 13, or one that is not a number, shows entry 0; setColor accepts only
 * ThemeColor entries and stores 0 for anything else; and the right change signals fire when the
 * pick or the appearance changes. The last test checks that QML sees the same shared ThemeManager
 * and Palette instances that C++ uses.
 */
#include "Clock.h"
#include "Palette.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <functional>

namespace {
// Settings key under which ThemeManager stores the index of the picked entry; the tests read and
// write it directly through the profile's defaults.
const char *kKey = "appPrimaryColorIndex";

// The fourteen colours by their palette names, in list order.
const QList<std::function<QColor()>> &expectedColors() {
    // Built once on the first call and shared by every test after that.
    static const QList<std::function<QColor()>> colors = {
        Palette::appGreen, Palette::label, Palette::red,    Palette::orange, Palette::yellow,
        Palette::green,    Palette::blue,  Palette::indigo, Palette::purple, Palette::pink,
        Palette::mint,     Palette::cyan,  Palette::teal,   Palette::brown};
    return colors;
}
} // namespace

// Qt Test runs init before and cleanup after every private slot, and feeds each slot with rows
// from the slot of the same name ending in _data.
class TestTheme : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FreshProfile> m_profile;

    // Dereferences m_profile, so it may only be called between init and cleanup.
    UserDefaults *defaults() const { return m_profile->defaults(); }

private slots:
    // The profile must exist and be valid before defaults are registered on it, and the clock and
    // appearance are fixed before any test body constructs a ThemeManager.
    void init() {
        m_profile = std::make_unique<TestSupport::FreshProfile>();
        QVERIFY(m_profile->isValid());
        Clock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(7, 0), Qt::UTC));
        // A registered default does not count as stored: storedIndexAtStart expects contains(kKey)
        // to stay false when the test writes nothing.
        m_profile->defaults()->registerDefaults({{kKey, 0}});
        Palette::setDark(false);
    }
    void cleanup() {
        // Cleared first because qmlAndCppShareOneThemeAndOnePalette registers a ThemeManager on
        // its own stack, which is already destroyed by the time cleanup runs.
        ThemeManager::setShared(nullptr);
        m_profile.reset();
        // The appearance is set through a static call and many tests switch to dark, so it is
        // reset here as well as in init.
        Palette::setDark(false);
        Clock::useSystem();
    }

    void brandColoursAreTheGivenSrgbValues() {
        // Each channel must lie within 1e-4 of the given value, and the colour must be fully
        // opaque.
        const auto close = [](const QColor &c, double r, double g, double b) {
            return qAbs(c.redF() - r) < 1e-4 && qAbs(c.greenF() - g) < 1e-4 && qAbs(c.blueF() - b) < 1e-4 &&
                   c.alphaF() == 1.0f;
        };
        QVERIFY(close(Palette::appGreen(), 0, 0.764, 0.61));
        QVERIFY(close(Palette::appLightGreen(), 0.3, 0.914, 0.619));
        QVERIFY(close(Palette::appTurquoise(), 0.153, 0.768, 0.762));
        // appGreen is expected to keep the same components after the switch to dark.
        Palette::setDark(true);
        QVERIFY(close(Palette::appGreen(), 0, 0.764, 0.61));
    }

    // Each row names a published Palette property and gives its expected hex text in light and in
    // dark; the placeholderText values carry a leading alpha byte.
    void systemColoursFollowTheAppearance_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        QTest::newRow("systemBackground") << "systemBackground"
                                          << "#ffffff"
                                          << "#000000";
        QTest::newRow("systemGroupedBackground") << "systemGroupedBackground"
                                                 << "#f2f2f7"
                                                 << "#000000";
        QTest::newRow("secondarySystemGroupedBackground") << "secondarySystemGroupedBackground"
                                                          << "#ffffff"
                                                          << "#1c1c1e";
        QTest::newRow("label") << "label"
                               << "#000000"
                               << "#ffffff";
        QTest::newRow("placeholderText") << "placeholderText"
                                         << "#4d3c3c43"
                                         << "#4debebf5";
        QTest::newRow("red") << "red"
                             << "#ff3b30"
                             << "#ff453a";
        QTest::newRow("blue") << "blue"
                              << "#007aff"
                              << "#0a84ff";
    }
    void systemColoursFollowTheAppearance() {
        QFETCH(QString, name);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        Palette *palette = Palette::shared();
        // Counts darkChanged, showing that setDark emits once on a real change and not again when
        // the appearance is already dark.
        QSignalSpy changed(palette, &Palette::darkChanged);
        // Reads the colour by property name through the meta-object system, the same way QML
        // reaches it.
        const QColor lightValue = palette->property(name.toLatin1()).value<QColor>();
        Palette::setDark(true);
        const QColor darkValue = palette->property(name.toLatin1()).value<QColor>();
        QCOMPARE(changed.count(), 1);
        // Opaque colours are compared as #rrggbb and translucent ones as #aarrggbb, matching the
        // two forms used in the rows.
        QCOMPARE(lightValue.name(lightValue.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb), light);
        QCOMPARE(darkValue.name(darkValue.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb), dark);
        Palette::setDark(true);
        QCOMPARE(changed.count(), 1); // no change, no signal
    }

    // themeColors() is static. The instance's themeColorList exposes the same fourteen entries
    // wrapped in QVariants, and element 6 unwraps to ThemeColor(6).
    void themeColorsAreTheFourteenInOrder() {
        const QList<ThemeColor> colors = ThemeManager::themeColors();
        QCOMPARE(colors.size(), 14);
        for (int i = 0; i < colors.size(); ++i) {
            QCOMPARE(colors.at(i).index(), i);
            QCOMPARE(colors.at(i).color(), expectedColors().at(i)());
        }
        ThemeManager theme;
        QCOMPARE(theme.themeColorList().size(), 14);
        QCOMPARE(theme.themeColorList().at(6).value<ThemeColor>(), ThemeColor(6));
    }

    // Rows 0 to 13 show the stored index itself. The values -1, 14, 99 and a text all fall back to
    // entry 0, and an invalid QVariant means the key is never written.
    void storedIndexAtStart_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<int>("shown");
        QTest::newRow("nothing stored") << QVariant() << 0;
        for (int i = 0; i <= 13; ++i)
            QTest::addRow("%d", i) << QVariant(i) << i;
        QTest::newRow("-1") << QVariant(-1) << 0;
        QTest::newRow("14") << QVariant(14) << 0;
        QTest::newRow("99") << QVariant(99) << 0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("blue")) << 0;
    }
    void storedIndexAtStart() {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        // Only rows that carry a value write the key, so the nothing-stored row reads the
        // registered default.
        if (stored.isValid())
            defaults()->setValue(kKey, stored);

        ThemeManager theme;
        QCOMPARE(theme.primaryThemeColor().index(), shown);
        QCOMPARE(theme.primaryColor(), expectedColors().at(shown)());
        // Entry 1 is the label colour, whose text colour is the system background; every other
        // entry is expected to use white text.
        QCOMPARE(theme.labelColor(), shown == 1 ? Palette::systemBackground() : QColor(Qt::white));
        // Reading the stored index never rewrites it.
        QCOMPARE(defaults()->contains(kKey), stored.isValid());
        if (stored.isValid()) {
            // Opens the settings file directly to show that the raw stored value, for example 99
            // or blue, is still there even though entry 0 is shown.
            const QSettings raw(defaults()->fileName(), QSettings::IniFormat);
            QCOMPARE(raw.value(kKey).toString(), stored.toString());
        }
    }

    // An out-of-range index is kept as stored. Here 99 reads back as 99 while appGreen is shown,
    // and only a pick through setColor replaces it, in this case with 4.
    void storedIndexOutsideTheListStaysUntilTheUserPicks() {
        defaults()->setValue(kKey, 99);
        ThemeManager theme;
        QCOMPARE(theme.appPrimaryColorIndex(), 99);
        QCOMPARE(theme.primaryColor(), Palette::appGreen());
        theme.setColor(ThemeManager::themeColors().at(4));
        QCOMPARE(defaults()->value(kKey).toInt(), 4);
        QCOMPARE(theme.appPrimaryColorIndex(), 4);
    }

    // Any index below 0 or above 13 maps to entry 0, for example -5 and 14; indexes 0 to 13 map to
    // themselves.
    void themeColorAt_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("entry");
        QTest::newRow("-5") << -5 << 0;
        QTest::newRow("-1") << -1 << 0;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("7") << 7 << 7;
        QTest::newRow("13") << 13 << 13;
        QTest::newRow("14") << 14 << 0;
        QTest::newRow("99") << 99 << 0;
    }
    void themeColorAt() {
        QFETCH(int, index);
        QFETCH(int, entry);
        ThemeManager theme;
        QCOMPARE(theme.themeColor(index), ThemeColor(entry));
    }

    // indexOf accepts either a ThemeColor or a QVariant holding one, and gives 0 for anything that
    // is not one of the fourteen entries.
    void indexOfEachThemeColourAndOfForeignColours() {
        ThemeManager theme;
        const QList<ThemeColor> colors = ThemeManager::themeColors();
        for (int i = 0; i < colors.size(); ++i) {
            QCOMPARE(theme.indexOf(colors.at(i)), i);
            QCOMPARE(theme.indexOf(QVariant::fromValue(colors.at(i))), i);
        }
        // Equality is by entry: a plain colour with the very RGB of an entry is not that entry.
        QCOMPARE(theme.indexOf(QVariant(Palette::red())), 0);
        QCOMPARE(theme.indexOf(QVariant(QColor(Qt::magenta))), 0);
        QCOMPARE(theme.indexOf(ThemeColor()), 0);
        QCOMPARE(theme.indexOf(QVariant(QStringLiteral("#ff3b30"))), 0);
        QCOMPARE(theme.indexOf(QVariant()), 0);
    }

    // Every entry is tried in both appearances, giving 28 rows.
    void setColorWithEachThemeColour_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("dark");
        for (int i = 0; i < 14; ++i) {
            QTest::addRow("%d light", i) << i << false;
            QTest::addRow("%d dark", i) << i << true;
        }
    }
    void setColorWithEachThemeColour() {
        QFETCH(int, index);
        QFETCH(bool, dark);
        Palette::setDark(dark);
        // Entry 5 starts from 6 and every other entry starts from 5, so each pick below is a real
        // change of the stored index.
        defaults()->setValue(kKey, index == 5 ? 6 : 5); // start elsewhere
        ThemeManager theme;
        theme.setColor(ThemeManager::themeColors().at(index));
        QCOMPARE(theme.primaryThemeColor().index(), index);
        QCOMPARE(theme.primaryColor(), expectedColors().at(index)());
        QCOMPARE(defaults()->value(kKey).toInt(), index);
        QCOMPARE(theme.labelColor(), index == 1 ? Palette::systemBackground() : QColor(Qt::white));
    }

    // None of these rows is a ThemeColor entry: two are plain QColors with an entry's RGB, one is
    // a colour outside the list, one is an empty ThemeColor and one is a string.
    void setColorWithAForeignColourShowsAppGreenAndStoresZero_data() {
        QTest::addColumn<QVariant>("color");
        QTest::newRow("rgb of standard red") << QVariant(Palette::red());
        QTest::newRow("rgb of the label") << QVariant(Palette::label());
        QTest::newRow("magenta") << QVariant(QColor(Qt::magenta));
        QTest::newRow("no entry") << QVariant::fromValue(ThemeColor());
        QTest::newRow("a text") << QVariant(QStringLiteral("red"));
    }
    void setColorWithAForeignColourShowsAppGreenAndStoresZero() {
        QFETCH(QVariant, color);
        // Starting at 8 makes the fall back to entry 0 a real change, so primaryColorChanged must
        // fire exactly once.
        defaults()->setValue(kKey, 8);
        ThemeManager theme;
        QSignalSpy primary(&theme, &ThemeManager::primaryColorChanged);
        theme.setColor(color);
        QCOMPARE(primary.count(), 1);
        QCOMPARE(theme.primaryThemeColor().index(), 0);
        QCOMPARE(theme.primaryColor(), Palette::appGreen());
        QCOMPARE(theme.labelColor(), QColor(Qt::white));
        QCOMPARE(defaults()->value(kKey).toInt(), 0);
        // The 0 is actually written to the key, not merely shown as a fallback.
        QVERIFY(defaults()->contains(kKey));
    }

    void labelColourTintInLightAndDark() {
        ThemeManager theme;
        const ThemeColor labelEntry = ThemeManager::themeColors().at(1);

        Palette::setDark(false);
        theme.setColor(labelEntry);
        // In light the label entry is black with white text. After setDark(true) both colours
        // swap, and the primary colour, the label colour and the colour list each signal once.
        QCOMPARE(theme.primaryColor(), QColor(Qt::black));
        QCOMPARE(theme.labelColor(), QColor(Qt::white));

        QSignalSpy primary(&theme, &ThemeManager::primaryColorChanged);
        QSignalSpy label(&theme, &ThemeManager::labelColorChanged);
        QSignalSpy colors(&theme, &ThemeManager::themeColorsChanged);
        Palette::setDark(true);
        QCOMPARE(primary.count(), 1);
        QCOMPARE(label.count(), 1);
        QCOMPARE(colors.count(), 1);
        QCOMPARE(theme.primaryColor(), QColor(Qt::white));
        QCOMPARE(theme.labelColor(), QColor(Qt::black));
        // The pick survives the appearance switch as entry 1.
        QCOMPARE(theme.primaryThemeColor().index(), 1);

        // Picking the label colour in the dark appearance is still entry 1, though its RGB differs
        // from the light one.
        theme.setColor(ThemeColor(0));
        // Going through entry 0 first ensures that the stored 1 checked below comes from this pick
        // made in the dark appearance.
        theme.setColor(ThemeManager::themeColors().at(1));
        QCOMPARE(defaults()->value(kKey).toInt(), 1);
        QCOMPARE(theme.indexOf(ThemeManager::themeColors().at(1)), 1);
    }

    // For any entry except 1 the label colour is white in both appearances, so switching to dark
    // must not emit labelColorChanged.
    void labelColourOfOtherTintsIsWhiteInBothAppearances() {
        ThemeManager theme;
        theme.setColor(ThemeColor(6));
        QSignalSpy label(&theme, &ThemeManager::labelColorChanged);
        Palette::setDark(true);
        QCOMPARE(theme.labelColor(), QColor(Qt::white));
        QCOMPARE(label.count(), 0);
    }

    // The gradient runs from the primary colour at stop position 0 to the same RGB at 0.8 alpha at
    // position 1, over unit points from (0,0) to (1,1).
    void primaryGradientFollowsPrimaryColor() {
        ThemeManager theme;
        const ThemeGradient before = theme.primaryGradient();
        QCOMPARE(before.startColor(), Palette::appGreen());

        QSignalSpy gradient(&theme, &ThemeManager::primaryGradientChanged);
        theme.setColor(ThemeColor(3));
        QCOMPARE(gradient.count(), 1);
        const ThemeGradient g = theme.primaryGradient();
        QCOMPARE(g.startColor(), Palette::orange());
        QCOMPARE(g.endColor().rgb(), Palette::orange().rgb());
        // The tolerance allows for the alpha being held as an 8-bit channel and read back as a
        // float.
        QVERIFY(qAbs(g.endColor().alphaF() - 0.8f) < 0.002f);
        QCOMPARE(g.startPoint(), QPointF(0, 0));
        QCOMPARE(g.endPoint(), QPointF(1, 1));

        const QVariantList stops = g.stops();
        QCOMPARE(stops.size(), 2);
        QCOMPARE(stops.at(0).toMap().value("position").toDouble(), 0.0);
        QCOMPARE(stops.at(0).toMap().value("color").value<QColor>(), Palette::orange());
        QCOMPARE(stops.at(1).toMap().value("position").toDouble(), 1.0);
        QCOMPARE(stops.at(1).toMap().value("color").value<QColor>(), g.endColor());

        // Top-leading to bottom-trailing of the painted rectangle.
        const QLinearGradient lg = g.linearGradient(QRectF(10, 20, 100, 50));
        // The unit points scale onto the rectangle: a rectangle at (10,20) of size 100×50 gives a
        // start of (10,20) and a final stop of (10+100, 20+50) = (110,70).
        QCOMPARE(lg.start(), QPointF(10, 20));
        QCOMPARE(lg.finalStop(), QPointF(110, 70));
        QCOMPARE(lg.stops().size(), 2);

        // The label colour is dynamic: the gradient reads it again in the dark appearance.
        theme.setColor(ThemeColor(1));
        // Only the appearance changes after the pick, so a white start here can only come from
        // re-reading the label colour.
        Palette::setDark(true);
        QCOMPARE(theme.primaryGradient().startColor(), QColor(Qt::white));
    }

    // Traces signal counts through a sequence of picks. Entry 2 fires primary, gradient and index
    // but not label, since the text stays white. Entry 1 changes the label colour as well.
    // Repeating entry 1 fires nothing. Entry 9 turns the label back to white.
    void signalsOnEachPublishedChange() {
        ThemeManager theme;
        QSignalSpy primary(&theme, &ThemeManager::primaryColorChanged);
        QSignalSpy label(&theme, &ThemeManager::labelColorChanged);
        QSignalSpy gradient(&theme, &ThemeManager::primaryGradientChanged);
        QSignalSpy index(&theme, &ThemeManager::appPrimaryColorIndexChanged);

        theme.setColor(ThemeColor(2));
        QCOMPARE(primary.count(), 1);
        QCOMPARE(gradient.count(), 1);
        QCOMPARE(label.count(), 0);
        QCOMPARE(index.count(), 1);

        theme.setColor(ThemeColor(1));
        QCOMPARE(primary.count(), 2);
        QCOMPARE(label.count(), 1);
        QCOMPARE(index.count(), 2);

        theme.setColor(ThemeColor(1)); // the same entry again
        QCOMPARE(primary.count(), 2);
        QCOMPARE(label.count(), 1);
        QCOMPARE(defaults()->value(kKey).toInt(), 1);

        theme.setColor(ThemeColor(9));
        QCOMPARE(label.count(), 2);
        QCOMPARE(theme.labelColor(), QColor(Qt::white));

        // A write of the key by someone else shows in the stored index.
        defaults()->setValue(kKey, 12);
        // The picks of 2, 1 and 9 account for three index signals and the repeated 1 adds none, so
        // the direct write is the fourth.
        QCOMPARE(index.count(), 4);
        QCOMPARE(theme.appPrimaryColorIndex(), 12);
    }

    // The stack ThemeManager is made the shared instance before the engine is built, and the probe
    // component reaches it, and the Palette instance under the name Color, through its import.
    void qmlAndCppShareOneThemeAndOnePalette() {
        ThemeManager theme;
        ThemeManager::setShared(&theme);
        theme.setColor(ThemeColor(6));

        QQmlEngine engine;
        // Lets the engine find the app's QML module among the compiled resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n"
                          "import Kelvandor.App\n"
                          "QtObject {\n"
                          "  property QtObject theme: ThemeManager\n"
                          "  property QtObject palette: Color\n"
                          "  property color tint: ThemeManager.primaryColor\n"
                          "  property int entry: ThemeManager.primaryThemeColor.index\n"
                          "  property int count: ThemeManager.themeColors.length\n"
                          "  property int indexOfFifth: ThemeManager.indexOf(ThemeManager.themeColors[5])\n"
                          "  function pick(i) { ThemeManager.setColor(ThemeManager.themeColors[i]) }\n"
                          "  function pickPlain() { ThemeManager.setColor(Color.red) }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/tst_theme/Probe.qml")));
        // create() returns null on failure, and errorString goes into the failure message.
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        QCOMPARE(probe->property("theme").value<QObject *>(), &theme);
        QCOMPARE(probe->property("palette").value<QObject *>(), Palette::shared());
        // Entry 6 is blue, matching the setColor call made above.
        QCOMPARE(probe->property("tint").value<QColor>(), Palette::blue());
        QCOMPARE(probe->property("entry").toInt(), 6);
        QCOMPARE(probe->property("count").toInt(), 14);
        QCOMPARE(probe->property("indexOfFifth").toInt(), 5);

        // pick calls setColor from QML, so both the shared C++ instance and the stored key change.
        QMetaObject::invokeMethod(probe.get(), "pick", Q_ARG(QVariant, 10));
        QCOMPARE(theme.primaryThemeColor().index(), 10);
        QCOMPARE(probe->property("tint").value<QColor>(), Palette::mint());
        QCOMPARE(defaults()->value(kKey).toInt(), 10);

        // Color.red is a plain colour, not an entry, so it falls back to entry 0 exactly as the
        // same call does from C++.
        QMetaObject::invokeMethod(probe.get(), "pickPlain");
        QCOMPARE(theme.primaryThemeColor().index(), 0);
        QCOMPARE(defaults()->value(kKey).toInt(), 0);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
