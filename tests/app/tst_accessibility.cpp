#include "Application.h"
#include "KelvandorApp.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Presenter.h"
#include "Records.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>
#include <QtTest>

namespace {
// QObject::isSignalConnected is protected; its member pointer is not.
struct SignalPeek : QObject {
    using QObject::isSignalConnected;
};
bool connected(const QObject *object, const QMetaMethod &signal) {
    constexpr auto peek = &SignalPeek::isSignalConnected;
    return (object->*peek)(signal);
}
} // namespace

// The app's own window as a screen reader and a keyboard user see it: every control is in the
// accessibility tree with a role and a name, takes the focus with Tab, and nothing is a mouse-only
// control.
class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::AppWindow> m_appWindow;
    QQuickWindow *m_window = nullptr;

    static bool isControlRole(QAccessible::Role role) {
        switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::PageTab:
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::Link:
        case QAccessible::MenuItem:
        case QAccessible::ListItem:
            return true;
        default:
            return false;
        }
    }
    static QString describe(QQuickItem *item) {
        QString path;
        for (QQuickItem *i = item; i; i = i->parentItem()) {
            const QString name = i->objectName().isEmpty() ? QString::fromLatin1(i->metaObject()->className())
                                                           : i->objectName();
            path = path.isEmpty() ? name : name + "/" + path;
        }
        return path;
    }
    static bool shownAndEnabled(QQuickItem *item) {
        return item->isVisible() && item->isEnabled() && item->opacity() > 0;
    }

    // Problems among the items on screen now.
    QStringList problems() {
        QStringList found;
        QList<QQuickItem *> todo{m_window->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (!item->isVisible())
                continue;
            todo.append(item->childItems());
            if (!item->isEnabled())
                continue;
            // A focusable control needs a role and a name.
            if (item->activeFocusOnTab()) {
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
                // Qt 6.4's Tumbler puts back its own role over the one given in QML; its name holds.
                const bool ownRole = item->inherits("QQuickTumbler");
                if (!iface || (!ownRole && (iface->role() == QAccessible::NoRole ||
                                            iface->role() == QAccessible::Client)))
                    found << QStringLiteral("no role (%1): ").arg(iface ? int(iface->role()) : -1) +
                                 describe(item);
                else if (iface->text(QAccessible::Name).trimmed().isEmpty())
                    found << "no name: " + describe(item);
            }
            // A clickable area belongs to a control that the keyboard reaches.
            if (item->inherits("QQuickMouseArea") && item->objectName() != QLatin1String("modalBlocker")) {
                const QMetaMethod clicked = item->metaObject()->method(
                    item->metaObject()->indexOfSignal("clicked(QQuickMouseEvent*)"));
                QQuickItem *owner = item->parentItem();
                const bool reachable = item->activeFocusOnTab() || (owner && owner->activeFocusOnTab());
                if (clicked.isValid() && connected(item, clicked) && !reachable)
                    found << "mouse only: " + describe(item);
            }
        }
        // The accessibility tree: every control in it is named.
        QList<QAccessibleInterface *> nodes{QAccessible::queryAccessibleInterface(m_window)};
        while (!nodes.isEmpty()) {
            QAccessibleInterface *node = nodes.takeFirst();
            if (!node || !node->isValid())
                continue;
            if (node->state().invisible)
                continue;
            for (int i = 0; i < node->childCount(); ++i)
                nodes << node->child(i);
            if (isControlRole(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty())
                found << QStringLiteral("unnamed %1 in the tree: %2")
                             .arg(int(node->role()))
                             .arg(describe(qobject_cast<QQuickItem *>(node->object())));
        }
        return found;
    }
    QObject *tabView() const { return m_appWindow->tabView(); }
    QObject *timerViewModel() const {
        QObject *page = m_window->findChild<QObject *>(QStringLiteral("timerPage"));
        return page ? page->property("viewModel").value<QObject *>() : nullptr;
    }
    // The visible item named `name` under `root`, or null.
    static QQuickItem *shown(QQuickItem *root, const QString &name) {
        if (!root || !root->isVisible())
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = shown(child, name))
                return found;
        return nullptr;
    }

