/*
 * Lists every screen the snapshot tool can render and how to reach it from the freshly loaded root
 * window. Each SnapshotScreen's show function selects a tab through the window's tabView object
 * and finds items by objectName or view models by class name. It then sets properties or presents
 * sheets through the shared Presenter. It returns false, usually with a message in *error, when a
 * step cannot be taken. Builders such as tab, timerScreen, timerSheet and plansScreen capture
 * their parameters in the returned lambda, and some screens call another builder's show directly.
 * Several screens read the fixture-seeded store through newestEndedFast.
 */
#include "Snapshot.h"

#include "Bundle.h"
#include "NotificationCenter.h"
#include "NotificationManager.h"
#include "Presenter.h"
#include "ShareSheetView.h"
#include "StoreReview.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>

#include "Clock.h"
#include "FetchRequest.h"
#include "HeaderDates.h"
#include "Persistence.h"
#include "Records.h"
#include "UserDefaults.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace {
// Reads the window's tabView property. On failure it writes the error text but leaves returning
// false to its callers, which test the returned pointer.
QObject *tabView(QQuickWindow *window, QString *error) {
    QObject *tabs = window->property("tabView").value<QObject *>();
    if (!tabs)
        *error = QStringLiteral("the window has no tab view");
    return tabs;
}

SnapshotScreen tab(const QString &name, int index, const QString &description) {
    // The index is captured by value. A false from setProperty fails the screen with *error left
    // empty.
    return {name, description, [index](QQuickWindow *window, QString *error) {
                QObject *tabs = tabView(window, error);
                return tabs && tabs->setProperty("selection", index);
            }};
}
// Depth-first, parent before children, in childItems order. The first match wins, so duplicate
// objectNames resolve to the one met earliest.
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// The Settings tab with both disclosure groups open, at the top or scrolled to the bottom.
SnapshotScreen settingsOpen(const QString &name, bool bottom, const QString &description) {
    return {name, description, [bottom](QQuickWindow *window, QString *error) {
                QObject *tabs = tabView(window, error);
                // Index 2 is the Settings tab, as in the tab list of snapshotScreens.
                if (!tabs || !tabs->setProperty("selection", 2))
                    return false;
                for (const char *group : {"appIconGroup", "tintColorGroup"}) {
                    QQuickItem *g = findItem(window->contentItem(), QLatin1String(group));
                    if (!g) {
                        *error = QStringLiteral("no %1").arg(QLatin1String(group));
                        return false;
                    }
                    // Both groups are expanded before the optional scroll, which relies on the
                    // taller list.
                    g->setProperty("expanded", true);
                }
                if (bottom) {
                    // After the opened groups are laid out.
                    QTimer::singleShot(250, window, [window] {
                        QQuickItem *list = findItem(window->contentItem(), QStringLiteral("settingsList"));
                        // A missing list is skipped without an error, because show has already
                        // reported success by then.
                        if (list)
                            list->setProperty("contentY", list->property("contentHeight").toReal() -
                                                              list->height());
                    });
                }
                return true;
            }};
}

// A square picture standing in for a shared card.
QImage sampleImage() {
    // The gradient fill covers the whole rectangle, so no uninitialised ARGB pixel is left.
    QImage image(300, 300, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 300, 300);
    g.setColorAt(0, QColor::fromRgbF(0.153f, 0.768f, 0.762f));
    g.setColorAt(1, QColor::fromRgbF(0.3f, 0.914f, 0.619f));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 3));
    // adjusted(16, 16, -17, -17) on the 300 x 300 rect gives a 267 x 267 square inset 16 pixels
    // from each edge.
    p.drawRect(image.rect().adjusted(16, 16, -17, -17));
    return image;
}

// Success is judged only by the Presenter's count after show runs: zero entries means nothing
// appeared, and the message goes to *error.
SnapshotScreen sheet(const QString &name, const QString &description, std::function<void(QQuickWindow *)> show) {
    return {name, description, [show](QQuickWindow *window, QString *error) {
                show(window);
                if (Presenter::shared()->count() == 0)
                    *error = QStringLiteral("nothing was presented");
                return Presenter::shared()->count() > 0;
            }};
}


// The newest ended fast of the store, or none.
KLFastSession *newestEndedFast() {
    FetchRequest request(PersistenceController::shared().viewContext(), QStringLiteral("KLFastSession"), false);
    // Row by row, newest first: only the rows up to the first ended fast are read.
    for (int row = 0; row < request.count(); ++row)
        if (auto *f = qobject_cast<KLFastSession *>(request.objectAt(row)); f && f->endedAt())
            return f;
    // Null when the store has no ended fast, as with the empty fixture or only a running fast;
    // callers then pass a null session on.
    return nullptr;
}

