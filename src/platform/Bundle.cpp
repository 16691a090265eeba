#include "Bundle.h"
#include "BuildConfig.h"

QString Bundle::shortVersion() {
    return QStringLiteral(KELVANDOR_VERSION);
}
QString Bundle::bundleIdentifier() {
    return QStringLiteral("com.brannotick.Kelvandor");
}
QString Bundle::analyticsAppID() {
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
