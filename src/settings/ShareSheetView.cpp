/*
 * Implements the app's own share sheet around ActivityViewController, which sorts the shared items
 * into texts and images, lists the activities they allow (copy, save image, open link, then
 * app-added ones) minus the excluded types, and runs the one picked. Every path ends in finish,
 * which marks the controller finished once, dismisses its presentation entry and only then calls
 * the completion handler; later calls do nothing. The controller follows the shared Presenter: it
 * gets its entry id from presentOver or, when the QML view built it, from stackChanged. A
 * dismissal from outside finishes it as not completed. ShareSheetView, ShareSheets and
 * presentShareSheet build controllers, the completion handlers print to the console and queue the
 * review request, and ShareImagePreview paints the first image as a filled thumbnail.
 */
#include "ShareSheetView.h"
#include "AtomicFile.h"
#include "Application.h"
#include "Console.h"
#include "FileChooserPortal.h"
#include "Haptics.h"
#include "Logging.h"
#include "MainQueue.h"
#include "Presentation.h"
#include "Presenter.h"
#include "StoreReview.h"
#include "UserDefaults.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QBuffer>
#include <QStandardPaths>
#include <algorithm>

// A set performer decides the outcome; without one, the triggered signal is the activity's whole
// work and always counts as completed.
bool ShareActivity::perform(const QVariantList &items) {
    if (performer)
        return performer(items);
    emit triggered(items);
    return true;
}

ActivityViewController::ActivityViewController(const QVariantList &activityItems,
                                               const QList<ShareActivity *> &applicationActivities,
                                               QObject *parent)
    : QObject(parent), m_items(activityItems) {
    // Non-null images go to m_images, URLs and strings become texts, and m_items keeps every item
    // unchanged for app activities. A null image is dropped without a log line.
    for (const QVariant &item : activityItems) {
        switch (item.typeId()) {
        case QMetaType::QImage:
            if (const QImage image = item.value<QImage>(); !image.isNull())
                m_images.append(image);
            break;
        case QMetaType::QUrl:
            m_texts.append(item.toUrl().toString());
            break;
        case QMetaType::QString:
            m_texts.append(item.toString());
            break;
        default:
            // Nothing here can share other kinds of values.
            qCDebug(lcSettings) << "share sheet: item of type" << item.typeName() << "left out";
            break;
        }
    }
    // Null activities are dropped; the QPointer list lets an activity deleted later be skipped by
    // activities() and perform.
    for (ShareActivity *activity : applicationActivities)
        if (activity)
            m_applicationActivities.append(activity);
    // Keeps QML's garbage collector from deleting the controller once it is handed to QML; its
    // lifetime comes from its parent or from presenterDismissed.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    connect(Presenter::shared(), &Presenter::stackChanged, this,
            &ActivityViewController::presenterStackChanged);
    connect(Presenter::shared(), &Presenter::dismissed, this, &ActivityViewController::presenterDismissed);
}

// Only one whitespace-free http or https URL with a host counts after trimming. A sentence holding
// a URL, a mailto text or a bare word is not a link.
bool ActivityViewController::isLink(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QRegularExpression(QStringLiteral("\\s"))))
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// Returns the trimmed text so openURL gets no surrounding whitespace.
QString ActivityViewController::firstLink() const {
    for (const QString &text : m_texts)
        if (isLink(text))
            return text.trimmed();
    return {};
}

// Copy needs any text or image, Save Image needs an image, Open Link needs a link text, and an app
// activity needs a non-empty type and canPerform on all items; add drops excluded types from each.
QVariantList ActivityViewController::activities() const {
    QVariantList list;
    const auto add = [&](const QString &type, const QString &title, const QString &symbol) {
        if (!m_excluded.contains(type))
            list.append(QVariantMap{{QStringLiteral("type"), type},
                                    {QStringLiteral("title"), title},
                                    {QStringLiteral("symbol"), symbol}});
    };
    if (!m_texts.isEmpty() || !m_images.isEmpty())
        add(QString::fromLatin1(copyToPasteboard), QStringLiteral("Copy"), QStringLiteral("doc.on.doc"));
    if (hasImage())
        add(QString::fromLatin1(saveImageToFile), QStringLiteral("Save Image…"),
            QStringLiteral("square.and.arrow.down"));
    if (hasLink())
        add(QString::fromLatin1(openLink), QStringLiteral("Open Link"), QStringLiteral("link"));
    for (const QPointer<ShareActivity> &activity : m_applicationActivities)
        if (activity && !activity->activityType().isEmpty() && activity->canPerform(m_items))
            add(activity->activityType(), activity->activityTitle(), activity->symbolName());
    return list;
}