// The share card alone, centred on the grouped background, over the whole window.
bool showCardAlone(QQuickWindow *window, QString *error) {
    // The card is built with the window's own QML engine so the Kelvandor.App and
    // Kelvandor.Settings imports resolve.
    QQmlEngine *engine = qmlEngine(window);
    if (!engine) {
        *error = QStringLiteral("the window has no engine");
        return false;
    }
    QQmlComponent component(engine);
    // The qrc URL gives the inline QML a base for relative lookups. z 1000 lifts the rectangle
    // above the app's content, and the card binds its session to the root's property.
    component.setData(R"(
import QtQuick
import Kelvandor.App
import Kelvandor.Settings
Rectangle {
    property QtObject session: null
    anchors.fill: parent
    z: 1000
    color: Color.systemGroupedBackground
    SquareTemplateView {
        objectName: "cardAlone"
        anchors.centerIn: parent
        width: 300
        height: 300
        session: parent.session
        colors: ShareCard.defaultGradients[0].colors
    }
}
)",
                      QUrl(QStringLiteral("qrc:/snapshot/CardAlone.qml")));
    // The session is set as an initial property, so the card's bindings see it from creation; with
    // no ended fast it is null.
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("session"), QVariant::fromValue<QObject *>(newestEndedFast())}});
    auto *item = qobject_cast<QQuickItem *>(object);
    // A null result (a QML error) or a root that is not an item fails the screen with the
    // component's error text.
    if (!item) {
        *error = component.errorString();
        delete object;
        return false;
    }
    // setParent hands QObject ownership to the content item, so the card is destroyed with it.
    // setParentItem places it in the visual tree, where anchors.fill: parent covers the window.
    item->setParent(window->contentItem());
    item->setParentItem(window->contentItem());
    return true;
}

// The Progress tab with the newest ended fast's detail pushed onto its stack.
bool showHistoryDetail(QQuickWindow *window, QString *error) {
    QObject *tabs = tabView(window, error);
    if (!tabs || !tabs->setProperty("selection", 1))
        return false;
    // The view model is found by class name among all of the window's descendants. showDetail is
    // then invoked on its QObject parent with the fast and an empty second argument.
    for (QObject *o : window->findChildren<QObject *>()) {
        if (qstrcmp(o->metaObject()->className(), "ProgressStatsView::ProgressVM") != 0)
            continue;
        KLFastSession *fast = newestEndedFast();
        if (!fast) {
            *error = QStringLiteral("the store holds no ended fast");
            return false;
        }
        // The first view model of that class decides. invokeMethod's result becomes the screen's
        // result, and a failed call leaves *error empty.
        return QMetaObject::invokeMethod(o->parent(), "showDetail", Q_ARG(QVariant, QVariant::fromValue<QObject *>(fast)),
                                         Q_ARG(QVariant, QVariant()));
    }
    *error = QStringLiteral("the Progress tab has no view model");
    return false;
}

// Returns the first object whose class name matches, or nullptr; callers test for null.
QObject *timerViewModel(QQuickWindow *window) {
    for (QObject *o : window->findChildren<QObject *>())
        if (qstrcmp(o->metaObject()->className(), "TimerView::TimerVM") == 0)
            return o;
    return nullptr;
}

