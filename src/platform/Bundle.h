#pragma once
#include <QString>

// Bundle information and the build's settings (links, addresses, analytics id).
namespace Bundle {
QString shortVersion();
// The app id: the desktop entry's and the icon's name.
QString bundleIdentifier();
QString analyticsAppID(); // empty when the build sets none
QString reviewURL();
QString appStoreURL();
QString termsOfUseURL();
QString privacyPolicyURL();
QString supportEmailAddress();
// The artwork of an app icon: the primary icon for an empty name, else one of the declared alternate
// icons "AppIcon-1" ... "AppIcon-8"; empty for any other name.
QString iconResource(const QString &alternateIconName);
} // namespace Bundle