// Rebuilt on each call, so isShown, and with it perform and saveImage, refuse any type that is
// excluded or no longer applies.
QStringList ActivityViewController::activityTypes() const {
    QStringList types;
    for (const QVariant &a : activities())
        types.append(a.toMap().value(QStringLiteral("type")).toString());
    return types;
}

// An equal list emits nothing; a new one emits activitiesChanged, the notify signal of both
// activities and excludedActivityTypes.
void ActivityViewController::setExcludedActivityTypes(const QStringList &types) {
    if (types == m_excluded)
        return;
    m_excluded = types;
    emit activitiesChanged();
}

bool ActivityViewController::isShown(const QString &type) const {
    return activityTypes().contains(type);
}

// The first text with its whitespace collapsed; "Image" when there are only images; empty with
// neither.
QString ActivityViewController::previewTitle() const {
    if (!m_texts.isEmpty())
        return m_texts.constFirst().simplified();
    return m_images.isEmpty() ? QString() : QStringLiteral("Image");
}

// Counts kept texts and images only, so left-out items do not add. Two texts and one image give "3
// items"; one link gives its host; one 300 × 300 image gives "300 × 300".
QString ActivityViewController::previewSubtitle() const {
    const int count = int(m_texts.size() + m_images.size());
    if (count > 1)
        return QStringLiteral("%1 items").arg(count);
    if (!m_texts.isEmpty())
        return isLink(m_texts.constFirst()) ? QUrl(m_texts.constFirst().trimmed()).host()
                                            : QStringLiteral("Text");
    if (!m_images.isEmpty())
        return QStringLiteral("%1 × %2")
            .arg(m_images.constFirst().width())
            .arg(m_images.constFirst().height());
    return {};
}

// True means the activity ran, not that it completed; completion goes through finish. A finished
// controller or a hidden type does nothing and returns false.
bool ActivityViewController::perform(const QString &type) {
    if (m_finished || !isShown(type))
        return false;
    if (type == QLatin1String(copyToPasteboard)) {
        // The clipboard takes ownership of the mime data. Texts are joined by newlines and only
        // the first image goes with them.
        auto *mime = new QMimeData;
        if (!m_texts.isEmpty())
            mime->setText(m_texts.join(QLatin1Char('\n')));
        if (!m_images.isEmpty())
            mime->setImageData(m_images.constFirst());
        QGuiApplication::clipboard()->setMimeData(mime);
        finish(type, true);
    } else if (type == QLatin1String(saveImageToFile)) {
        // Does not finish: saveImage finishes once a file is chosen, and a cancelled chooser
        // leaves the sheet open.
        chooseImageFile();
    } else if (type == QLatin1String(openLink)) {
        // firstLink is not empty here, since Open Link is shown only when a text is a link.
        const bool opened = Application::shared().openURL(QUrl(firstLink()));
        finish(type, opened, opened ? QString() : QStringLiteral("The link could not be opened."));
    } else {
        // isShown found a live activity of this type, so this loop runs exactly one of them.
        for (const QPointer<ShareActivity> &activity : m_applicationActivities) {
            if (activity && activity->activityType() == type) {
                const bool completed = activity->perform(m_items);
                finish(type, completed);
                break;
            }
        }
    }
    return true;
}

