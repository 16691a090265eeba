/*
 * Starts a private Xvfb server, runs the built program on it in a fresh temporary profile per
 * test, and acts on its windows through an XCB client the way a user or window manager would.
 * XDisplay owns that one connection. It finds a process's viewable top-level windows by their
 * _NET_WM_PID, reads their geometry and size hints, and sends close requests and Ctrl-key presses.
 * initTestCase() must run first, because every test uses the display name and the connection it
 * creates. Each test prepares a profile, starts the program with start(), and ends it through a
 * second launch or the window, with stop() in a scope guard killing whatever is left.
 */
#include "NotificationCenter.h"
#include "SingleInstance.h"
#include "UserDefaults.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <xcb/xcb.h>

#include <memory>

namespace {
// A client of the virtual display: finds the program's windows and does to them what a user or a
// window manager does.
class XDisplay {
public:
    // Connects to the named display and keeps its first screen; after a connection error m_screen
    // stays null, which isValid() reports.
    explicit XDisplay(const QByteArray &name) {
        m_connection = xcb_connect(name.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    }
    // xcb_connect returns a connection object even when it fails, so it is released in either
    // case.
    ~XDisplay() {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    // A copy would disconnect the same connection twice.
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    bool isValid() const { return m_screen != nullptr; }

    // The mapped top-level windows of process `pid`.
    QList<xcb_window_t> shownWindowsOf(qint64 pid) {
        // Only the root's direct children are checked, which on this display are the top-level
        // windows, since no window manager runs to reparent them. Each must be viewable and carry
        // a 32-bit _NET_WM_PID equal to pid. Every reply is released with free() as XCB requires.
        QList<xcb_window_t> found;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr);
        // A missing tree reply gives an empty list.
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = children[i];
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable)
                continue;
            xcb_get_property_reply_t *property = xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            // The request asks for one 32-bit value, so a usable reply is exactly 4 bytes; the pid
            // is cut to 32 bits for the comparison.
            if (property && xcb_get_property_value_length(property) == 4 &&
                *static_cast<const quint32 *>(xcb_get_property_value(property)) == quint32(pid))
                found.append(window);
            free(property);
        }
        free(tree);
        return found;
    }

