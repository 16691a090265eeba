/*
 * Drives the onboarding pages: a static page table, the selected page clamped to the table's
 * range, and a final step that asks for notification permission. On the third page (selection 2 or
 * more), continue requests authorization and sends an analytics event; on the others it advances.
 * The answer travels from NotificationCenter through NotificationManager's handler to
 * authorizationCompleted, which prints it and dismisses the pages. onDisappearAction stores true
 * under presentedKey and makes the same request.
 */
#include "OnboardingVM.h"

#include "Analytics.h"
#include "Console.h"
#include "Haptics.h"
#include "NotificationCenter.h"
#include "NotificationManager.h"
#include "UserDefaults.h"

#include <QPointer>
#include <QVariantMap>
#include <algorithm>

namespace OnboardingView {

namespace {
void printResult(bool granted) {
    Console::print(QStringLiteral("Notification Enabled: ") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
}
} // namespace

OnboardingVM::OnboardingVM(QObject *parent) : QObject(parent) {}

const QList<OnboardPage> &OnboardingVM::pages() {
    static const QList<OnboardPage> list{
        {QStringLiteral("Icon-1"), false, true, QStringLiteral("Welcome to Kelvandor"),
         QStringLiteral("Track and manage your intermittent fasting sessions."), false},
        {QStringLiteral("heart.text.square.fill"), true, false, QStringLiteral("Achieve Your Health Goals"),
         QStringLiteral("Look and feel better than ever."), true},
        {QStringLiteral("bell.badge.fill"), true, false, QStringLiteral("Reminders"),
         QStringLiteral("Enable notifications and set up reminders to be notified when to fast."), true},
    };
    return list;
}

QVariantList OnboardingVM::pageList() const {
    // Each page becomes a map with named keys that QML can read.
    QVariantList list;
    for (const OnboardPage &p : pages())
        list.append(QVariantMap{{QStringLiteral("image"), p.image},
                                {QStringLiteral("isSymbol"), p.isSymbol},
                                {QStringLiteral("roundedImage"), p.roundedImage},
                                {QStringLiteral("title"), p.title},
                                {QStringLiteral("subtitle"), p.subtitle},
                                {QStringLiteral("isGradient"), p.isGradient}});
    return list;
}

void OnboardingVM::setSelection(int selection) {
    // Clamping means nextPage() on the last page leaves the selection unchanged and emits nothing.
    selection = std::clamp(selection, 0, pageCount() - 1);
    if (m_selection == selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void OnboardingVM::setIsPresented(bool on) {
    if (m_isPresented == on)
        return;
    m_isPresented = on;
    emit isPresentedChanged();
}

void OnboardingVM::continueTapped() {
    // Selection 2 is the third page of the table.
    if (m_selection > 1) {
        requestAuthorization();
        Analytics::send(QStringLiteral("onboardingFinished"));
    } else {
        nextPage();
    }
    // A tap gives a light haptic on every page.
    Haptics::shared().lightImpact();
}

void OnboardingVM::nextPage() {
    setSelection(m_selection + 1);
}

void OnboardingVM::requestAuthorization() {
    // The answer may come after the pages are gone (the request made on disappearance).
    QPointer<OnboardingVM> self(this);
    NotificationCenter::shared().requestAuthorization(
        NotificationCenter::Alert | NotificationCenter::Sound | NotificationCenter::Badge,
        [self](bool granted, std::optional<NotificationError> error) {
            NotificationManager::shared().authorizationHandler(granted, error, [self](bool result) {
                if (self)
                    self->authorizationCompleted(result);
                else
                    printResult(result);
            });
        });
}

void OnboardingVM::authorizationCompleted(bool granted) {
    printResult(granted);
    setIsPresented(false);
}

QUrl OnboardingVM::imageUrl(const QString &name) {
    // For example, "Icon-1" gives qrc:/assets/Icon-1.svg.
    return QUrl(QStringLiteral("qrc:/assets/") + name + QStringLiteral(".svg"));
}

void OnboardingVM::onDisappearAction() {
    // The flag is stored before the request, so it is saved even if no answer ever comes.
    UserDefaults::standard()->setValue(QLatin1String(presentedKey), true);
    requestAuthorization();
}

} // namespace OnboardingView