void ActivityViewController::chooseImageFile() {
    const QUrl suggested = suggestedImageFile();
    // While the desktop chooser is open, further taps on Save Image are ignored.
    if (m_choosing)
        return;
    // Without the portal, the QML sheet shows its own dialog on saveRequested.
    if (!FileChooserPortal::isAvailable()) {
        emit saveRequested(suggested);
        return;
    }
    FileChooserPortal::SaveRequest request;
    request.title = QStringLiteral("Save Image");
    request.acceptLabel = QStringLiteral("Save");
    request.currentName = fileNameOf(suggested);
    request.currentFolder = folderOf(suggested);
    // On X11 the chooser gets "x11:" and the window id in hex as its parent; other platforms pass
    // no parent.
    if (QWindow *window = Presenter::shared()->window();
        window && QGuiApplication::platformName() == QLatin1String("xcb"))
        request.parentWindow = QStringLiteral("x11:%1").arg(quintptr(window->winId()), 0, 16);
    m_choosing = true;
    // The controller can be deleted before the chooser answers; the QPointer drops such a reply.
    // m_choosing is cleared before the finished check, so a reply to a finished sheet still frees
    // the chooser.
    const QPointer<ActivityViewController> self(this);
    FileChooserPortal::saveFile(request, [self, suggested](FileChooserPortal::Outcome outcome, const QUrl &file) {
        if (!self)
            return;
        self->m_choosing = false;
        if (self->m_finished)
            return;
        switch (outcome) {
        case FileChooserPortal::Chosen:
            self->saveImage(file);
            break;
        case FileChooserPortal::Cancelled:
            break; // the sheet stays, as after any dialog the user closes
        // A failing portal falls back to the sheet's own dialog with the suggested file.
        case FileChooserPortal::Failed:
            emit self->saveRequested(suggested);
            break;
        }
    });
}

// Folder "/home/u/Pictures" with name "card" gives ".../card.png"; "card.jpg" stays as is. An
// empty or "/"-holding name, "." or "..", an empty or relative folder, or a path that is an
// existing folder all give an empty URL.
QUrl ActivityViewController::fileFor(const QString &folder, const QString &name) const {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u'/') || trimmed == QLatin1String(".") ||
        trimmed == QLatin1String("..") || folder.trimmed().isEmpty())
        return QUrl();
    QString path = QDir(QDir::cleanPath(folder.trimmed())).filePath(trimmed);
    if (!QDir::isAbsolutePath(path))
        return QUrl();
    // Checks the suffix of the name, not the path, so dots in the folder do not count.
    if (QFileInfo(trimmed).suffix().isEmpty())
        path += QStringLiteral(".png");
    if (QFileInfo(path).isDir())
        return QUrl();
    return QUrl::fromLocalFile(path);
}

// "Kelvandor.png" gives 9 and "a.b.c" gives 3; a name with no dot or with only a leading dot, such
// as ".png", counts whole.
int ActivityViewController::baseNameLength(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return int(dot > 0 ? dot : name.size());
}

QString ActivityViewController::folderOf(const QUrl &file) {
    return file.isLocalFile() ? QFileInfo(file.toLocalFile()).absolutePath() : QString();
}

QString ActivityViewController::fileNameOf(const QUrl &file) {
    return file.isLocalFile() ? QFileInfo(file.toLocalFile()).fileName() : QString();
}

QUrl ActivityViewController::suggestedImageFile() {
    // The Pictures folder when it exists, else home.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("Kelvandor.png")));
}

// `error` must not be null. Encoding into memory first means a failed encode leaves no file
// behind.
bool ActivityViewController::writePng(const QImage &image, const QString &path, QString *error) {
    if (image.isNull()) {
        *error = QStringLiteral("There is no image to save.");
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        *error = QStringLiteral("The image could not be encoded.");
        return false;
    }
    // The user picked the place: a folder that is not there is an error, not something to make.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        *error = QStringLiteral("The folder does not exist.");
        return false;
    }
    // The user's picture to share, not one of the app's private files: the umask decides who may read it.
    return AtomicFile::writeForUser(path, bytes, error);
}

