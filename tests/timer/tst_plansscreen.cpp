/*
 * Drives the goal plans sheet and the preset editor through a real QML window and checks what they
 * render and what clicks and keys do. Each test gets its own SQLite store named after the test
 * function, a timer view model on that store's view context, and a new engine and window built
 * from the inline QML. Cleanup dismisses every presented entry and then tears these down. Helpers
 * walk the item tree depth-first to find items by objectName or to gather visible texts.
 * presentPlans pushes the sheet through the shared Presenter, whose stack content(level) indexes.
 * Global state (defaults, cloud key-value file, palette, theme, a fixed clock, haptic recording
 * and console capture) is set once for the whole case and reset at its end.
 */
#include "Application.h"
#include "Clock.h"
#include "Console.h"
#include "FastPlansVM.h"
#include "Haptics.h"
#include "Palette.h"
#include "Presenter.h"
#include "Records.h"
#include "TestSupport.h"
#include "ThemeManager.h"
#include "TimerVM.h"
#include "UserDefaults.h"
#include "app/StoreTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <functional>
#include <memory>

namespace {
// The 390-wide window is the width that the tile-width check in withoutPresets divides up. The
// PresentationLayer is laid over the whole window, on top of the base item.
const char *kWindow = R"(
import QtQuick
import QtQuick.Window
import Kelvandor.App
Window {
    width: 390; height: 844; visible: true
    Item { id: base; anchors.fill: parent }
    PresentationLayer { anchors.fill: parent; base: base }
}
)";
const QUrl kPlansUrl(QStringLiteral("qrc:/Kelvandor/Timer/FastPlansView.qml"));
const QUrl kEditorUrl(QStringLiteral("qrc:/Kelvandor/Timer/AddPresetView.qml"));

// Pre-order depth-first walk: the item is visited before its children, and children in childItems
// order. This order is what gives findAll and texts their tree order. A null root visits nothing.
void collect(QQuickItem *item, const std::function<void(QQuickItem *)> &visit) {
    if (!item)
        return;
    visit(item);
    for (QQuickItem *child : item->childItems())
        collect(child, visit);
}
} // namespace

