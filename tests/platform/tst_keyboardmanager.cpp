/*
 * Tests that the shared `KeyboardManager`, once attached to a window, takes focus away from a text
 * input when the user presses or touches outside it. The press itself is still delivered to
 * whatever lies under it. `init` loads the scene from a temporary file, waits until the window is
 * shown and active, switches on both the manager and its resign-on-touch-outside setting, and
 * attaches it to the view. The manager is shared by all tests, so `init` resets those two settings
 * each time. Its setters emit `changed` only when a value really changes.
 */
#include "KeyboardManager.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

// The button spans x 10–130, y 300–360, so (40, 320) lands on it; the area spans y 100–180, so
// (60, 140) lands inside it. "plain" can take focus but is not a text input.
static const char kScene[] = R"(
import QtQuick
import QtQuick.Controls
Item {
    width: 320; height: 480
    TextField { objectName: "field"; x: 10; y: 10; width: 200; height: 40 }
    TextArea { objectName: "area"; x: 10; y: 100; width: 200; height: 80 }
    Rectangle {
        objectName: "button"; x: 10; y: 300; width: 120; height: 60
        property int presses: 0
        focus: false
        MouseArea { anchors.fill: parent; onPressed: parent.presses++ }
    }
    Rectangle { objectName: "plain"; x: 200; y: 300; width: 60; height: 60; activeFocusOnTab: true }
}
)";

class TestKeyboardManager : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickView> m_view;
    // Finds a scene item by its objectName; it returns null if no item has that name.
    QQuickItem *item(const char *name) const { return m_view->rootObject()->findChild<QQuickItem *>(name); }

private slots:
    void init() {
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath("qrc:/");
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        // `status()` is confirmed to be Ready before this temporary file is removed at the end of
        // `init`, so the scene has already been read.
        QTemporaryFile qml(QDir::tempPath() + "/keyboard-XXXXXX.qml");
        QVERIFY(qml.open());
        qml.write(kScene);
        qml.close();
        m_view->setSource(QUrl::fromLocalFile(qml.fileName()));
        QVERIFY2(m_view->status() == QQuickView::Ready, qPrintable(m_view->errors().value(0).toString()));
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->requestActivate();
        // Active focus only exists in the active window, so each focus check below relies on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        KeyboardManager &keyboard = KeyboardManager::shared();
        keyboard.setEnabled(true);
        keyboard.setResignOnTouchOutside(true);
        // Re-enabled in every `init`, because `nothingChangesWhenSwitchedOff` turns settings off
        // on the shared manager.
        keyboard.attach(m_view.get());
    }
    void cleanup() { m_view.reset(); }

    void pressOutsideRemovesFocus_data() {
        QTest::addColumn<QString>("input");
        QTest::newRow("text field") << "field";
        QTest::newRow("text area") << "area";
    }
    void pressOutsideRemovesFocus() {
        QFETCH(QString, input);
        QQuickItem *field = item(qPrintable(input));
        QQuickItem *button = item("button");
        QVERIFY(field && button);
        field->forceActiveFocus();
        QVERIFY(field->hasActiveFocus());

        // A press inside the input's own bounds keeps focus and does not reach the button.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, field->mapToScene(QPointF(20, 20)).toPoint());
        QVERIFY(field->hasActiveFocus()); // inside: kept
        QCOMPARE(button->property("presses").toInt(), 0);

        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(40, 320));
        QVERIFY(!field->hasActiveFocus());
        // Focus is removed without swallowing the press: the button's counter still goes up.
        QCOMPARE(button->property("presses").toInt(), 1); // the press still went through
    }

    void pressOnAnotherFieldMovesFocusThere() {
        QQuickItem *field = item("field");
        QQuickItem *area = item("area");
        field->forceActiveFocus();
        // A press on another text input moves focus there, rather than leaving no item focused.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(60, 140));
        QVERIFY(!field->hasActiveFocus());
        QVERIFY(area->hasActiveFocus());
    }

    void touchOutsideRemovesFocus() {
        QPointingDevice *device = QTest::createTouchDevice();
        QQuickItem *field = item("field");
        field->forceActiveFocus();
        // Touch points go through the same check as mouse presses.
        QTest::touchEvent(m_view.get(), device).press(0, QPoint(40, 320));
        QTest::touchEvent(m_view.get(), device).release(0, QPoint(40, 320));
        QVERIFY(!field->hasActiveFocus());
    }

    void nothingChangesWhenSwitchedOff_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("resign");
        QTest::newRow("disabled") << false << true;
        QTest::newRow("not resigning") << true << false;
    }
    void nothingChangesWhenSwitchedOff() {
        QFETCH(bool, enabled);
        QFETCH(bool, resign);
        KeyboardManager::shared().setEnabled(enabled);
        KeyboardManager::shared().setResignOnTouchOutside(resign);
        QQuickItem *field = item("field");
        field->forceActiveFocus();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(40, 320));
        // Turning off either the manager or the resign setting stops focus from being removed.
        QVERIFY(field->hasActiveFocus());
    }

    void otherFocusedItemsKeepFocus() {
        QQuickItem *plain = item("plain");
        plain->forceActiveFocus();
        QVERIFY(plain->hasActiveFocus());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(40, 320));
        // Only text inputs lose focus; another focused item keeps it after a press elsewhere.
        QVERIFY(plain->hasActiveFocus());
    }

    void settingsSignalOnlyRealChanges() {
        KeyboardManager &keyboard = KeyboardManager::shared();
        QSignalSpy spy(&keyboard, &KeyboardManager::changed);
        keyboard.setEnableAutoToolbar(false);
        keyboard.setEnableAutoToolbar(false);
        keyboard.setToolbarBarTintColor(QColor("#ffffff"));
        keyboard.setToolbarTintColor(QColor("#000000"));
        keyboard.setPlaceholderHidden(true);
        keyboard.setPlaceholderHidden(true);
        keyboard.setEnabled(true); // already on
        // Four real changes: the first call to each of the four toolbar and placeholder setters.
        // The repeated calls and `setEnabled(true)` while already on emit nothing.
        QCOMPARE(spy.count(), 4);
        QCOMPARE(keyboard.enableAutoToolbar(), false);
        QCOMPARE(keyboard.toolbarBarTintColor(), QColor("#ffffff"));
        QCOMPARE(keyboard.toolbarTintColor(), QColor("#000000"));
        QVERIFY(keyboard.placeholderHidden());
    }
};

QTEST_MAIN(TestKeyboardManager)
#include "tst_keyboardmanager.moc"
