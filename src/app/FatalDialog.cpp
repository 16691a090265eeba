/*
 * Shows an error window built from inline QML in an engine of its own, and runs a local event loop
 * until the window's done signal or a later launch's Quit ends it. Without an application it
 * returns at once. The window is declared last and so destroyed before the component and engine
 * when the function returns.
 */
#include "FatalDialog.h"
#include "SingleInstance.h"

#include <QEventLoop>
#include <QPointer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

void showFatalDialog(const QString &message, SingleInstance *instance) {
    if (!QGuiApplication::instance())
        return;
    // Listened to before the window exists: making and showing it may already take in a later
    // launch's request.
    QEventLoop loop;
    // Set from the handler, possibly while the window is still being created, in which case the
    // loop is never entered.
    bool quitRequested = false;
    // Guarded: raising is skipped once the window is gone.
    QPointer<QQuickWindow> shown;
    if (instance) {
        // The loop is the connection's context, so the handler is disconnected when the loop is
        // destroyed on return.
        QObject::connect(instance, &SingleInstance::requested, &loop, [&](SingleInstance::Request request) {
            if (request == SingleInstance::Quit) {
                quitRequested = true;
                loop.quit();
            } else if (shown) {
                shown->raise();
                shown->requestActivate();
            }
        });
    }
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
Window {
    id: w
    property string message
    signal done()
    width: 360; height: 200; visible: true
    title: "Kelvandor"
    onClosing: w.done()
    ColumnLayout {
        anchors.fill: parent; anchors.margins: 20; spacing: 16
        Label { text: "Kelvandor cannot start"; font.family: "Quicksand"; font.bold: true; font.pixelSize: 17 }
        Label {
            text: w.message; font.family: "Quicksand"; font.weight: Font.Medium; font.pixelSize: 15
            wrapMode: Text.Wrap; Layout.fillWidth: true; Layout.fillHeight: true
        }
        Button { text: "Quit"; Layout.alignment: Qt.AlignRight; onClicked: w.done() }
    }
})",
                      QUrl(QStringLiteral("qrc:/fatal.qml")));
    std::unique_ptr<QObject> window(component.createWithInitialProperties({{"message", message}}));
    // Creation fails on a QML error, and then nothing is shown.
    if (!window)
        return;
    shown = qobject_cast<QQuickWindow *>(window.get());
    // The done signal is declared in QML, so only the string-based connect can reach it.
    QObject::connect(window.get(), SIGNAL(done()), &loop, SLOT(quit()));
    if (!quitRequested)
        loop.exec();
}