// QML's fallback dialog calls this directly, hence the finished and shown checks again; Save Image
// is shown only with an image, so constFirst has one.
bool ActivityViewController::saveImage(const QUrl &fileUrl) {
    if (m_finished || !isShown(QString::fromLatin1(saveImageToFile)))
        return false;
    QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : QString();
    // A name typed into the save dialog's own field comes back as a bare absolute path.
    if (path.isEmpty() && fileUrl.scheme().isEmpty() && QDir::isAbsolutePath(fileUrl.path()))
        path = fileUrl.path();
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    QString error;
    // The comma expression sets the error text and yields false.
    const bool saved = !path.isEmpty() ? writePng(m_images.constFirst(), path, &error)
                                       : (error = QStringLiteral("Not a file on this computer."), false);
    if (saved) {
        qCInfo(lcSettings) << "image saved to" << path;
        finish(QString::fromLatin1(saveImageToFile), true);
        return true;
    }
    qCWarning(lcSettings).noquote() << "image not saved to" << path << ":" << error;
    // The sheet is dismissed and the handler hears of the failure before the alert goes up.
    finish(QString::fromLatin1(saveImageToFile), false, error);
    const QList<Presenter::AlertAction> ok{{QStringLiteral("OK"), Presenter::CancelAction, false, {}}};
    Presenter::shared()->presentAlert(QStringLiteral("Could Not Save Image"), error, ok);
    return false;
}

// Repeated calls, or a call after any activity finished, do nothing.
void ActivityViewController::cancel() {
    if (!m_finished)
        finish(QString(), false);
}

// Runs once: the flag and its signal first, then the dismissal, then the handler. The returned
// items are always empty.
void ActivityViewController::finish(const QString &type, bool completed, const QString &error) {
    if (m_finished)
        return;
    m_finished = true;
    emit finishedChanged();
    // The sheet goes first; the handler hears of it after.
    if (m_presentationId)
        Presenter::shared()->dismiss(m_presentationId);
    if (completionWithItemsHandler)
        completionWithItemsHandler(type, completed, {}, error);
}

// The sheet always goes on top of the stack. Parenting the controller to the shown item ties its
// life to the sheet; with no item it stays parentless and presenterDismissed deletes it.
int ActivityViewController::presentOver(QObject *presenter) {
    Q_UNUSED(presenter) // the stack has one top: the sheet goes over it
    m_presentationId = Presenter::shared()->present(
        ShareSheetView::qmlUrl(), {{QStringLiteral("controller"), QVariant::fromValue(this)}},
        Presenter::BottomSheet);
    if (QQuickItem *item = Presenter::shared()->itemFor(m_presentationId))
        setParent(item);
    return m_presentationId;
}

// A controller from ShareSheets::makeUIViewController never calls presentOver, so its id is looked
// up after the stack changes.
void ActivityViewController::presenterStackChanged() {
    // A controller made by the view itself learns its entry once the layer has built it.
    if (!m_presentationId && !m_finished)
        m_presentationId = Presenter::shared()->entryIdOf(this);
}

// Id 0 and other entries' dismissals are ignored. The m_finished check keeps a sheet already
// finished from reporting twice.
void ActivityViewController::presenterDismissed(int id) {
    if (id == 0 || id != m_presentationId)
        return;
    // Gone from outside (a tap beside the sheet, a dismissal under it): the user did not share.
    if (!m_finished)
        finish(QString(), false);
    // A parented controller dies with its parent; a parentless one deletes itself here.
    if (!parent())
        deleteLater();
}

// Missing optionals become empty lists. The handler copies `callback`, so the controller does not
// depend on this value; ShareSheets builds it on the stack.
ActivityViewController *ShareSheetView::makeUIViewController(QObject *parent) const {
    auto *controller = new ActivityViewController(
        activityItems, applicationActivities.value_or(QList<ShareActivity *>()), parent);
    controller->setExcludedActivityTypes(excludedActivityTypes.value_or(QStringList()));
    controller->completionWithItemsHandler = [callback = callback](const QString &type, bool completed,
                                                                   const QVariantList &items,
                                                                   const QString &error) {
        completionHandler(type, completed, items, error);
        if (callback)
            callback(type, completed, items, error);
    };
    return controller;
}

