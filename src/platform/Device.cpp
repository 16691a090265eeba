/*
 * Reads the machine name from uname and turns release texts into a three-number version.
 */
#include "Device.h"

#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <sys/utsname.h>

namespace {
utsname systemName() {
    utsname name{};
    // If uname fails, the zeroed struct gives an empty machine text.
    if (::uname(&name) != 0)
        name = utsname{};
    return name;
}

// The non-zero bytes of a fixed-size field, each as one character.
QString fieldText(const char *field, std::size_t size) {
    QString text;
    // Reading stops at the first NUL or at the field's size, whichever comes first, so a field
    // with no terminating NUL is not read past its end.
    for (std::size_t i = 0; i < size && field[i] != '\0'; ++i)
        text.append(QLatin1Char(field[i]));
    return text;
}
} // namespace

QString Device::modelIdentifier() {
    if (qEnvironmentVariableIsSet("SIMULATOR_MODEL_IDENTIFIER"))
        return qEnvironmentVariable("SIMULATOR_MODEL_IDENTIFIER");
    const utsname name = systemName();
    return fieldText(name.machine, sizeof name.machine);
}

QString Device::osVersionString() {
    // The system's own version (os-release's VERSION_ID: "12" on Debian 12), not the kernel's.
    return versionFromRelease(QSysInfo::productVersion());
}

QString Device::versionFromRelease(const QString &release) {
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = leading.match(release);
    QStringList parts;
    // Missing groups count as 0: "5.10" captures 5 and 10, giving "5.10.0", and no match at all
    // gives "0.0.0".
    for (int i = 1; i <= 3; ++i) {
        const QString part = m.hasMatch() ? m.captured(i) : QString();
        parts << QString::number(part.isEmpty() ? 0 : part.toULongLong());
    }
    return parts.join(QLatin1Char('.'));
}
