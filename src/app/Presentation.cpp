/*
 * Answers questions about the window layer for the screens: which scene is active, which view sits
 * on top of it, and what an item looks like as an image. connectedScenes builds at most one scene,
 * from the Presenter's window and the application's scene phase. activeWindowScene and
 * rootViewController narrow that scene down to the view the presentation stack is shown over.
 * topViewController then walks down from a view through loaders, navigation stacks, tabs and
 * presented entries, recursing until none applies. snapshotImage grabs an item from its own window
 * when it has one, or otherwise from a temporary hidden window, and cuts the item's part out at
 * the requested pixel size.
 */
#include "Presentation.h"
#include "Application.h"
#include "Logging.h"
#include "Presenter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTimer>
#include <cmath>

namespace {
// Active maps to ForegroundActive and Inactive to ForegroundInactive; Background, and any other
// value, falls through to Background.
Scene::ActivationState stateFor(Application::ScenePhase phase) {
    switch (phase) {
    case Application::Active:
        return Scene::ForegroundActive;
    case Application::Inactive:
        return Scene::ForegroundInactive;
    case Application::Background:
        break;
    }
    return Scene::Background;
}

bool hasProperty(const QObject *object, const char *name) {
    return object->metaObject()->indexOfProperty(name) >= 0;
}

// Null when `selection` does not convert to an int, when there is no child named "tabContent", or
// when the index is outside its child items; a selection of 2 with three pages gives the third
// child.
QObject *selectedPage(QObject *tabs) {
    bool ok = false;
    const int selection = tabs->property("selection").toInt(&ok);
    auto *content = tabs->findChild<QQuickItem *>(QStringLiteral("tabContent"));
    if (!ok || !content)
        return nullptr;
    const QList<QQuickItem *> pages = content->childItems();
    return selection >= 0 && selection < pages.size() ? pages.at(selection) : nullptr;
}

// `rect` (in the image's points) cut out of `whole` and scaled to `pixels`.
QImage cut(const QImage &whole, const QRectF &rect, const QSize &pixels) {
    if (whole.isNull())
        return {};
    const qreal dpr = whole.devicePixelRatio();
    // Points become pixels by scaling with the image's ratio, rounded outward and clipped to the
    // image: the rect (10,10,100,50) at ratio 2 becomes the source (20,20,200,100).
    const QRect source = QRectF(rect.topLeft() * dpr, rect.size() * dpr).toAlignedRect() & whole.rect();
    if (source.isEmpty())
        return {};
    QImage part = whole.copy(source);
    // The aspect ratio is ignored, so that the item's bounds fill the requested size exactly.
    if (part.size() != pixels)
        part = part.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return part;
}

// Tries a scene-graph grab of a visible, exposed window first, waiting in a local loop for at most
// 3000 ms; user input is excluded meanwhile. On timeout, or when the window is not shown, the
// whole window is grabbed and the item's scene rect is cut out of it.
QImage grabInWindow(QQuickItem *item, const QSize &pixels) {
    QQuickWindow *window = item->window();
    if (window->isVisible() && window->isExposed()) {
        QSharedPointer<QQuickItemGrabResult> result = item->grabToImage(pixels);
        if (result) {
            QEventLoop loop;
            QObject::connect(result.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);
            // Requests a frame so that the pending grab gets rendered.
            window->update();
            // The loop runs only while no image has arrived yet.
            if (result->image().isNull())
                loop.exec(QEventLoop::ExcludeUserInputEvents);
            if (!result->image().isNull())
                return result->image();
            qCWarning(lcApp) << "snapshot: the window did not render in time";
        }
    }
    // A hidden window still renders on request; the item's part of it is taken.
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return cut(window->grabWindow(), rect, pixels);
}

// Lifts the item's topmost ancestor into a window on the stack at the origin and grabs it. The
// window is sized to cover both that ancestor and the item: a root of 300x200 holding an item that
// reaches x 320.4 gives 321x200.
QImage grabOutsideWindow(QQuickItem *item, const QSize &pixels) {
    QQuickItem *root = item;
    while (root->parentItem())
        root = root->parentItem();
    const QPointF rootPosition = root->position();

    QQuickWindow window;
    root->setParentItem(window.contentItem());
    root->setPosition(QPointF(0, 0));
    const QRectF rect = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
    window.resize(int(std::ceil(std::max(root->width(), rect.right()))),
                  int(std::ceil(std::max(root->height(), rect.bottom()))));
    const QImage whole = window.grabWindow();
    // Back to no parent and the old position before the temporary window goes out of scope.
    root->setParentItem(nullptr);
    root->setPosition(rootPosition);
    return cut(whole, rect, pixels);
}
} // namespace

