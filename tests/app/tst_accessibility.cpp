#include "Application.h"
#include "Clock.h"
#include "KelvandorApp.h"
#include "ManagedObjectContext.h"
#include "Persistence.h"
#include "Presenter.h"
#include "Records.h"
#include "Snapshot.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <cstdio>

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

// What a screen reader finds on one screen of the snapshot tool. The checks read Qt's own
// accessibility interfaces, the ones the platform bridge (AT-SPI on Linux) hands to a screen reader.
namespace ScreenReader {
// Roles the Linux bridge passes on as something a reader knows; the rest reach it as "unknown".
bool knownRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::NoRole:
    case QAccessible::Grip:
    case QAccessible::Sound:
    case QAccessible::Cursor:
    case QAccessible::Caret:
    case QAccessible::Indicator:
    case QAccessible::Clock:
        return false;
    default:
        return role < QAccessible::Terminal;
    }
}
// Roles that group what is inside them: their name is a label of the group, not a reading of a text.
bool groupRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Window:
    case QAccessible::Client:
    case QAccessible::Dialog:
    case QAccessible::AlertMessage:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::List:
    case QAccessible::PageTabList:
    case QAccessible::ToolBar:
        return true;
    default:
        return false;
    }
}
bool controlRole(QAccessible::Role role) {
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
// Items that draw a figure with no text of their own: the dial's tracks, a day of the grid, a bar.
bool figure(const QQuickItem *item) {
    const QLatin1StringView type(item->metaObject()->className());
    return type.endsWith(QLatin1StringView("DialPainter")) || type.startsWith(QLatin1StringView("GridCell_QML")) ||
           type.startsWith(QLatin1StringView("BarView_QML"));
}
QString path(const QQuickItem *item) {
    QString result;
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        const QString name = i->objectName().isEmpty() ? QString::fromLatin1(i->metaObject()->className())
                                                       : i->objectName();
        result = result.isEmpty() ? name : name + "/" + result;
    }
    return result;
}
bool shown(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0)
            return false;
    return true;
}
QString simplified(const QString &text) {
    QString t = text;
    t.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
    return t.simplified();
}
// What a node says: its name, description and value.
QString reading(QAccessibleInterface *node) {
    QString value;
    if (QAccessibleValueInterface *v = node->valueInterface())
        value = v->currentValue().toString();
    return simplified(node->text(QAccessible::Name) + " \n " + node->text(QAccessible::Description) + " \n " +
                      node->text(QAccessible::Value) + " \n " + value);
}
// Whether `text` is said in `said` as a whole: not as part of a longer word or number.
bool says(const QString &said, const QString &text) {
    const QString t = simplified(text);
    if (t.isEmpty())
        return false;
    for (qsizetype at = said.indexOf(t); at >= 0; at = said.indexOf(t, at + 1)) {
        const qsizetype end = at + t.size();
        const bool before = at == 0 || !said.at(at - 1).isLetterOrNumber() || !t.front().isLetterOrNumber();
        const bool after = end == said.size() || !said.at(end).isLetterOrNumber() || !t.back().isLetterOrNumber();
        if (before && after)
            return true;
    }
    return false;
}