// The timer tab with the dial in a given shape (the setting is written before the tab shows).
// `laterHours` moves the fixed clock on and lets the dial catch up, for a fast past its goal.
SnapshotScreen timerScreen(const QString &name, int shape, const QString &description, int laterHours = 0) {
    return {name, description, [shape, laterHours](QQuickWindow *window, QString *error) {
                QObject *tabs = tabView(window, error);
                if (!tabs)
                    return false;
                // A negative shape leaves the stored dial shape as it is. Otherwise the value is
                // written before the tab is selected, so the dial reads it when it shows.
                if (shape >= 0)
                    UserDefaults::standard()->setValue(QStringLiteral("selectedTimerShape"), shape);
                if (!tabs->setProperty("selection", 0))
                    return false;
                if (laterHours > 0) {
                    // The clock moves in milliseconds, so 12 hours is 43,200,000. updateProgress
                    // is invoked so the dial uses the new time at once.
                    Clock::advance(qint64(laterHours) * 3600 * 1000);
                    if (QObject *viewModel = timerViewModel(window))
                        QMetaObject::invokeMethod(viewModel, "updateProgress");
                    // The header and the rows' "Today"/"Tomorrow" follow the date texts.
                    for (HeaderDates *dates : window->findChildren<HeaderDates *>())
                        dates->refresh();
                }
                return true;
            }};
}
// A sheet of the timer opened the way a tap opens it: through its flag on the timer's view model.
// `large` pulls a bottom sheet up to its large detent.
SnapshotScreen timerSheet(const QString &name, const char *flag, const QString &description, bool large = false) {
    return {name, description, [flag, large](QQuickWindow *window, QString *error) {
                QObject *tabs = tabView(window, error);
                if (!tabs || !tabs->setProperty("selection", 0))
                    return false;
                QObject *viewModel = timerViewModel(window);
                if (!viewModel) {
                    *error = QStringLiteral("the timer has no view model");
                    return false;
                }
                // Setting the flag presents the sheet as a tap would; the Presenter's top entry is
                // then the sheet to check.
                viewModel->setProperty(flag, true);
                const Presenter::Entry *top = Presenter::shared()->top();
                if (!top) {
                    *error = QStringLiteral("nothing was presented");
                    return false;
                }
                if (large) {
                    // A drag area found by objectName inside the container marks the entry as a
                    // bottom sheet. Its parent item carries detentIndex, and 1 is the large
                    // detent.
                    auto *area = top->container ? top->container->findChild<QQuickItem *>(QStringLiteral("sheetDragArea"))
                                                : nullptr;
                    if (!area || !area->parentItem()) {
                        *error = QStringLiteral("the presented entry is not a sheet");
                        return false;
                    }
                    area->parentItem()->setProperty("detentIndex", 1);
                }
                return true;
            }};
}
// The plans sheet over the timer, optionally with three unsaved presets (one unnamed, the last
// called `weekend` in the script); `script` then runs with `plans` (the sheet's model) and `context`.
SnapshotScreen plansScreen(const QString &name, const QString &description, bool withPresets, const QString &script) {
    // Presents FastPlansView with the timer's view model. The script runs inside a function taking
    // plans and context, and success is still judged by sheet's Presenter count.
    return sheet(name, description, [withPresets, script](QQuickWindow *window) {
        const int id = Presenter::shared()->present(QUrl(QStringLiteral("qrc:/Kelvandor/Timer/FastPlansView.qml")),
                                                    {{QStringLiteral("viewModel"), QVariant::fromValue(timerViewModel(window))}});
        QQuickItem *content = Presenter::shared()->itemFor(id);
        // Without the presented item or its engine nothing is scripted; only the sheet's presence
        // decides the result.
        QJSEngine *engine = content ? qmlEngine(content) : nullptr;
        if (!engine)
            return;
        QObject *plans = content->property("plansModel").value<QObject *>();
        QObject *context = plans->property("context").value<QObject *>();
        // CppOwnership keeps the JavaScript garbage collector from deleting these objects once
        // newQObject wraps them.
        QJSEngine::setObjectOwnership(plans, QJSEngine::CppOwnership);
        QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
        // The helper inserts presets into the sheet's context without saving them. createdAt
        // minutes 1, 2 and 3 give each preset a distinct creation time.
        const QString presets = withPresets ? QStringLiteral(
            "function add(name, hours, minute) { const p = context.insertObject(\"KLFastPreset\"); p.name = name; "
            "p.hours = hours; p.createdAt = new Date(2024, 0, 1, 8, minute); return p; } "
            "add(\"Keto\", 18, 1); add(\"\", 22, 2); const weekend = add(\"Weekend\", 36, 3);") : QString();
        // Example for preset-edit: the body becomes the add helper, its three calls, then
        // "plans.isEditing = true; plans.selectPreset(weekend);", so weekend is in scope. The
        // call's result does not feed the screen's result.
        engine->evaluate(QStringLiteral("(function (plans, context) { %1 %2 })").arg(presets, script))
            .call({engine->newQObject(plans), engine->newQObject(context)});
    });
}
} // namespace