    QRect geometry(xcb_window_t window) {
        xcb_get_geometry_reply_t *reply =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        // The position is relative to the parent, here the root; a failed request gives a null
        // QRect.
        const QRect rect = reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
        free(reply);
        return rect;
    }
    // The least size the window asks the window manager for; empty when it asks for none.
    QSize minimumSize(xcb_window_t window) {
        // Reads up to the 18 32-bit fields of WM_NORMAL_HINTS. The first 7 are flags, position,
        // size and minimum width and height, so a shorter reply yields no minimum.
        xcb_get_property_reply_t *hints =
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                                    XCB_ATOM_WM_SIZE_HINTS, 0, 18),
                                   nullptr);
        QSize size;
        if (hints && xcb_get_property_value_length(hints) >= 7 * 4) {
            const auto *values = static_cast<const qint32 *>(xcb_get_property_value(hints));
            // The ICCCM PMinSize flag; without it the minimum fields carry no meaning and the
            // returned size stays invalid.
            constexpr qint32 minimumGiven = 1 << 4;
            if (values[0] & minimumGiven)
                size = QSize(values[5], values[6]);
        }
        free(hints);
        return size;
    }
    QSize screenSize() const { return QSize(m_screen->width_in_pixels, m_screen->height_in_pixels); }

    // What a window manager sends when the user clicks the window's close button.
    void askToClose(xcb_window_t window) {
        // The ICCCM close request is a WM_PROTOCOLS client message whose first data word is
        // WM_DELETE_WINDOW. With an empty event mask, the server delivers it to the client that
        // created the window.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        // Flushes so the request reaches the server before the caller starts waiting for the
        // window to go.
        xcb_flush(m_connection);
    }

    // A key with Ctrl held, typed into `window`.
    bool typeWithControl(xcb_window_t window, quint32 keysym) {
        // Returns false and sends nothing when no keycode maps to the keysym.
        const xcb_keycode_t code = keycodeOf(keysym);
        if (!code)
            return false;
        // Sends a press and then a release, both with the Control modifier in state and the
        // pointer at 20, 20. Each is delivered to clients that selected that key event on the
        // window.
        for (const quint8 type : {quint8(XCB_KEY_PRESS), quint8(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = m_screen->root;
            event.event = window;
            event.child = XCB_NONE;
            event.event_x = event.root_x = 20;
            event.event_y = event.root_y = 20;
            event.state = XCB_MOD_MASK_CONTROL;
            event.same_screen = 1;
            xcb_send_event(m_connection, 0, window,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char *>(&event));
        }
        xcb_flush(m_connection);
        return true;
    }

private:
    // Interns the atom, creating it if the server lacks it; a failed request gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return value;
    }
    // Fetches the mapping for every keycode from min_keycode to max_keycode and returns the first
    // whose first keysym column equals keysym, or 0 when none does. With 3 keysyms per keycode,
    // keycode min + 2 starts at index 6.
    xcb_keycode_t keycodeOf(quint32 keysym) {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        if (!mapping)
            return 0;
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t code = 0;
        for (int i = 0; i < count && !code; ++i)
            if (keysyms[i * mapping->keysyms_per_keycode] == keysym)
                code = xcb_keycode_t(setup->min_keycode + i);
        free(mapping);
        return code;
    }

    // Owned by this object and disconnected in the destructor.
    xcb_connection_t *m_connection = nullptr;
    // Points into the connection's setup data, so it is usable only while m_connection stays open.
    xcb_screen_t *m_screen = nullptr;
};

// The keysym the Ctrl+Q row sends; keycodeOf() finds its keycode in the server's mapping.
constexpr quint32 keysymQ = 0x71;
} // namespace

// The program on a real (virtual) display with a weekly reminder pending: closing its window keeps
// it running hidden to deliver the reminder; every quit the user asks for ends the process, with the
// store closed and the settings written. A hidden start is no app open until its window shows.
class TestRealWindow : public QObject {
    Q_OBJECT

    QProcess m_server;
    // The ":N" name Xvfb reports in initTestCase(); every launched program gets it as DISPLAY.
    QByteArray m_display;
    // The test's own client of that display, created once the server is up and reset before the
    // server is stopped.
    std::unique_ptr<XDisplay> m_x;

    // QT_SCALE_FACTOR is set only when a scale is given, and any inherited value is removed. The
    // function forces the xcb platform and the software Quick backend, drops the Wayland and
    // session-bus addresses, and places the XDG folders in home. It recreates the owner-only
    // runtime folder on each call.
    QProcessEnvironment environment(const QTemporaryDir &home, const QString &scale = QString()) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_SCALE_FACTOR");
        if (!scale.isEmpty())
            env.insert("QT_SCALE_FACTOR", scale);
        env.insert("DISPLAY", QString::fromLatin1(m_display));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_QUICK_BACKEND", "software");
        env.remove("WAYLAND_DISPLAY");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        QDir().mkpath(home.path() + "/run");
        QFile::setPermissions(home.path() + "/run",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return env;
    }
    QString settingsPath(const QTemporaryDir &home) const {
        // The INI file UserDefaults writes, which the tests read back with QSettings.
        return home.path() + "/config/Kelvandor/Kelvandor.conf";
    }
    QString lockPath(const QTemporaryDir &home) const {
        // The lock file the tests poll for as the sign that the program is up, and check is gone
        // after each quit.
        return SingleInstance(home.path() + "/data/Kelvandor").lockPath();
    }

