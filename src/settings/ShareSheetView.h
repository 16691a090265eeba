#pragma once
#include <QImage>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <optional>

// The share sheet: a bottom sheet of our own (ShareSheetView.qml) offering what can be done with the
// shared items (texts, links as text, images): copy them, save an image as PNG, open a link, plus any
// activities the app adds. Its controller reports the outcome once, after the sheet is gone, to its
// completion handler.

// An activity the app adds to a sheet. `perform` returns whether it completed; by default it emits
// `triggered` and counts as completed.
class ShareActivity : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString activityType MEMBER m_type NOTIFY changed)
    Q_PROPERTY(QString activityTitle MEMBER m_title NOTIFY changed)
    Q_PROPERTY(QString symbolName MEMBER m_symbol NOTIFY changed)
public:
    explicit ShareActivity(QObject *parent = nullptr) : QObject(parent) {}
    ShareActivity(const QString &type, const QString &title, const QString &symbol, QObject *parent = nullptr)
        : QObject(parent), m_type(type), m_title(title), m_symbol(symbol) {}

    QString activityType() const { return m_type; }
    QString activityTitle() const { return m_title; }
    QString symbolName() const { return m_symbol; }

    virtual bool canPerform(const QVariantList &items) const { return !items.isEmpty(); }
    virtual bool perform(const QVariantList &items);
    std::function<bool(const QVariantList &items)> performer;

signals:
    void changed();
    void triggered(const QVariantList &items);

private:
    QString m_type, m_title, m_symbol;
};

// The live sheet: the items, the activities shown for them, and the one completion.
class ActivityViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ShareSheetView or presentShareSheet")
    Q_PROPERTY(QVariantList activities READ activities NOTIFY activitiesChanged)
    Q_PROPERTY(QStringList excludedActivityTypes READ excludedActivityTypes WRITE setExcludedActivityTypes
                   NOTIFY activitiesChanged)
    Q_PROPERTY(QString previewTitle READ previewTitle CONSTANT)
    Q_PROPERTY(QString previewSubtitle READ previewSubtitle CONSTANT)
    Q_PROPERTY(bool hasImage READ hasImage CONSTANT)
    Q_PROPERTY(bool hasLink READ hasLink CONSTANT)
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)
public:
    // (activity type or empty, completed, returned items, error text or empty)
    using CompletionHandler = std::function<void(const QString &activityType, bool completed,
                                                 const QVariantList &returnedItems, const QString &error)>;

    static constexpr const char *copyToPasteboard = "copyToPasteboard";
    static constexpr const char *saveImageToFile = "saveImageToFile";
    static constexpr const char *openLink = "openLink";

    ActivityViewController(const QVariantList &activityItems,
                           const QList<ShareActivity *> &applicationActivities, QObject *parent = nullptr);

    QVariantList activityItems() const { return m_items; }
    QStringList texts() const { return m_texts; }
    QList<QImage> images() const { return m_images; }
    // [{type, title, symbol}] in the row's order, excluded types left out.
    QVariantList activities() const;
    QStringList activityTypes() const;
    QStringList excludedActivityTypes() const { return m_excluded; }
    void setExcludedActivityTypes(const QStringList &types);

    QString previewTitle() const;
    QString previewSubtitle() const;
    QImage previewImage() const { return m_images.isEmpty() ? QImage() : m_images.constFirst(); }
    bool hasImage() const { return !m_images.isEmpty(); }
    bool hasLink() const { return !firstLink().isEmpty(); }
    bool isFinished() const { return m_finished; }

    CompletionHandler completionWithItemsHandler;

    // Runs a shown activity. Saving an image first asks for a file (saveRequested); the rest finish
    // the sheet at once. False for a type that is not shown.
    Q_INVOKABLE bool perform(const QString &activityType);
    // The chosen file of "Save Image…": writes the first image there as PNG (".png" added when the
    // name has no suffix), then finishes. A file that cannot be written finishes as not completed,
    // with the error, and tells the user.
    Q_INVOKABLE bool saveImage(const QUrl &file);
    // The user closed the sheet (or it was dismissed from outside): not completed.
    Q_INVOKABLE void cancel();
    // The fallback save dialog's file: `name` (".png" added without a suffix) in `folder`; empty while
    // the name is empty, names a folder or holds a "/" (a name, not a path).
    Q_INVOKABLE QUrl fileFor(const QString &folder, const QString &name) const;
    // The part of a file name the dialog selects for retyping: without its suffix.
    Q_INVOKABLE static int baseNameLength(const QString &name);
    // The folder of a file, as the fallback dialog shows it.
    Q_INVOKABLE static QString folderOf(const QUrl &file);
    Q_INVOKABLE static QString fileNameOf(const QUrl &file);

    // Puts the sheet on the presentation stack over `presenter` (the top-most view) and keeps the
    // controller alive as long as the sheet is shown.
    int presentOver(QObject *presenter);
    int presentationId() const { return m_presentationId; }

    static bool isLink(const QString &text);
    // Writes `image` as PNG, whole or not at all; false with the reason.
    static bool writePng(const QImage &image, const QString &path, QString *error);
    static QUrl suggestedImageFile();