const QList<SnapshotScreen> &snapshotScreens() {
    // main matches --screen against these names. A description containing "(fixture NAME)" makes
    // main seed that fixture when neither --store nor --fixture is given.
    static const QList<SnapshotScreen> screens = {
        tab(QStringLiteral("timer"), 0, QStringLiteral("the Timer tab")),
        tab(QStringLiteral("progress"), 1, QStringLiteral("the Progress tab")),
        tab(QStringLiteral("settings"), 2, QStringLiteral("the Settings tab")),
        settingsOpen(QStringLiteral("settings-open"), false,
                     QStringLiteral("the Settings tab with the App Icon and Tint Color groups open")),
        settingsOpen(QStringLiteral("settings-bottom"), true,
                     QStringLiteral("the Settings tab, groups open, scrolled to the bottom")),
        timerScreen(QStringLiteral("timer-idle"), -1, QStringLiteral("the timer with no fast (fixture empty)")),
        timerScreen(QStringLiteral("timer-fasting"), -1,
                    QStringLiteral("the timer during a fast, before its goal (fixture running)")),
        timerScreen(QStringLiteral("timer-goal-reached"), -1,
                    QStringLiteral("the timer 12 h after the fixture's start time, past the goal (fixture running)"),
                    12),
        timerScreen(QStringLiteral("timer-after-fast"), -1,
                    QStringLiteral("the timer counting up since the last fast (fixture history)")),
        timerScreen(QStringLiteral("timer-square"), 1, QStringLiteral("the timer with the square dial")),
        timerScreen(QStringLiteral("timer-triangle"), 2, QStringLiteral("the timer with the triangle dial")),
        sheet(QStringLiteral("share-sheet-text"), QStringLiteral("the share sheet of the store-page link"),
              [](QQuickWindow *) {
                  // Presented as a bottom sheet whose single activity item is the app's store
                  // link.
                  Presenter::shared()->present(ShareSheetView::qmlUrl(),
                                               {{QStringLiteral("activityItems"), QVariantList{Bundle::appStoreURL()}}},
                                               Presenter::BottomSheet);
              }),
        sheet(QStringLiteral("share-sheet-image"), QStringLiteral("the share sheet of a card image"),
              [](QQuickWindow *) {
                  // The controller is allocated with new and presents itself with no anchor;
                  // success is still read from the Presenter count.
                  auto *controller = new ActivityViewController({sampleImage()}, {});
                  controller->completionWithItemsHandler = shareSheetCompletionHandler;
                  controller->presentOver(nullptr);
              }),
        sheet(QStringLiteral("review-prompt"), QStringLiteral("the store's rating prompt"),
              [](QQuickWindow *window) { StoreReview::requestReview(window); }),
        sheet(QStringLiteral("notification-prompt"), QStringLiteral("the first request for notification permission"),
              [](QQuickWindow *) {
                  // The completion handler ignores its result, because the screen is the
                  // permission prompt itself.
                  NotificationCenter::shared().requestAuthorization(
                      NotificationCenter::Alert | NotificationCenter::Sound | NotificationCenter::Badge,
                      [](bool, std::optional<NotificationError>) {});
              }),
        sheet(QStringLiteral("notification-settings"), QStringLiteral("the app's page for the notification permission"),
              [](QQuickWindow *) { NotificationManager::shared().openAppSettings(); }),
        timerSheet(QStringLiteral("bottom-sheet-large"), "editStartTimeViewPresented",
                   QStringLiteral("a bottom sheet pulled to its large height (fixture running)"), true),
        // The preview page sits next to this file; the tool is run from a build of this tree.
        sheet(QStringLiteral("picker"), QStringLiteral("the horizontal picker, 1...168 with 14 selected"),
              [](QQuickWindow *) {
                  Presenter::shared()->present(
                      QUrl::fromLocalFile(QString::fromUtf8(__FILE__)).resolved(QUrl(QStringLiteral("PickerPreview.qml"))),
                      {}, Presenter::BottomSheet);
              }),
        plansScreen(QStringLiteral("plans"), QStringLiteral("the goal plans sheet without presets"), false,
                    QStringLiteral("")),
        plansScreen(QStringLiteral("plans-presets"), QStringLiteral("the goal plans sheet with three presets (one unnamed)"), true,
                    QStringLiteral("")),
        plansScreen(QStringLiteral("plans-editing"), QStringLiteral("the goal plans sheet in editing mode"), true,
                    QStringLiteral("plans.toggleEditing();")),
        plansScreen(QStringLiteral("preset-new"), QStringLiteral("the preset editor for a new preset, over the plans sheet"), false,
                    QStringLiteral("plans.addPreset();")),
        plansScreen(QStringLiteral("preset-edit"), QStringLiteral("the preset editor on a stored 36-hour preset, over the plans sheet"), true,
                    QStringLiteral("plans.isEditing = true; plans.selectPreset(weekend);")),
        timerSheet(QStringLiteral("edit-start"), "editStartTimeViewPresented",
                   QStringLiteral("the start-time editor over the timer: a bottom sheet at its medium height "
                                  "(fixture running)")),
        timerSheet(QStringLiteral("log-weight"), "logWeightViewPresented",
                   QStringLiteral("the weight form over the timer, a bottom sheet at its medium height (fixture "
                                  "history: the newest entry as the weight placeholder)")),
        timerSheet(QStringLiteral("feeling"), "editMoodViewPresented",
                   QStringLiteral("the mood and notes sheet over the timer (fixture running)")),
        timerSheet(QStringLiteral("reminders"), "editReminderViewPresented",
                   QStringLiteral("the weekly reminders editor over the timer (--cloud sets the stored choice)")),
        SnapshotScreen{QStringLiteral("reminders-disabled"),
                       QStringLiteral("the reminders editor while notifications are not allowed: the footer link"),
                       [](QQuickWindow *window, QString *error) {
                           // Denied is set both in the notification centre and through the
                           // manager's handler before the sheet opens, so the editor builds with
                           // notifications not allowed.
                           NotificationCenter::shared().setAuthorizationStatus(NotificationCenter::Denied);
                           NotificationManager::shared().notificationSettingsHandler(NotificationCenter::Denied);
                           // Reuses timerSheet's show with an empty name and description; its
                           // result and error pass straight through.
                           return timerSheet(QString(), "editReminderViewPresented", QString()).show(window, error);
                       }},
        timerSheet(QStringLiteral("onboarding"), "onboardingPresented", QStringLiteral("the first of the first-run pages")),
        SnapshotScreen{QStringLiteral("onboarding-reminders"), QStringLiteral("the last of the first-run pages"),
                       [](QQuickWindow *window, QString *error) {
                           if (!timerSheet(QString(), "onboardingPresented", QString()).show(window, error))
                               return false;
                           // The top entry's item is the first-run sheet just presented. Its
                           // onboarding property holds the pages' view model, and selection 2 is
                           // the last page.
                           QObject *pages = Presenter::shared()->itemFor(Presenter::shared()->topId());
                           QObject *vm = pages ? pages->property("onboarding").value<QObject *>() : nullptr;
                           if (!vm || !vm->setProperty("selection", 2)) {
                               *error = QStringLiteral("the first-run pages have no view model");
                               return false;
                           }
                           return true;
                       }},
        timerSheet(QStringLiteral("customize"), "timerCustomizationViewPresented",
                   QStringLiteral("the dial customisation over the timer")),
        SnapshotScreen{QStringLiteral("progress-year"),
                       QStringLiteral("the Progress tab with both ranges on Year to date (fixture history)"),
                       [](QQuickWindow *window, QString *error) {
                           // gridRange 3 and hourChartRange 2 select Year to date in each range.
                           // The first view model of that class decides the result.
                           QObject *tabs = tabView(window, error);
                           if (!tabs || !tabs->setProperty("selection", 1))
                               return false;
                           for (QObject *o : window->findChildren<QObject *>())
                               if (qstrcmp(o->metaObject()->className(), "ProgressStatsView::ProgressVM") == 0)
                                   return o->setProperty("gridRange", 3) && o->setProperty("hourChartRange", 2);
                           *error = QStringLiteral("the Progress tab has no view model");
                           return false;
                       }},
        sheet(QStringLiteral("sharing"),
              QStringLiteral("the share card's sheet on the newest ended fast (fixture history)"),
              [](QQuickWindow *) {
                  // newestEndedFast runs when the sheet is shown, after seeding; with no ended
                  // fast the session is null.
                  Presenter::shared()->present(QUrl(QStringLiteral("qrc:/Kelvandor/Settings/SharingView.qml")),
                                               {{QStringLiteral("session"), QVariant::fromValue<QObject *>(newestEndedFast())}});
              }),
        SnapshotScreen{QStringLiteral("share-card"),
                       QStringLiteral("the share card alone, on the newest ended fast (fixture history)"),
                       showCardAlone},
        SnapshotScreen{QStringLiteral("progress-detail"),
                       QStringLiteral("a past fast's detail pushed onto the Progress tab (fixture history)"),
                       showHistoryDetail},
        sheet(QStringLiteral("completed"),
              QStringLiteral("the completion modal on the timer's record, with confetti (fixture running)"),
              [](QQuickWindow *window) {
                  // The tab lookup's error is ignored, so a missing tab view still presents the
                  // modal.
                  QString error;
                  if (QObject *tabs = tabView(window, &error)) // the timer puts its record back on appearing
                      tabs->setProperty("selection", 0);
                  // The timer's view model is looked up after the tab switch, and
                  // isCompletionModal is passed as true.
                  Presenter::shared()->present(QUrl(QStringLiteral("qrc:/Kelvandor/Timer/CompletedView.qml")),
                                               {{QStringLiteral("viewModel"), QVariant::fromValue(timerViewModel(window))},
                                                {QStringLiteral("isCompletionModal"), true}});
              }),
    };
    // Built once; main keeps a pointer into this list, which stays valid for the life of the
    // program.
    return screens;
}
