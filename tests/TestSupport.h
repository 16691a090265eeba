#pragma once
#include <QString>
#include <QTemporaryDir>

// Small shared pieces of the tests.
namespace TestSupport {
// Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh folders inside `dir`.
void useFreshHome(const QTemporaryDir &dir);
// Sets TZ for this process (and re-reads it).
void setTimeZone(const QByteArray &zone);

// A tmpfs of a few pages mounted on a fresh folder, to see what writes do on a full disk. Mounting
// needs root; `isValid()` is false (and `problem()` says why) where it is not possible.
class SmallDisk {
public:
    explicit SmallDisk(int kibibytes = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isValid() const { return m_mounted; }
    QString problem() const { return m_problem; }
    QString path() const { return m_dir.path() + "/disk"; }
    // Takes every free byte left, so that the next write fails for want of space.
    bool fill();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_problem;
};
} // namespace TestSupport