    // A user who has seen the first-run pages, allowed notifications and set a Wednesday reminder.
    bool prepareProfile(const QTemporaryDir &home) const {
        // An invalid temporary folder fails at once instead of writing the profile under an
        // unusable path.
        if (!home.isValid())
            return false;
        UserDefaults defaults(settingsPath(home));
        // The local defaults are standard only while the profile is written, and cleared before
        // the object goes out of scope.
        UserDefaults::setStandard(&defaults);
        defaults.setValue("onboardingPresented", true);
        defaults.setValue(NotificationCenter::authorizationStatusKey, "authorized");
        {
            // Scoped so the center is destroyed before the defaults are flushed and its
            // notifications file is checked.
            NotificationCenter center(home.path() + "/data/Kelvandor/notifications.json");
            NotificationRequest reminder;
            reminder.identifier = "dailyReminder4";
            reminder.title = "Time to Fast";
            reminder.trigger = NotificationTrigger::weekly(4, 7, 30);
            center.add(reminder);
        }
        defaults.flush();
        UserDefaults::setStandard(nullptr);
        return QFile::exists(home.path() + "/data/Kelvandor/notifications.json");
    }
    bool start(QProcess &app, const QTemporaryDir &home, const QStringList &arguments = {},
               const QString &scale = QString()) const {
        app.setProcessEnvironment(environment(home, scale));
        // Merges stdout and stderr, so failure messages and the "keeps running" and "App Open
        // Count" checks read one stream.
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(KELVANDOR_BINARY), arguments);
        return app.waitForStarted();
    }
    // The program's window, once it is on the screen.
    xcb_window_t shownWindow(const QProcess &app) const {
        // Up to 300 tries 50 ms apart, about 15 s, stopping early if the program exits; returns
        // the first matching window or XCB_WINDOW_NONE.
        for (int i = 0; i < 300 && app.state() == QProcess::Running; ++i) {
            const QList<xcb_window_t> windows = m_x->shownWindowsOf(app.processId());
            if (!windows.isEmpty())
                return windows.first();
            QTest::qWait(50);
        }
        return XCB_WINDOW_NONE;
    }
    // Runs command in home's environment and kills it after 20 s; a timeout or a crash gives -1,
    // otherwise its exit code.
    int runSecond(const QTemporaryDir &home, const QStringList &command) const {
        QProcess second;
        second.setProcessEnvironment(environment(home));
        second.start(command.first(), command.mid(1));
        if (!second.waitForFinished(20000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }
    // The desktop entry's Quit action, with the built program in place of the installed one.
    static QStringList desktopQuitAction() {
        // A desktop entry parses as INI, so the action's command is the Exec key of group "Desktop
        // Action quit". It is split at spaces, and a command not starting with the word kelvandor
        // gives an empty list.
        QSettings entry(QStringLiteral(KELVANDOR_SOURCE_DIR "/data/com.brannotick.Kelvandor.desktop"),
                        QSettings::IniFormat);
        QStringList command =
            entry.value("Desktop Action quit/Exec").toString().split(' ', Qt::SkipEmptyParts);
        if (command.isEmpty() || command.first() != "kelvandor")
            return {};
        command[0] = QStringLiteral(KELVANDOR_BINARY);
        return command;
    }
    // Kills and reaps what is still running; the scope guards and cleanupTestCase() use it as the
    // last resort.
    static void stop(QProcess &process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // appOpenCount read straight from the settings file, 0 when the key is absent.
    static int storedOpenCount(const QString &settings) {
        return QSettings(settings, QSettings::IniFormat).value("appOpenCount", 0).toInt();
    }

private slots:
    // Skips the whole case when Xvfb is missing; otherwise starts one server shared by all tests.
    void initTestCase() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed (scripts/setup --tests installs it)");
        // The server picks a free display and writes its number on its standard output.
        m_server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QVERIFY(m_server.waitForStarted());
        // With -displayfd 1 the server writes the display number to its standard output once it is
        // ready; the test waits up to 20 s for that line.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 20000);
        const QByteArray number = m_server.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb named no display");
        // A reported 99 becomes ":99".
        m_display = ":" + number;
        m_x = std::make_unique<XDisplay>(m_display);
        QVERIFY2(m_x->isValid(), m_display.constData());
    }
    void cleanupTestCase() {
        // The client disconnects before the server is asked to end; a server still running after 5
        // s is killed.
        m_x.reset();
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                stop(m_server);
        }
    }

    void quitEndsTheProcess_data() {
        // Each row is one way a user asks for a quit; the last row first closes the window, then
        // quits.
        QTest::addColumn<QString>("road");
        QTest::newRow("Ctrl+Q in the window") << "ctrl+q";
        QTest::newRow("kelvandor --quit") << "--quit";
        QTest::newRow("the desktop entry's Quit action") << "action";
        QTest::newRow("--quit after the window was closed") << "close, then --quit";
    }
    void quitEndsTheProcess() {
        QFETCH(QString, road);
        QTemporaryDir home;
        QVERIFY(prepareProfile(home));
        QProcess app;
        QVERIFY(start(app, home));
        auto end = qScopeGuard([&] { stop(app); });
        const xcb_window_t window = shownWindow(app);
        // On failure, the program's merged output becomes the message.
        QVERIFY2(window != XCB_WINDOW_NONE, app.readAll().constData());
        // Up and answering later launches.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lockPath(home)), 10000);
        QTest::qWait(300);

        if (road == "ctrl+q") {
            // The keys go straight to the window; no window manager or focus handling is involved.
            QVERIFY(m_x->typeWithControl(window, keysymQ));
        } else if (road == "--quit") {
            QCOMPARE(runSecond(home, {QStringLiteral(KELVANDOR_BINARY), "--quit"}), 0);
        } else if (road == "action") {
            const QStringList action = desktopQuitAction();
            QVERIFY2(!action.isEmpty(), "the desktop entry has no Quit action running kelvandor");
            QCOMPARE(runSecond(home, action), 0);
        } else {
            // Closing only hides it: the reminder is still to be delivered.
            m_x->askToClose(window);
            // Closing must unmap the window within 10 s, and the process must still be running 1.5
            // s later.
            QTRY_VERIFY_WITH_TIMEOUT(m_x->shownWindowsOf(app.processId()).isEmpty(), 10000);
            QVERIFY(!app.waitForFinished(1500));
            QCOMPARE(app.state(), QProcess::Running);
            QCOMPARE(runSecond(home, {QStringLiteral(KELVANDOR_BINARY), "--quit"}), 0);
        }

        // Every road must end the process within 15 s with a normal exit and code 0; the output is
        // read only once the process is done.
        const bool ended = app.waitForFinished(15000);
        const QByteArray output = app.readAll();
        QVERIFY2(ended, output.constData());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // Only the window's close button keeps it running; no quit is turned into that.
        QCOMPARE(output.count("keeps running"), road.startsWith("close") ? 1 : 0);
        // A clean end: the store closed, the settings written, the profile free.
        QVERIFY(!QFile::exists(lockPath(home)));
        QVERIFY(!QFile::exists(home.path() +
                               "/data/Kelvandor/group.com.Brannotick.Kelvandor/Kelvandor.sqlite-wal"));
        QVERIFY(QSettings(settingsPath(home), QSettings::IniFormat).contains("windowGeometry"));
        // Reminders pending at a launch write no login entry: only saving them in the editor does.
        QVERIFY(!QFile::exists(home.path() + "/config/autostart/com.brannotick.Kelvandor.desktop"));
    }

    // However large the scale, the window and the least size it asks for fit the screen; what does
    // not fit scrolls inside it.
    void fitsTheScreen_data() {
        QTest::addColumn<QString>("scale");
        QTest::newRow("scale 1") << "1";
        QTest::newRow("scale 2") << "2";
    }
    // The screen size comes from the server's arguments. Both the minimum in WM_NORMAL_HINTS and
    // the window's geometry must fit in it at each scale.
    void fitsTheScreen() {
        QFETCH(QString, scale);
        QTemporaryDir home;
        QVERIFY(prepareProfile(home));
        QProcess app;
        QVERIFY(start(app, home, {}, scale));
        auto end = qScopeGuard([&] { stop(app); });
        const xcb_window_t window = shownWindow(app);
        QVERIFY2(window != XCB_WINDOW_NONE, app.readAll().constData());
        const QSize screen = m_x->screenSize();
        QCOMPARE(screen, QSize(1280, 1024));
        // Waits until the window publishes a minimum size, which minimumSize() reports as invalid
        // until the hint is set.
        QTRY_VERIFY(m_x->minimumSize(window).isValid());
        const QSize minimum = m_x->minimumSize(window);
        const QRect geometry = m_x->geometry(window);
        qInfo() << "scale" << scale << "window" << geometry << "minimum" << minimum;
        QVERIFY2(minimum.width() <= screen.width() && minimum.height() <= screen.height(),
                 qPrintable(QString("minimum %1x%2").arg(minimum.width()).arg(minimum.height())));
        QVERIFY2(geometry.height() <= screen.height() && geometry.width() <= screen.width(),
                 qPrintable(QString("window %1x%2").arg(geometry.width()).arg(geometry.height())));
        // Not shrunk where there is room: the phone's height less the frame at scale 1.
        if (scale == "1")
            QCOMPARE(geometry.size(), QSize(390, 844));
        // Ends the program through a second launch, so the row finishes with an orderly quit.
        QCOMPARE(runSecond(home, {QStringLiteral(KELVANDOR_BINARY), "--quit"}), 0);
        QVERIFY(app.waitForFinished(15000));
    }

    // The autostart's launch runs without a window and counts no app open; shown later by another
    // launch, it counts that one.
    void hiddenStartCountsOnlyOnceShown() {
        // Two launches share one profile. The first starts hidden and is quit without a window;
        // the second starts hidden and is then shown by a plain launch.
        QTemporaryDir home;
        QVERIFY(prepareProfile(home));
        {
            QProcess app;
            QVERIFY(start(app, home, {"--hidden"}));
            auto end = qScopeGuard([&] { stop(app); });
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lockPath(home)), 10000);
            // Gives the hidden program 1.5 s in which a window could appear before checking that
            // none did.
            QTest::qWait(1500);
            QCOMPARE(app.state(), QProcess::Running);
            QVERIFY(m_x->shownWindowsOf(app.processId()).isEmpty());
            QCOMPARE(runSecond(home, {QStringLiteral(KELVANDOR_BINARY), "--quit"}), 0);
            QVERIFY(app.waitForFinished(15000));
            const QByteArray output = app.readAll();
            // No "App Open Count" line and a stored count of 0 show the hidden run counted
            // nothing.
            QVERIFY2(!output.contains("App Open Count"), output.constData());
            QCOMPARE(storedOpenCount(settingsPath(home)), 0);
        }
        QProcess app;
        QVERIFY(start(app, home, {"--hidden"}));
        auto end = qScopeGuard([&] { stop(app); });
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lockPath(home)), 10000);
        // A later plain launch brings the window up.
        QCOMPARE(runSecond(home, {QStringLiteral(KELVANDOR_BINARY)}), 0);
        QVERIFY(shownWindow(app) != XCB_WINDOW_NONE);
        QByteArray output;
        // readAll() drains the buffer, so output accumulates across polls until the count line
        // appears.
        QTRY_VERIFY_WITH_TIMEOUT((output += app.readAll()).contains("App Open Count: 1"), 10000);
        QCOMPARE(runSecond(home, {QStringLiteral(KELVANDOR_BINARY), "--quit"}), 0);
        QVERIFY(app.waitForFinished(15000));
        // Exactly 1 after both runs: only the launch that showed its window was counted.
        QCOMPARE(storedOpenCount(settingsPath(home)), 1);
    }
};

QTEST_MAIN(TestRealWindow)
#include "tst_realwindow.moc"