signals:
    void activitiesChanged();
    void finishedChanged();
    // No desktop chooser could be shown: the sheet shows its own save dialog.
    void saveRequested(const QUrl &suggestedFile);

private:
    QString firstLink() const;
    bool isShown(const QString &type) const;
    void finish(const QString &type, bool completed, const QString &error = QString());
    void presenterStackChanged();
    void presenterDismissed(int id);
    // The desktop's chooser where a portal offers one, else saveRequested.
    void chooseImageFile();

    QVariantList m_items;
    QStringList m_texts;
    QList<QImage> m_images;
    QList<QPointer<ShareActivity>> m_applicationActivities;
    QStringList m_excluded;
    bool m_finished = false;
    bool m_choosing = false; // the desktop's chooser is open
    int m_presentationId = 0;
};

// The sheet the Settings tab shows, as a value: its fields are used once, when the controller is made.
struct ShareSheetView {
    QVariantList activityItems;
    std::optional<QList<ShareActivity *>> applicationActivities;
    std::optional<QStringList> excludedActivityTypes;
    // Called after the fixed completion handler, with the same arguments.
    ActivityViewController::CompletionHandler callback;

    static QUrl qmlUrl() { return QUrl(QStringLiteral("qrc:/Kelvandor/Settings/ShareSheetView.qml")); }

    ActivityViewController *makeUIViewController(QObject *parent = nullptr) const;
    void updateUIViewController(ActivityViewController *) const {}

    // Not completed: prints "Canceled". Completed: the review request on a later turn of the main queue.
    static void completionHandler(const QString &activityType, bool completed,
                                  const QVariantList &returnedItems, const QString &error);
};

// Presents a share sheet for `activityItems` over the top-most view of the active window; nothing at
// all (and no log) when there is none.
void presentShareSheet(const QVariantList &activityItems);
// The completion of presentShareSheet: "Canceled Share", or "Completed Share" and then the success
// haptic and the review request on a later turn of the main queue.
void shareSheetCompletionHandler(const QString &activityType, bool completed,
                                 const QVariantList &returnedItems, const QString &error);
// The store's rating prompt in the active window scene; nothing without one.
void requestReviewInActiveScene();
// The success haptic (while "hapticFeedback" is on), then the review request.
void successHapticAndRequestReview();

// `ShareSheets` in QML: the sheet functions. Stateless.
class ShareSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ShareSheets(QObject *parent = nullptr) : QObject(parent) {}

    // ShareSheetView.qml's own controller, owned by `owner` (the view).
    Q_INVOKABLE ActivityViewController *makeUIViewController(QObject *owner,
                                                             const QVariantList &activityItems,
                                                             const QVariant &applicationActivities,
                                                             const QVariant &excludedActivityTypes,
                                                             const QJSValue &callback);
    Q_INVOKABLE void presentShareSheet(const QVariantList &activityItems) {
        ::presentShareSheet(activityItems);
    }
    Q_INVOKABLE void requestReviewInActiveScene() { ::requestReviewInActiveScene(); }
    Q_INVOKABLE void successHapticAndRequestReview() { ::successHapticAndRequestReview(); }
};

// The controller's first image drawn to fill the item (cropped to its aspect): the sheet's thumbnail.
class ShareImagePreview : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        ActivityViewController *controller READ controller WRITE setController NOTIFY controllerChanged)
public:
    explicit ShareImagePreview(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) {}
    ActivityViewController *controller() const { return m_controller; }
    void setController(ActivityViewController *controller);
    void paint(QPainter *painter) override;

signals:
    void controllerChanged();

private:
    QPointer<ActivityViewController> m_controller;
};
