#include "MirrorLedger.h"
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QUuid kOther = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));

QString keyOf(int n) {
    return MirrorLedger::key(QStringLiteral("KLWeight"),
                             QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))));
}
} // namespace

class TestMirrorLedger : public QObject {
    Q_OBJECT
private slots:
    // Every save writes through the same statements: many writes in a row, replacing entries, all
    // come back whole after the file is closed and opened again.
    void writesInARowSurviveReopening() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ledger.sqlite"));
        QUuid device;
        QHash<QString, MirrorLedger::Entry> expected;
        {
            MirrorLedger ledger;
            QString error;
            QVERIFY2(ledger.open(path, &error), qPrintable(error));
            ledger.loadEntries();
            device = ledger.deviceId();
            QVERIFY(!device.isNull());
            for (int round = 0; round < 50; ++round) {
                QList<QPair<QString, MirrorLedger::Entry>> entries;
                // Two records each round: one kept, one replaced every time.
                entries.append({keyOf(round + 2), {{1000 + round, device}, round % 3 == 0, round % 2 == 0}});
                entries.append({keyOf(1), {{5000 + round, kOther}, false, round % 2 == 1}});
                QVERIFY2(ledger.write(entries, &error), qPrintable(error));
                for (const auto &[k, e] : entries)
                    expected.insert(k, e);
            }
            QCOMPARE(ledger.entries().size(), expected.size());
        }
        MirrorLedger again;
        QString error;
        QVERIFY2(again.open(path, &error), qPrintable(error));
        again.loadEntries();
        QCOMPARE(again.deviceId(), device);
        QCOMPARE(again.entries().size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const MirrorLedger::Entry *e = again.find(it.key());
            QVERIFY2(e, qPrintable(it.key()));
            QCOMPARE(e->stamp, it->stamp);
            QCOMPARE(e->deleted, it->deleted);
            QCOMPARE(e->pending, it->pending);
        }
        QCOMPARE(again.find(keyOf(1))->stamp.msecs, 5049);
    }

    // Staged entries are known at once and go to the file with the next write of entries (before
    // them, so that those win for the same record), with writeStaged(), or when the ledger closes.
    void stagedEntriesAreWrittenWithTheNextWriteOrAtClose() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ledger.sqlite"));
        const auto count = [&] {
            MirrorLedger reader;
            QString error;
            if (!reader.open(path, &error))
                return -1;
            reader.loadEntries();
            return int(reader.entries().size());
        };
        {
            MirrorLedger ledger;
            QString error;
            QVERIFY2(ledger.open(path, &error), qPrintable(error));
            ledger.loadEntries();
            ledger.stage(
                {{keyOf(1), {{100, kOther}, false, false}}, {keyOf(2), {{200, kOther}, false, false}}});
            QCOMPARE(ledger.stagedCount(), 2);
            QVERIFY(ledger.find(keyOf(1)));
            QCOMPARE(ledger.find(keyOf(2))->stamp.msecs, 200);
            QVERIFY2(ledger.write({}, &error), qPrintable(error)); // nothing to write: they wait
            QCOMPARE(ledger.stagedCount(), 2);
            QVERIFY2(ledger.write({{keyOf(2), {{300, kOther}, true, true}}}, &error), qPrintable(error));
            QCOMPARE(ledger.stagedCount(), 0);
            ledger.stage({{keyOf(4), {{500, kOther}, false, false}}});
            QVERIFY2(ledger.writeStaged(&error), qPrintable(error));
            QCOMPARE(ledger.stagedCount(), 0);
            ledger.stage({{keyOf(3), {{400, kOther}, false, false}}});
        }
        QCOMPARE(count(), 4);
        MirrorLedger again;
        QString error;
        QVERIFY2(again.open(path, &error), qPrintable(error));
        again.loadEntries();
        QCOMPARE(again.find(keyOf(1))->stamp.msecs, 100);
        QCOMPARE(again.find(keyOf(2))->stamp.msecs, 300);
        QVERIFY(again.find(keyOf(2))->deleted);
        QCOMPARE(again.find(keyOf(3))->stamp.msecs, 400);
    }

    // The ledger is one process's own: a second opener is refused while it is held (two writers
    // would each trust their own copy of the entries) and gets it once it is let go.
    void aSecondOpenerIsRefusedWhileTheLedgerIsHeld() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ledger.sqlite"));
        auto first = std::make_unique<MirrorLedger>();
        QString error;
        QVERIFY2(first->open(path, &error), qPrintable(error));
        QVERIFY(first->write({{keyOf(1), {{42, first->deviceId()}, false, true}}}, &error));
        const QUuid device = first->deviceId();

        MirrorLedger second;
        QString refused;
        QVERIFY(!second.open(path, &refused));
        QVERIFY(!refused.isEmpty());
        QVERIFY(!second.isOpen());

        first.reset();
        QVERIFY2(second.open(path, &error), qPrintable(error));
        second.loadEntries();
        QCOMPARE(second.deviceId(), device);
        QVERIFY(second.find(keyOf(1)));
        QVERIFY(second.find(keyOf(1))->pending);
    }
};

QTEST_GUILESS_MAIN(TestMirrorLedger)
#include "tst_mirrorledger.moc"