struct Node {
    QAccessibleInterface *iface;
    QQuickItem *item;
};
// The tree as a reader walks it from the window, skipping what is not shown.
QList<Node> tree(QQuickWindow *window) {
    QList<Node> out;
    QList<QAccessibleInterface *> todo{QAccessible::queryAccessibleInterface(window)};
    while (!todo.isEmpty()) {
        QAccessibleInterface *node = todo.takeFirst();
        if (!node || !node->isValid() || node->state().invisible)
            continue;
        out.append({node, qobject_cast<QQuickItem *>(node->object())});
        for (int i = 0; i < node->childCount(); ++i)
            todo << node->child(i);
    }
    return out;
}
// The item's nearest ancestor (or itself) that is a node of the tree.
const Node *nodeOf(const QList<Node> &nodes, const QQuickItem *item) {
    for (const QQuickItem *i = item; i; i = i->parentItem())
        for (const Node &n : nodes)
            if (n.item == i)
                return &n;
    return nullptr;
}
QRectF sceneRect(const QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Problems of the screen on show now.
QStringList problems(QQuickWindow *window) {
    QStringList found;
    const QList<Node> nodes = tree(window);
    auto inTree = [&](const QQuickItem *item) {
        return std::any_of(nodes.begin(), nodes.end(), [item](const Node &n) { return n.item == item; });
    };
    for (const Node &n : nodes) {
        const QString where = n.item ? path(n.item) : QStringLiteral("window");
        const QAccessible::Role role = n.iface->role();
        const QString name = n.iface->text(QAccessible::Name).trimmed();
        if (!knownRole(role))
            found << QStringLiteral("unknown role %1: %2").arg(int(role)).arg(where);
        if (controlRole(role) && name.isEmpty())
            found << QStringLiteral("unnamed control %1: %2").arg(int(role)).arg(where);
        // A text is read, not visited.
        if (role == QAccessible::StaticText && n.item && n.item->activeFocusOnTab())
            found << "a text takes the focus: " + where;
        // A read-only switch cannot be changed, nor visited.
        if ((role == QAccessible::CheckBox || role == QAccessible::RadioButton) && n.iface->state().readOnly &&
            (n.iface->state().checkable || n.iface->state().focusable))
            found << "a read-only switch reads as changeable: " + where;
        if ((role == QAccessible::Dialog || role == QAccessible::AlertMessage) && name.isEmpty())
            found << "a dialog without a name: " + where;
    }
    // Every shown control is in the tree, a disabled one marked so; a focusable item has a name.
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (!item->isVisible() || item->opacity() <= 0)
            continue;
        todo.append(item->childItems());
        // A figure is summed up by its own node or the nearest one above it.
        if (figure(item) && shown(item) && item->width() > 0 && item->height() > 0) {
            const Node *node = nodeOf(nodes, item);
            if (!node || !node->item || groupRole(node->iface->role()) ||
                (node->iface->text(QAccessible::Name).trimmed().isEmpty() &&
                 node->iface->text(QAccessible::Description).trimmed().isEmpty()))
                found << "a figure nobody reads: " + path(item);
        }
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        if (!iface)
            continue;
        // A disabled control stays in the tree. Qt Quick 6.4 sets no disabled state for an item, so
        // the mark a reader gets is that it is not offered as focusable.
        if (controlRole(iface->role()) && shown(item)) {
            const Node *node = nodeOf(nodes, item);
            if (!node)
                found << "a control missing from the tree: " + path(item);
            else if (node->item == item && !item->isEnabled() && !iface->state().disabled &&
                     iface->state().focusable)
                found << "a disabled control offered as focusable: " + path(item);
        }
        // Switches that only show a setting made elsewhere.
        if (item->objectName() == QLatin1String("notificationsSwitch") && shown(item) &&
            (!inTree(item) || !iface->state().readOnly))
            found << "a display-only switch not read-only: " + path(item);
        if (item->isEnabled() && item->activeFocusOnTab() && shown(item) &&
            !item->inherits("QQuickTumbler") && iface->text(QAccessible::Name).trimmed().isEmpty())
            found << "a focusable item without a name: " + path(item);
    }
    // Every visible text is read once: by its own node, or by a control or summary over it.
    // A node over the text in a sheet above it does not read it.
    Presenter *presenter = Presenter::shared();
    for (const VisibleText &text : visibleTextItems(window)) {
        const QPointF centre = text.rect.center();
        const int level = presenter->levelOf(text.item);
        int readers = 0;
        for (const Node &n : nodes) {
            if (!n.item || groupRole(n.iface->role()))
                continue;
            const bool own = n.item == text.item;
            const bool over = !own && presenter->levelOf(n.item) == level && sceneRect(n.item).contains(centre);
            // Its own node reads the text as the view says it (a narrow label in full, say).
            if ((own && !n.iface->text(QAccessible::Name).trimmed().isEmpty()) ||
                (over && says(reading(n.iface), text.text)))
                ++readers;
        }
        // A chart's summary stands for its labels, and a picker for the options it shows around
        // its value: the nearest node above such a text is its reader.
        if (readers == 0 && text.item->parentItem()) {
            const Node *above = nodeOf(nodes, text.item->parentItem());
            const QAccessible::Role role = above ? above->iface->role() : QAccessible::NoRole;
            const bool summary = role == QAccessible::Chart || role == QAccessible::Slider ||
                                 role == QAccessible::SpinBox || role == QAccessible::ComboBox ||
                                 (above && above->item && above->item->inherits("QQuickTumbler"));
            if (summary && !above->iface->text(QAccessible::Name).trimmed().isEmpty())
                ++readers;
        }
        if (readers == 0)
            found << QStringLiteral("text not read: \"%1\" (%2)").arg(simplified(text.text), path(text.item));
        else if (readers > 1)
            found << QStringLiteral("text read %1 times: \"%2\" (%3)")
                         .arg(readers)
                         .arg(simplified(text.text), path(text.item));
    }
    // An open sheet or alert is a dialog named by its title.
    if (const Presenter::Entry *top = Presenter::shared()->top()) {
        const Node *node = top->container ? nodeOf(nodes, top->container) : nullptr;
        if (!node || (node->iface->role() != QAccessible::Dialog && node->iface->role() != QAccessible::AlertMessage))
            found << "the presented entry is not a dialog";
    }
    return found;
}

