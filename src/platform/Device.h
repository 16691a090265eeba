#pragma once
#include <QString>

// What the machine says about itself, for the support mail's footer.
namespace Device {
// The machine field of uname ("x86_64", "aarch64"); SIMULATOR_MODEL_IDENTIFIER overrides it when set.
QString modelIdentifier();
// The system's version as major.minor.patch, always three numbers, from uname's release.
QString osVersionString();
// The leading numbers of a release text: "6.1.0-18-amd64" -> "6.1.0", "5.10" -> "5.10.0", "" -> "0.0.0".
QString versionFromRelease(const QString &release);
} // namespace Device