// The review request waits for a later turn of the main queue instead of running inside the
// completion.
void ShareSheetView::completionHandler(const QString &, bool completed, const QVariantList &,
                                       const QString &) {
    if (!completed) {
        Console::print(QStringLiteral("Canceled"));
        return;
    }
    MainQueue::async([] { requestReviewInActiveScene(); });
}

void presentShareSheet(const QVariantList &activityItems) {
    // Without a presenter nothing is made, so no controller is left over.
    QObject *presenter = topViewController(rootViewController());
    if (!presenter)
        return;
    // A large screen would anchor a popover to the presenter here; this app shows the same bottom
    // sheet on every screen size.
    auto *controller = new ActivityViewController(activityItems, {});
    controller->completionWithItemsHandler = shareSheetCompletionHandler;
    controller->presentOver(presenter);
}

void shareSheetCompletionHandler(const QString &, bool completed, const QVariantList &, const QString &) {
    if (!completed) {
        Console::print(QStringLiteral("Canceled Share"));
        return;
    }
    Console::print(QStringLiteral("Completed Share"));
    MainQueue::async([] { successHapticAndRequestReview(); });
}

void requestReviewInActiveScene() {
    if (QQuickWindow *window = activeWindowScene())
        StoreReview::requestReview(window);
}

// The haptic plays only while the "hapticFeedback" default is true; the review request comes
// either way.
void successHapticAndRequestReview() {
    if (UserDefaults::standard()->boolForKey(QStringLiteral("hapticFeedback")))
        Haptics::shared().successNotification();
    requestReviewInActiveScene();
}

ActivityViewController *ShareSheets::makeUIViewController(QObject *owner, const QVariantList &activityItems,
                                                          const QVariant &applicationActivities,
                                                          const QVariant &excludedActivityTypes,
                                                          const QJSValue &callback) {
    ShareSheetView view;
    view.activityItems = activityItems;
    // An invalid or null value leaves the optional empty; entries that are not ShareActivity
    // objects are dropped.
    if (applicationActivities.isValid() && !applicationActivities.isNull()) {
        QList<ShareActivity *> list;
        for (const QVariant &v : applicationActivities.toList())
            if (auto *activity = qobject_cast<ShareActivity *>(v.value<QObject *>()))
                list.append(activity);
        view.applicationActivities = list;
    }
    if (excludedActivityTypes.isValid() && !excludedActivityTypes.isNull())
        view.excludedActivityTypes = excludedActivityTypes.toStringList();
    if (callback.isCallable()) {
        // The engine is looked up when the callback runs; if the owner is gone, the items reach it
        // as undefined while type, completed and error still arrive.
        const QPointer<QObject> engineOwner = owner;
        view.callback = [callback, engineOwner](const QString &type, bool completed,
                                                const QVariantList &items, const QString &error) {
            QJSEngine *engine = engineOwner ? qjsEngine(engineOwner) : nullptr;
            QJSValue f = callback;
            f.call({QJSValue(type), QJSValue(completed), engine ? engine->toScriptValue(items) : QJSValue(),
                    QJSValue(error)});
        };
    }
    return view.makeUIViewController(owner);
}

void ShareImagePreview::setController(ActivityViewController *controller) {
    if (controller == m_controller)
        return;
    m_controller = controller;
    emit controllerChanged();
    update();
}

void ShareImagePreview::paint(QPainter *painter) {
    // Draws nothing without a controller or image, or at zero size.
    const QImage image = m_controller ? m_controller->previewImage() : QImage();
    if (image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Cropped to fill, like an aspect-fill thumbnail.
    const QSizeF target(width(), height());
    QSizeF source = image.size();
    // A 300 × 300 image in a 100 × 50 item: scale = max(0.333, 0.167) = 0.333, source = 300 × 150,
    // from = (0, 75, 300, 150), the middle band stretched to fill.
    const qreal scale = std::max(target.width() / source.width(), target.height() / source.height());
    source = target / scale;
    const QRectF from((image.width() - source.width()) / 2, (image.height() - source.height()) / 2,
                      source.width(), source.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(QPointF(0, 0), target), image, from);
}
