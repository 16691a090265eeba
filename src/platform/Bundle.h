#pragma once
#include <QString>

// Bundle information and the build's settings (links, addresses, analytics id).
namespace Bundle {
QString shortVersion();
QString analyticsAppID(); // empty when the build sets none
QString reviewURL();
QString appStoreURL();
QString termsOfUseURL();
QString privacyPolicyURL();
QString supportEmailAddress();
} // namespace Bundle