// The goal plans sheet and the preset editor on a window: what they show, and what taps do.
class TestPlansScreen : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<PersistentContainer> m_container;
    QString m_path;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<TimerView::TimerVM> m_timer;

    ManagedObjectContext *ctx() const { return m_container->viewContext(); }
    // level counts up from the bottom of the Presenter's stack: 0 is the plans sheet and 1 is an
    // editor opened over it. A level past the top yields nullptr rather than failing.
    QQuickItem *content(int level) const {
        const QList<int> ids = Presenter::shared()->ids();
        return level < ids.size() ? Presenter::shared()->itemFor(ids.at(level)) : nullptr;
    }
    static QQuickItem *find(QQuickItem *root, const QString &name) { return TestSupport::findItem(root, name); }
    // Unlike find, this returns every match in tree order, hidden items included. That is why
    // tiles and badges can be counted, and why callers test isVisible themselves.
    static QList<QQuickItem *> findAll(QQuickItem *root, const QString &name) {
        QList<QQuickItem *> all;
        collect(root, [&](QQuickItem *i) {
            if (i->objectName() == name)
                all << i;
        });
        return all;
    }
    // Every visible text of a presented entry, in tree order; symbols (icon-font glyphs) left out.
    static QStringList texts(QQuickItem *root) {
        QStringList list;
        collect(root, [&](QQuickItem *i) {
            if (!i->isVisible() || !i->inherits("QQuickText"))
                return;
            const QString text = i->property("text").toString();
            // A glyph is a single character in the Unicode private-use range U+E000 to U+F8FF. A
            // longer string that contains such a character is still kept.
            const bool glyph =
                text.size() == 1 && text.at(0).unicode() >= 0xe000 && text.at(0).unicode() <= 0xf8ff;
            if (!text.isEmpty() && !glyph)
                list << text;
        });
        return list;
    }
    // The press lands at the item's centre in scene coordinates, so it hits whatever item is
    // topmost at that point. A failed QVERIFY here returns only from click; the calling test goes
    // on, already marked as failed.
    void click(QQuickItem *target) {
        QVERIFY(target);
        QVERIFY(target->isVisible());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    QQuickItem *presentPlans() {
        Presenter::shared()->present(kPlansUrl,
                                     {{QStringLiteral("viewModel"), QVariant::fromValue(m_timer.get())},
                                      {QStringLiteral("context"), QVariant::fromValue(ctx())}});
        // A fixed wait for the presentation to settle before the sheet's item is read from the
        // bottom of the stack.
        QTest::qWait(400); // the sheet has risen
        return content(0);
    }
    // Reads the sheet's plansModel property back as the FastPlansVM pointer; a null sheet gives
    // nullptr.
    FastPlansVM *plans(QQuickItem *sheet) const {
        return sheet ? sheet->property("plansModel").value<FastPlansVM *>() : nullptr;
    }
    // The minute sets each preset's creation time within the same hour, and that is what orders
    // the tiles. For example, Keto at minute 10, the unnamed one at 20 and Late at 30 sort in that
    // order even though Late is inserted first. Nothing reaches the file until ctx()->save().
    KLFastPreset *preset(const QString &name, double hours, int minute) {
        auto *p = ctx()->insert<KLFastPreset>();
        p->setId(QUuid::createUuid());
        p->setName(name);
        p->setHours(hours);
        p->setCreatedAt(QDateTime(QDate(2026, 12, 15), QTime(7, minute)));
        return p;
    }

private slots:
    void initTestCase() {
        // Software rendering lets the window render and be exposed without GPU support. The fresh
        // home must come before the defaults and cloud files that are placed under it.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(m_home.isValid());
        TestSupport::useFreshHome(m_home);
        m_defaults = std::make_unique<UserDefaults>(m_home.path() + "/config/Kelvandor/Kelvandor.conf");
        UserDefaults::setStandard(m_defaults.get());
        // With the haptics setting on, haptics are recorded, so tests can compare them. The fixed
        // clock gives new presets a known creation time.
        m_defaults->setValue(Haptics::settingKey, true);
        CloudKeyValueStore::setDefaultFilePath(m_home.path() + "/cloud/kvstore.json");
        Palette::setDark(false);
        m_theme = std::make_unique<ThemeManager>();
        ThemeManager::setShared(m_theme.get());
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(8, 0)));
        Haptics::shared().setRecording(true);
        Console::setCapturing(true);
    }
    void init() {
        // The temporary home lasts for the whole case, so one database file per test function
        // keeps rows from leaking between tests.
        m_path = m_home.path() + "/" + QTest::currentTestFunction() + ".sqlite";
        m_container = StoreTest::open(m_path);
        QVERIFY(m_container);
        m_timer = std::make_unique<TimerView::TimerVM>(ctx());
        // Stopping the timer model's background timer keeps it from firing between a test's steps.
        m_timer->backgroundTimer()->stop();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath("qrc:/");
        QQmlComponent component(m_engine.get());
        // The qrc URL is the component's base; the imports resolve through the qrc:/ import path
        // added just above.
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/tst_plansscreen/Window.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        // Clicks and keys need an exposed window before they are sent.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        Application::shared().trackWindow(m_window.get());
        Application::shared().applicationStateDidChange(Qt::ApplicationActive);
        // Haptics and console output from window setup are drained, so each test sees only what
        // its own actions produce.
        Haptics::shared().takeRecorded();
        Console::takeCaptured();
    }
    void cleanup() {
        // Dismissing everything and waiting lets sheets leave while their window still exists. The
        // window then goes before the engine that created its items, and the timer model goes
        // before the container whose context it was built on.
        Presenter::shared()->dismissAll();
        QTest::qWait(350);
        Application::shared().trackWindow(nullptr);
        m_window.reset();
        m_engine.reset();
        m_timer.reset();
        m_container.reset();
    }
    void cleanupTestCase() {
        // Undoes the case-wide global settings so that nothing outlives this test object.
        Console::setCapturing(false);
        Haptics::shared().setRecording(false);
        CloudKeyValueStore::setDefaultFilePath(QString());
        UserDefaults::setStandard(nullptr);
        Clock::useSystem();
    }

    // No preset: the title, Cancel, the six tiles in order, the header with its add button, no
    // editing button.
    void withoutPresets() {
        QQuickItem *sheet = presentPlans();
        QVERIFY(sheet);
        // The expected list is in tree order: header texts, then each tile's title, number and
        // unit, then the Presets header. Any layout change that reorders items fails here.
        QCOMPARE(texts(sheet), (QStringList{"Change Fast Goal",
                                            "Cancel",
                                            "Circadian\nRhythm TRF",
                                            "13",
                                            "hours",
                                            "16:8\nTRF",
                                            "16",
                                            "hours",
                                            "18:6\nTRF",
                                            "18",
                                            "hours",
                                            "20:4\nTRF",
                                            "20",
                                            "hours",
                                            "24-Hour\nFast",
                                            "24",
                                            "hours",
                                            "36-Hour\nFast",
                                            "36",
                                            "hours",
                                            "Presets"}));
        QVERIFY(find(sheet, "addPresetButton")->isVisible());
        QVERIFY(!find(sheet, "editButton")->isVisible());
        QVERIFY(findAll(sheet, "presetTile").isEmpty());
        // Three tiles to a row on the phone, 16 apart.
        QQuickItem *first = find(sheet, "planTile_13");
        QQuickItem *second = find(sheet, "planTile_16");
        QQuickItem *fourth = find(sheet, "planTile_20");
        // The gap is the space from the right edge of the first tile to the left edge of the
        // second. The fourth tile wraps to the first tile's x, one row and 16 lower. The width is
        // (390 − 64) / 3, about 108.67.
        QCOMPARE(second->x() - first->x() - first->width(), 16.0);
        QCOMPARE(fourth->x(), first->x());
        QCOMPARE(fourth->y() - first->y() - first->height(), 16.0);
        QCOMPARE(first->width(), (390.0 - 32 - 32) / 3);
        // Edit badges exist on tiles even outside editing, but they stay hidden.
        for (QQuickItem *badge : findAll(sheet, "editBadge"))
            QVERIFY(!badge->isVisible());
    }

    // A plan tile sets the goal, stores it in the cloud file and closes the sheet; Cancel changes nothing.
    void choosePlanAndCancel() {
        QQuickItem *sheet = presentPlans();
        click(find(sheet, "cancelButton"));
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        // Cancel leaves the goal at its starting 16 hours and gives no haptic.
        QCOMPARE(m_timer->fastingHours(), 16.0);
        QVERIFY(Haptics::shared().takeRecorded().isEmpty());
        // Waits for the dismissal to finish before presenting the sheet again.
        QTest::qWait(350);

        sheet = presentPlans();
        click(find(sheet, "planTile_20"));
        QCOMPARE(m_timer->fastingHours(), 20.0);
        // A fresh store object reads the default cloud file set in initTestCase, so this proves
        // the value reached the file.
        QCOMPARE(CloudKeyValueStore().doubleForKey("fastingHours"), 20.0);
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::SuccessNotification});
        QTRY_COMPARE(Presenter::shared()->count(), 0);
    }

    // Presets after the plans, in the order they were made; editing badges them and opens the editor.
    void presetsAndEditing() {
        // Late is inserted first but created last (minute 30), so its tile must come last.
        preset(QStringLiteral("Late"), 30, 30);
        KLFastPreset *keto = preset(QStringLiteral("Keto"), 18, 10);
        // An empty name is shown as Untitled on its tile.
        preset(QString(), 22, 20);
        QVERIFY(ctx()->save());
        QQuickItem *sheet = presentPlans();
        const QList<QQuickItem *> tiles = findAll(sheet, "presetTile");
        QCOMPARE(tiles.size(), 3);
        QStringList titles;
        for (QQuickItem *t : tiles)
            titles << t->property("title").toString() + t->property("hours").toString();
        // Each entry joins the title with the hours, which is why the title's trailing newline
        // shows up as the separator.
        QCOMPARE(titles, (QStringList{"Keto\n18", "Untitled\n22", "Late\n30"}));
        QQuickItem *edit = find(sheet, "editButton");
        QVERIFY(edit->isVisible());
        QCOMPARE(find(sheet, "editButtonLabel")->property("text").toString(), QStringLiteral("Edit"));

        // Edit turns its label to Done, gives a light haptic and shows one badge per preset tile.
        click(edit);
        QTRY_COMPARE(find(sheet, "editButtonLabel")->property("text").toString(), QStringLiteral("Done"));
        QCOMPARE(Haptics::shared().takeRecorded(), QList<Haptics::Kind>{Haptics::LightImpact});
        int badges = 0;
        for (QQuickItem *badge : findAll(sheet, "editBadge"))
            badges += badge->isVisible() ? 1 : 0;
        QCOMPARE(badges, 3);

        // While editing, a tile opens the editor over the sheet instead of choosing; the goal
        // stays at 16.
        click(tiles.first());
        QTRY_COMPARE(Presenter::shared()->count(), 2);
        QTest::qWait(400);
        QCOMPARE(m_timer->fastingHours(), 16.0);
        QQuickItem *editor = content(1);
        QCOMPARE(Presenter::shared()->entry(Presenter::shared()->ids().at(1))->style, Presenter::BottomSheet);
        // QTRY, because the name loads after the editor appears, not at once.
        QTRY_COMPARE(find(editor, "nameField")->property("text").toString(), QStringLiteral("Keto"));
        const QStringList shown = texts(editor);
        for (const char *t : {"Edit Preset", "Cancel", "Update", "Name", "Duration",
                              "You can create presets up to 168 hours.", "Delete Preset", "18"})
            QVERIFY2(shown.contains(QString::fromUtf8(t)), t);
        QQuickItem *picker = find(editor, "hourPicker");
        QVERIFY(picker);
        QCOMPARE(picker->property("selection").toInt(), 18);
        // The picker offers hours 1 through 168, and its selection is the preset's 18.
        QCOMPARE(picker->property("options").toList().size(), 168);
        QVERIFY(find(editor, "confirmButton")->isEnabled());

        // Clearing the name disables Update; Cancel closes the editor and ends editing.
        find(editor, "nameField")->setProperty("text", QString());
        // Setting the text property in code does not emit textEdited, so the signal is invoked by
        // hand to make the editor react as it would to typing.
        QMetaObject::invokeMethod(find(editor, "nameField"), "textEdited");
        QTRY_VERIFY(!find(editor, "confirmButton")->isEnabled());
        click(find(editor, "cancelButton"));
        QTRY_COMPARE(Presenter::shared()->count(), 1);
        QTRY_COMPARE(find(sheet, "editButtonLabel")->property("text").toString(), QStringLiteral("Edit"));
        QVERIFY(!plans(sheet)->isEditing());
        QVERIFY(!plans(sheet)->addPresetViewPresented());
        // Cancel leaves the stored name untouched and also ends editing on the sheet.
        QCOMPARE(keto->name(), std::optional<QString>("Keto"));
        QTest::qWait(350);

        // Browsing: the preset chooses its hours.
        click(find(sheet, "presetTile"));
        QCOMPARE(m_timer->fastingHours(), 18.0);
        QTRY_COMPARE(Presenter::shared()->count(), 0);
    }

    // The add button opens an empty editor; typing enables Done, which stores the preset and shows
    // its tile last.
    void addPresetFromTheSheet() {
        preset(QStringLiteral("Keto"), 18, 10);
        QVERIFY(ctx()->save());
        QQuickItem *sheet = presentPlans();
        click(find(sheet, "addPresetButton"));
        QTRY_COMPARE(Presenter::shared()->count(), 2);
        QTest::qWait(400);
        QQuickItem *editor = content(1);
        const QStringList shown = texts(editor);
        // A new editor shows the placeholder name and the default 14 hours, and has no delete row.
        for (const char *t : {"Add Preset", "Cancel", "Done", "Name", "14-Hour Fast", "Duration",
                              "You can create presets up to 168 hours.", "14"})
            QVERIFY2(shown.contains(QString::fromUtf8(t)), t);
        QVERIFY(!shown.contains(QStringLiteral("Delete Preset")));
        QQuickItem *done = find(editor, "confirmButton");
        // Done starts disabled because the name is empty.
        QVERIFY(!done->isEnabled());

        click(find(editor, "nameField"));
        QTRY_VERIFY(find(editor, "nameField")->hasActiveFocus());
        // Iterates the five letters; QByteArray's range excludes the terminator, so only real keys
        // are sent.
        for (char c : QByteArrayLiteral("Night"))
            QTest::keyClick(m_window.get(), c);
        QTRY_VERIFY(done->isEnabled());
        QVERIFY(!find(editor, "namePlaceholder")->isVisible());
        click(done);
        QTRY_COMPARE(Presenter::shared()->count(), 1);
        QVERIFY(Console::takeCaptured().contains(QStringLiteral("✅ Saved Preset")));
        StoreTest::RawDb db(m_path, true);
        // Keto was created earlier, so it comes first. Night takes the fixed clock's time and the
        // editor's default 14 hours.
        QCOMPARE(db.rows(QStringLiteral("SELECT name, hours FROM KLFastPreset ORDER BY createdAt")),
                 (QStringList{"Keto|18.0", "Night|14.0"}));
        QTRY_COMPARE(findAll(sheet, "presetTile").size(), 2);
        // The new tile comes last, and its title ends with the separator newline.
        QCOMPARE(findAll(sheet, "presetTile").last()->property("title").toString(),
                 QStringLiteral("Night\n"));
    }

    // Update writes the edited preset and its tile follows at once.
    // The icon-only "+" names itself in a tooltip on hover; the editor's name field shows the focus
    // ring around its row while it has the focus.
    void addButtonTooltipAndFieldRing() {
        QQuickItem *sheet = presentPlans();
        QQuickItem *add = find(sheet, "addPresetButton");
        QVERIFY(add && add->isVisible());
        const QPoint over = add->mapToScene(QPointF(add->width() / 2, add->height() / 2)).toPoint();
        // Moving from outside onto the button gives a hover entry rather than starting over it.
        QTest::mouseMove(m_window.get(), over - QPoint(40, 40));
        QTest::mouseMove(m_window.get(), over);
        QObject *tip = nullptr;
        // The tooltip is looked up again on each poll by objectName under the window, and tip
        // holds the last match for the text check.
        QTRY_VERIFY((tip = m_window->findChild<QObject *>("hoverToolTip")) && tip->property("visible").toBool());
        QCOMPARE(tip->property("text").toString(), QString("Add Preset"));
        QTest::mouseMove(m_window.get(), over - QPoint(120, 0)); // away: the tooltip goes
        // Passes whether the tooltip has gone altogether or is only hidden.
        QTRY_VERIFY(!m_window->findChild<QObject *>("hoverToolTip") ||
                    !m_window->findChild<QObject *>("hoverToolTip")->property("visible").toBool());

        click(add);
        QTRY_COMPARE(Presenter::shared()->count(), 2);
        QTest::qWait(400);
        QQuickItem *editor = content(1);
        QQuickItem *field = find(editor, "nameField");
        click(field); // the sheet gives its first field the focus already
        QTRY_VERIFY(field->hasActiveFocus());
        // A ring shows around the field's row: the field lies inside it.
        const QRectF box = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        // Each halo's parent is taken as the ring. It passes when a visible halo has a visible
        // ring whose scene rectangle wholly contains the field's box.
        const auto ringAroundField = [&] {
            for (QQuickItem *halo : findAll(editor, "focusRingHalo")) {
                QQuickItem *ring = halo->parentItem();
                if (halo->isVisible() && ring->isVisible() &&
                    ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())).contains(box))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(ringAroundField());
    }

    // Opens the stored preset through editing, appends "2" to its name and updates. The tile title
    // and the stored row must then both read Keto2, and editing on the sheet ends.
    void updateShowsOnTheTile() {
        preset(QStringLiteral("Keto"), 18, 10);
        QVERIFY(ctx()->save());
        QQuickItem *sheet = presentPlans();
        click(find(sheet, "editButton"));
        click(find(sheet, "presetTile"));
        QTRY_COMPARE(Presenter::shared()->count(), 2);
        QTest::qWait(400);
        QQuickItem *editor = content(1);
        QTRY_COMPARE(find(editor, "nameField")->property("text").toString(), QStringLiteral("Keto"));
        click(find(editor, "nameField"));
        QTRY_VERIFY(find(editor, "nameField")->hasActiveFocus());
        // End moves the cursor past "Keto", so the next key appends rather than inserting at the
        // click point.
        QTest::keyClick(m_window.get(), Qt::Key_End);
        QTest::keyClick(m_window.get(), '2');
        click(find(editor, "confirmButton"));
        QTRY_COMPARE(Presenter::shared()->count(), 1);
        QVERIFY(Console::takeCaptured().contains(QStringLiteral("✅ Updated Preset")));
        // No QTRY: the tile must already show the new name once the editor has closed.
        QCOMPARE(find(sheet, "presetTile")->property("title").toString(), QStringLiteral("Keto2\n"));
        QVERIFY(!plans(sheet)->isEditing());
        StoreTest::RawDb db(m_path, true);
        QCOMPARE(db.value(QStringLiteral("SELECT name FROM KLFastPreset")), QStringLiteral("Keto2"));
    }

    // A delete from the editor takes the tile away, and the editing button goes with the last preset.
    void deleteTheLastPreset() {
        preset(QStringLiteral("Keto"), 18, 10);
        QVERIFY(ctx()->save());
        QQuickItem *sheet = presentPlans();
        click(find(sheet, "editButton"));
        click(find(sheet, "presetTile"));
        QTRY_COMPARE(Presenter::shared()->count(), 2);
        QTest::qWait(400);
        // The editor's delete row removes the preset and closes the editor, leaving only the sheet
        // on the stack.
        click(find(content(1), "deleteRow"));
        QTRY_COMPARE(Presenter::shared()->count(), 1);
        QVERIFY(Console::takeCaptured().contains(QStringLiteral("✅ Deleted Preset")));
        QTRY_VERIFY(findAll(sheet, "presetTile").isEmpty());
        // With no presets left, the edit button hides and editing ends.
        QVERIFY(!find(sheet, "editButton")->isVisible());
        QVERIFY(!plans(sheet)->isEditing());
    }
};

QTEST_MAIN(TestPlansScreen)
#include "tst_plansscreen.moc"
