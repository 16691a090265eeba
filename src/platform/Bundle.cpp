/*
 * Returns the build's fixed settings from BuildConfig macros, and maps an alternate icon name to
 * its artwork resource.
 */
#include "Bundle.h"
#include "BuildConfig.h"

#include <QRegularExpression>

QString Bundle::shortVersion() {
    return QStringLiteral(KELVANDOR_VERSION);
}
QString Bundle::bundleIdentifier() {
    return QStringLiteral(KELVANDOR_APP_ID);
}
QString Bundle::analyticsAppID() {
    // Trimmed so that an id made only of spaces reads as empty.
    return QStringLiteral(KELVANDOR_ANALYTICS_APP_ID).trimmed();
}
QString Bundle::reviewURL() {
    return QStringLiteral(KELVANDOR_REVIEW_URL);
}
QString Bundle::appStoreURL() {
    return QStringLiteral(KELVANDOR_APP_STORE_URL);
}
QString Bundle::termsOfUseURL() {
    return QStringLiteral(KELVANDOR_TERMS_OF_USE_URL);
}
QString Bundle::privacyPolicyURL() {
    return QStringLiteral(KELVANDOR_PRIVACY_POLICY_URL);
}
QString Bundle::supportEmailAddress() {
    return QStringLiteral(KELVANDOR_SUPPORT_EMAIL);
}

QString Bundle::iconResource(const QString &alternateIconName) {
    if (alternateIconName.isEmpty())
        return QStringLiteral(":/assets/Icon-1.svg");
    // Accepts exactly one digit from 1 to 8, so "AppIcon-9" and "AppIcon-03" give an empty path.
    static const QRegularExpression declared(QStringLiteral("^AppIcon-([1-8])$"));
    const QRegularExpressionMatch m = declared.match(alternateIconName);
    if (!m.hasMatch())
        return QString();
    // Shifted by one because Icon-1 is the primary icon: "AppIcon-3" gives ":/assets/Icon-4.svg".
    return QStringLiteral(":/assets/Icon-%1.svg").arg(m.captured(1).toInt() + 1);
}