// The tree, indented, for reading a failure.
QString dump(QQuickWindow *window) {
    QString out;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || !node->isValid() || node->state().invisible)
            return;
        const QAccessible::State state = node->state();
        out += QString(depth * 2, QLatin1Char(' ')) +
               QStringLiteral("[%1%2%3] \"%4\"").arg(int(node->role()), 0, 16)
                   .arg(state.disabled ? QStringLiteral(" disabled") : QString())
                   .arg(state.readOnly ? QStringLiteral(" read-only") : QString())
                   .arg(node->text(QAccessible::Name));
        if (!node->text(QAccessible::Description).isEmpty())
            out += " — " + node->text(QAccessible::Description);
        out += '\n';
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return out;
}

void settle(QQuickWindow *window, int msecs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < msecs) {
        window->requestUpdate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
    }
}

// The environment variable that makes this program check one screen instead of running the tests.
constexpr const char *screenVariable = "KELVANDOR_ACCESSIBILITY_SCREEN";
constexpr const char *problemMark = "problem: ";
constexpr const char *treeMark = "the tree:";
// The moment every screen is shown at.
constexpr const char *fixedNow = "2024-03-04T20:00:00";

// One screen shown as the snapshot tool shows it (its fixture, a fixed clock, 390 x 844), with a
// screen reader running; prints each problem on a line of its own, then the tree when there are any.
int checkScreen(int argc, char **argv, const QString &name) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kelvandor"));
    QAccessible::setActive(true);
    const SnapshotScreen *screen = nullptr;
    for (const SnapshotScreen &s : snapshotScreens())
        if (s.name == name)
            screen = &s;
    if (!screen) {
        std::printf("no screen named %s\n", qPrintable(name));
        return 2;
    }
    static const QRegularExpression named(QStringLiteral("\\(fixture ([a-z-]+)"));
    const QString fixtureName = named.match(screen->description).captured(1);
    Clock::setFixed(QDateTime::fromString(QString::fromLatin1(fixedNow), Qt::ISODate));
    UserDefaults::standard()->setValue(QStringLiteral("onboardingPresented"), true);
    KelvandorApp app;
    for (const SnapshotFixture &f : snapshotFixtures())
        if (f.name == fixtureName)
            f.seed(app.persistenceController().viewContext());
    QQmlApplicationEngine engine;
    KelvandorApp::prepareEngine(engine);
    engine.load(KelvandorApp::rootViewUrl());
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::printf("the root window did not load\n");
        return 2;
    }
    // Tall enough that a long list shows every section at once.
    window->resize(390, 2000);
    app.attachWindow(window);
    if (!QTest::qWaitForWindowExposed(window)) {
        std::printf("the window was not shown\n");
        return 2;
    }
    settle(window, 250);
    QString error;
    if (!screen->show(window, &error)) {
        std::printf("cannot show the screen: %s\n", qPrintable(error));
        return 2;
    }
    settle(window, 700);
    // Marked, since the app writes its own lines to stdout too.
    const QStringList found = problems(window);
    for (const QString &problem : found)
        std::printf("%s%s\n", problemMark, qPrintable(problem));
    if (!found.isEmpty() || qEnvironmentVariableIsSet("KELVANDOR_ACCESSIBILITY_TREE"))
        std::printf("%s\n%s", treeMark, qPrintable(dump(window)));
    std::fflush(stdout);
    Presenter::shared()->dismissAll();
    settle(window, 50);
    return 0;
}
} // namespace ScreenReader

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
    // Every screen of the snapshot tool, each in a program of its own (the app's singletons hold one
    // store and one stack of sheets), read as a screen reader reads it.
    void everyScreenRead_data() {
        QTest::addColumn<QString>("screen");
        for (const SnapshotScreen &s : snapshotScreens())
            QTest::newRow(qPrintable(s.name)) << s.name;
    }
    void everyScreenRead() {
        QFETCH(QString, screen);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ScreenReader::screenVariable), screen);
        for (const char *dir : {"data", "config", "run"}) {
            QDir().mkpath(home.filePath(QLatin1String(dir)));
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(dir).toString().toUpper()),
                       home.filePath(QLatin1String(dir)));
        }
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess child;
        child.setProcessEnvironment(env);
        // Where the tool's own preview pages are found.
        child.setWorkingDirectory(QStringLiteral(KELVANDOR_SOURCE_DIR));
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(child.readAllStandardError())));
        QStringList found;
        for (const QString &line : out.split('\n'))
            if (line.startsWith(QLatin1String(ScreenReader::problemMark)))
                found << line;
        const qsizetype tree = out.indexOf(QLatin1String(ScreenReader::treeMark));
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n') + '\n' + (tree >= 0 ? out.mid(tree) : QString())));
    }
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

int main(int argc, char **argv) {
    const QString screen = qEnvironmentVariable(ScreenReader::screenVariable);
    if (!screen.isEmpty())
        return ScreenReader::checkScreen(argc, argv, screen);
    QGuiApplication app(argc, argv);
    TestAccessibility test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_accessibility.moc"
