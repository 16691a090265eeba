#pragma once
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWindow>
#include <optional>

class QQuickItem;
class QQuickWindow;

// Helpers that let the screens reach the window layer: the scene the user is looking at, the view on
// top of it (to present over), and a view rendered to an image. Main thread only.
//
// A scene is one of the app's windows with its activation state. "View controllers" are objects of
// the window's item tree: the root view, the pages inside it and the content of presented entries
// (Presenter). The app has one column on every screen size, so nothing here splits views.

struct Scene {
    enum ActivationState { Unattached, ForegroundActive, ForegroundInactive, Background };
    QPointer<QWindow> window; // none: not a window scene
    ActivationState activationState = Unattached;

    QQuickWindow *windowScene() const; // the window when it is a Qt Quick window, else none
};

// The app's scenes: its window (the one the presentation layer lives in), in the application's
// scene phase. None before the window is up.
QList<Scene> connectedScenes();

// The first scene, in list order, that is foreground-active; none when none is.
std::optional<Scene> firstForegroundActiveScene(const QList<Scene> &scenes);

// The window of the first foreground-active connected scene, taken only when it is a window scene.
QQuickWindow *activeWindowScene();

// The root view of the active window scene: the view the presentation stack is shown over. None
// without an active window scene or without a presentation layer in it.
QObject *rootViewController();

// The view at the top of `base`'s presentation and containment chain:
//  1. no base: none;
//  2. a navigation container (an item with `currentPage` and `depth`, as NavigationView): the result
//     for its visible page, none when it has none;
//  2a. a loader: the result for the item it built, none while it has built nothing;
//  3. a tab container with a selection (an item with `selection` whose pages are the children of an
//     item named "tabContent", as AppTabView): the result for the selected page;
//  4. a view under which something is presented (an entry of the stack above its own level): the
//     result for the presented entry's content;
//  5. otherwise the view itself.
QObject *topViewController(QObject *base);

// Renders `item` and its children into an image of `size` points (at the window's device pixel ratio),
// the item's bounds scaled to fill it. Items outside any window are rendered in a hidden window of
// their own for the moment of the capture. A null image when the item is missing, the size is empty
// or nothing could be rendered.
QImage snapshotImage(QQuickItem *item, const QSize &size);