QQuickWindow *Scene::windowScene() const {
    return qobject_cast<QQuickWindow *>(window.data());
}

QList<Scene> connectedScenes() {
    QQuickWindow *window = Presenter::shared()->window();
    if (!window)
        return {};
    return {Scene{window, stateFor(Application::shared().scenePhase())}};
}

std::optional<Scene> firstForegroundActiveScene(const QList<Scene> &scenes) {
    for (const Scene &scene : scenes)
        if (scene.activationState == Scene::ForegroundActive)
            return scene;
    return std::nullopt;
}

QQuickWindow *activeWindowScene() {
    const std::optional<Scene> scene = firstForegroundActiveScene(connectedScenes());
    return scene ? scene->windowScene() : nullptr;
}

// Null unless the active window is the one the Presenter's layer lives in; without an attached
// base, the window's content item stands in.
QObject *rootViewController() {
    QQuickWindow *window = activeWindowScene();
    Presenter *presenter = Presenter::shared();
    if (!window || presenter->window() != window)
        return nullptr;
    return presenter->base() ? static_cast<QObject *>(presenter->base()) : window->contentItem();
}

QObject *topViewController(QObject *base) {
    if (!base)
        return nullptr;
    // A page built on first use (the tabs' loaders) stands for what it built, none before that.
    if (base->inherits("QQuickLoader")) {
        QObject *built = base->property("item").value<QObject *>();
        return built ? topViewController(built) : nullptr;
    }
    // Both properties are required, so an item with only `depth` is not taken for a navigation
    // container.
    if (hasProperty(base, "currentPage") && hasProperty(base, "depth")) {
        QObject *visible = base->property("currentPage").value<QObject *>();
        return visible ? topViewController(visible) : nullptr;
    }
    // A tab container without a valid selected page falls through to the presentation check.
    if (hasProperty(base, "selection"))
        if (QObject *selected = selectedPage(base))
            return topViewController(selected);
    const Presenter *presenter = Presenter::shared();
    // levelOf is 1-based, so entries().at(level) is the entry just above `base`; for the root,
    // level 0, that is the bottom entry. Its content is preferred, and its container is used when
    // no content was built.
    const int level = presenter->levelOf(base);
    if (level < presenter->count()) {
        const Presenter::Entry &above = presenter->entries().at(level);
        QObject *presented = above.content ? static_cast<QObject *>(above.content) : above.container.data();
        if (presented)
            return topViewController(presented);
    }
    return base;
}

QImage snapshotImage(QQuickItem *item, const QSize &size) {
    // A null item, an empty size or an item without area gives a null image before anything is
    // rendered.
    if (!item || size.isEmpty() || item->width() <= 0 || item->height() <= 0)
        return {};
    const qreal dpr = item->window() ? item->window()->effectiveDevicePixelRatio() : qApp->devicePixelRatio();
    // A size of 100x50 points at ratio 2 asks for 200x100 pixels; the ratio set below makes the
    // image draw at 100x50 points again.
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    QImage image = item->window() ? grabInWindow(item, pixels) : grabOutsideWindow(item, pixels);
    if (image.isNull())
        return {};
    if (image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(dpr);
    return image;
}