private slots:
    void initTestCase() {
        // As when a screen reader is running.
        QAccessible::setActive(true);
        // The timer's own sheets; the first-run pages have their own tests.
        m_appWindow = std::make_unique<TestSupport::AppWindow>();
        QVERIFY(m_appWindow->isValid());
        m_window = m_appWindow->window();
    }
    void cleanupTestCase() {
        Presenter::shared()->dismissAll();
        m_appWindow.reset();
    }

    void everyTabNamed_data() {
        QTest::addColumn<int>("tab");
        QTest::newRow("timer") << 0;
        QTest::newRow("progress") << 1;
        QTest::newRow("settings") << 2;
    }
    void everyTabNamed() {
        QFETCH(int, tab);
        tabView()->setProperty("selection", tab);
        QTest::qWait(100);
        const QStringList found = problems();
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }

    // The Settings tab with its icon and tint groups open: the previews and swatches are named
    // controls, and the keyboard reaches and chooses them.
    void settingsGroupsOpen() {
        tabView()->setProperty("selection", 2);
        QTRY_VERIFY(m_window->findChild<QObject *>(QStringLiteral("appIconGroup")));
        QList<QObject *> groups;
        for (const char *name : {"appIconGroup", "tintColorGroup"}) {
            QObject *group = m_window->findChild<QObject *>(QLatin1StringView(name));
            QVERIFY(group);
            group->setProperty("expanded", true);
            groups.append(group);
        }
        QTest::qWait(100);
        const QStringList found = problems();
        const QString keptIcon = Application::shared().alternateIconName();
        QString reached;
        for (int i = 0; i < 80 && reached.isEmpty(); ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            QQuickItem *focus = m_window->activeFocusItem();
            QAccessibleInterface *iface = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
            if (iface && iface->text(QAccessible::Name) == QLatin1String("App icon 5"))
                reached = iface->text(QAccessible::Name);
        }
        if (!reached.isEmpty())
            QTest::keyClick(m_window, Qt::Key_Space);
        const QString chosen = Application::shared().alternateIconName();
        Application::shared().setAlternateIconName(keptIcon);
        if (QQuickItem *focus = m_window->activeFocusItem())
            focus->setFocus(false); // out of the groups before they close
        for (QObject *group : groups)
            group->setProperty("expanded", false);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        QCOMPARE(reached, QStringLiteral("App icon 5"));
        QCOMPARE(chosen, QStringLiteral("AppIcon-4"));
    }

    // The timer's sheets, each opened from its flag.
    void everySheetNamed_data() {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("fasting");
        QTest::newRow("plans") << "editFastGoalViewPresented" << false;
        QTest::newRow("weight") << "logWeightViewPresented" << false;
        QTest::newRow("start time") << "editStartTimeViewPresented" << true;
        QTest::newRow("mood") << "editMoodViewPresented" << true;
    }
    void everySheetNamed() {
        QFETCH(QString, flag);
        QFETCH(bool, fasting);
        tabView()->setProperty("selection", 0);
        QObject *page = m_window->findChild<QObject *>(QStringLiteral("timerPage"));
        QVERIFY(page);
        QObject *vm = page->property("viewModel").value<QObject *>();
        QVERIFY(vm);
        if (fasting && !vm->property("isFasting").toBool())
            QMetaObject::invokeMethod(vm, "startFast");
        vm->setProperty(flag.toLatin1(), true);
        QTRY_COMPARE(Presenter::shared()->count(), 1);
        QTest::qWait(400);
        const QStringList found = problems();
        Presenter::shared()->dismissAll();
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        QTest::qWait(400);
        if (vm->property("isFasting").toBool())
            QMetaObject::invokeMethod(vm, "endFast");
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }

    // The completion screen, then the share card's sheet opened over it with Return on "Share Fast";
    // Escape closes the share sheet and leaves the completion screen.
    void completionAndSharingNamed() {
        tabView()->setProperty("selection", 0);
        QObject *vm = timerViewModel();
        QVERIFY(vm);
        vm->setProperty("fastCompletedViewPresented", true);
        QTRY_COMPARE(Presenter::shared()->count(), 1);
        QTest::qWait(400);
        QStringList found = problems();
        QQuickItem *completion = Presenter::shared()->itemFor(Presenter::shared()->topId());
        QVERIFY(completion);
        QQuickItem *share = shown(completion, QStringLiteral("shareButton"));
        QVERIFY(share);
        QQuickItem *control = share->childItems().last();
        QVERIFY(control->activeFocusOnTab());
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(Presenter::shared()->count(), 2);
        QTest::qWait(400);
        found << problems();
        QQuickItem *sharing = Presenter::shared()->itemFor(Presenter::shared()->topId());
        QVERIFY(sharing);
        QVERIFY(shown(sharing, QStringLiteral("swatch")));
        QVERIFY(shown(sharing, QStringLiteral("shareControl")));
        QVERIFY(shown(sharing, QStringLiteral("doneButton")));
        shown(sharing, QStringLiteral("swatch"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(Presenter::shared()->count(), 1);
        Presenter::shared()->dismissAll();
        QTRY_COMPARE(Presenter::shared()->count(), 0);
        QTest::qWait(400);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }

    // A past fast's detail, pushed from its history row with Return; Escape goes back.
    void historyDetailNamed() {
        ManagedObjectContext *context = m_appWindow->app().persistenceController().viewContext();
        auto *fast = context->insert<KLFastSession>();
        const QDateTime end = QDateTime::currentDateTime().addSecs(-3600);
        fast->setId(QUuid::createUuid());
        fast->setName(QStringLiteral("A long one"));
        fast->setStartedAt(end.addSecs(-17 * 3600));
        fast->setEndedAt(end);
        fast->setCreatedAt(end.addSecs(-17 * 3600));
        fast->setHourGoal(16);
        fast->setIsActive(false);
        QVERIFY(context->save());
        tabView()->setProperty("selection", 1);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = shown(m_window->contentItem(), QStringLiteral("historyRow"))) != nullptr);
        QQuickItem *control = nullptr;
        for (QQuickItem *child : row->childItems())
            if (child->activeFocusOnTab())
                control = child;
        QVERIFY(control);
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(shown(m_window->contentItem(), QStringLiteral("summarySection")));
        QTest::qWait(400);
        const QStringList found = problems();
        QQuickItem *notes = shown(m_window->contentItem(), QStringLiteral("notesEditor"));
        QVERIFY(notes);
        notes->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!shown(m_window->contentItem(), QStringLiteral("summarySection")));
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
