/*
 * Tests that `Heap::reserveForLaunch` grows the program break once, by at least 4 MiB, and keeps
 * that memory afterwards. A second call has no effect, a 1 MiB allocation is placed below the new
 * break, and freeing it does not shrink the heap. The test runs only on glibc without
 * AddressSanitizer, since it measures the break through `sbrk`.
 */
#include "Heap.h"

#include <QFile>
#include <QtTest>
#include <cstdlib>
#include <unistd.h>

namespace {
// Whether the kernel hands out huge pages at least on request.
bool hugePagesOnRequest() {
    // The file lists the modes with the active one in brackets; with "[never]" active, no huge
    // pages are expected.
    QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray modes = f.readAll();
    return modes.contains("[always]") || modes.contains("[madvise]");
}

quintptr heapEnd() {
    // `sbrk(0)` returns the current program break without moving it.
    return reinterpret_cast<quintptr>(sbrk(0));
}
} // namespace

class TestHeap : public QObject {
    Q_OBJECT

private slots:
    void reservesOnceAndKeepsTheReserve() {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
        QSKIP("the reserve is made on glibc's own allocator only");
#endif
        const quintptr before = heapEnd();
        const Heap::Reservation first = Heap::reserveForLaunch();
        // 4 << 20 is 4194304 bytes, 4 MiB.
        QVERIFY2(first.grown >= (std::size_t(4) << 20), qPrintable(QString::number(first.grown)));
        const quintptr end = heapEnd();
        // `grown` must match the break's real movement exactly, not just a rough size.
        QCOMPARE(std::size_t(end - before), first.grown);
        if (hugePagesOnRequest())
            QVERIFY(first.hugeBytes >= (std::size_t(2) << 20));
        QVERIFY(first.hugeBytes <= first.grown);

        // A second call changes nothing.
        const Heap::Reservation again = Heap::reserveForLaunch();
        QCOMPARE(again.grown, first.grown);
        QCOMPARE(again.hugeBytes, first.hugeBytes);
        QCOMPARE(heapEnd(), end);

        // Blocks of a megabyte come from the reserve, and freeing them does not hand it back.
        void *volatile block = std::malloc(std::size_t(1) << 20);
        QVERIFY(block);
        // Below the break means it was served from the reserve and not from a separate mapping.
        QVERIFY(reinterpret_cast<quintptr>(static_cast<void *>(block)) < end);
        std::free(block);
        void *volatile small = std::malloc(64);
        std::free(small);
        // Neither freeing nor a further small allocation moves the break.
        QCOMPARE(heapEnd(), end);
    }
};

QTEST_APPLESS_MAIN(TestHeap)
#include "tst_heap.moc"
