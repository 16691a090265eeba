#pragma once
#include <QString>

// What the machine says about itself, for the support mail's footer.
namespace Device {
// The machine field of uname ("x86_64", "aarch64"); SIMULATOR_MODEL_IDENTIFIER overrides it when set.
QString modelIdentifier();
// The operating system's version (QSysInfo::productVersion()) as major.minor.patch, always three
// numbers: "12" -> "12.0.0".
QString osVersionString();
// The leading numbers of a version text: "12" -> "12.0.0", "5.10" -> "5.10.0", "6.1.0-18-amd64" ->
// "6.1.0", "unknown" or "" -> "0.0.0".
QString versionFromRelease(const QString &release);
} // namespace Device
