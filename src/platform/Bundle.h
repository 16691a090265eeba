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
} // namespace Bundle
