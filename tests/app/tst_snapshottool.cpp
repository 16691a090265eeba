#include "ThemeManager.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The snapshot tool as developers run it: a screen's named fixture, settings given with --set and
// the clock moved on for a fast past its goal.
class TestSnapshotTool : public QObject {
    Q_OBJECT

    QTemporaryDir m_out;

    // Runs the tool on `screen` at a fixed moment in UTC; the visible texts, or a failure.
    QStringList run(const QString &screen, const QStringList &extra = {}, QImage *image = nullptr,
                    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
        const QString png = m_out.filePath(screen + ".png"), texts = m_out.filePath(screen + ".txt");
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start(QStringLiteral(KELVANDOR_SNAPSHOT),
                   QStringList{"--screen", screen, "--now", "2024-03-04T20:00:00", "--tz", "UTC", "--locale",
                               "en_US", "--out", png, "--texts", texts} + extra);
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
            return {QStringLiteral("<the tool failed: %1>").arg(tool.exitCode())};
        if (image)
            *image = QImage(png).convertToFormat(QImage::Format_RGB32);
        QFile file(texts);
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no texts>")};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    static int pixelsOf(const QImage &image, QRgb colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
        return count;
    }

private slots:
    void initTestCase() { QVERIFY(m_out.isValid()); }

    // "(fixture running)" in the description: the fast is there without --fixture.
    void namedFixtureByDefault() {
        const QStringList texts = run("timer-fasting");
        QVERIFY2(texts.contains("Remaining (69%)"), qPrintable(texts.join(" | ")));
        QVERIFY(texts.contains("11:00:00"));
        QVERIFY(texts.contains("End Fast"));
        // An explicit fixture still wins.
        QVERIFY(run("timer-fasting", {"--fixture", "empty"}).contains("Start 16h Fast"));
    }

    // Twelve hours on: the header and the rows' words are those of the next day.
    void goalReachedShowsTheNextDay() {
        const QStringList texts = run("timer-goal-reached");
        QVERIFY2(texts.contains("Tuesday"), qPrintable(texts.join(" | ")));
        QVERIFY(texts.contains("March 5, 2024"));
        QVERIFY(texts.contains("Remaining (0%)"));
        QVERIFY(texts.contains(QString::fromUtf8("Yesterday, 3:00\u202FPM")));
        QVERIFY(texts.contains(QString::fromUtf8("Today, 7:00\u202FAM")));
    }

    // A renderer never mirrors the store: what it shows is not written into the cloud folder.
    void exportsNothing() {
        QTemporaryDir cloud;
        QVERIFY(cloud.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVANDOR_CLOUD_DIR"), cloud.path());
        const QStringList texts = run("progress", {"--fixture", "history"}, nullptr, env);
        QVERIFY2(texts.contains("Total Fasts"), qPrintable(texts.join(" | ")));
        QStringList written;
        QDirIterator it(cloud.path(), {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            written << it.next();
        QVERIFY2(written.isEmpty(), qPrintable(written.join(" ")));
    }

    // The tint is read when the theme is made: --set comes before it.
    void setChangesTheTint() {
        const QRgb defaultTint = ThemeColor(0).color().rgb();
        const QRgb chosen = ThemeColor(3).color().rgb();
        QVERIFY(defaultTint != chosen);
        QImage plain, tinted;
        run("timer-idle", {}, &plain);
        run("timer-idle", {"--set", "appPrimaryColorIndex=3"}, &tinted);
        QVERIFY(!plain.isNull() && !tinted.isNull());
        QVERIFY(pixelsOf(plain, defaultTint) > 100);
        QCOMPARE(pixelsOf(plain, chosen), 0);
        QVERIFY(pixelsOf(tinted, chosen) > 100);
        QCOMPARE(pixelsOf(tinted, defaultTint), 0);
    }
};

QTEST_GUILESS_MAIN(TestSnapshotTool)
#include "tst_snapshottool.moc"
