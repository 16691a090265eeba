/*
 * Tests for the cloud record file format: turning a record into JSON bytes and back, ordering
 * stamps, checking file names, and refusing damaged input. The `weight()` and `session()` entities
 * each give a name, an ordered list of typed attributes and a number. A record's values line up
 * with its entity's attributes by position. `parse` takes the entity, the file name and the bytes,
 * and returns an optional record. When it returns nothing, it writes the reason into the string it
 * is handed.
 */
#include "CloudRecordFile.h"
#include <QtTest>

using namespace CloudRecordFile;

namespace {
// The record id used by every test; `kName` below is the only file name the tests pass to `parse`,
// and it is this id followed by ".json".
const char *kId = "aaaaaaaa-0000-4000-8000-000000000001";
const QString kName = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001.json");

// Four attributes, listed in the order that record values follow; the `nastyInputs` rows built
// with `weightFile` give them in this order.
Entity weight() {
    return {QStringLiteral("KLWeight"),
            {{QStringLiteral("createdAt"), Attribute::Date},
             {QStringLiteral("id"), Attribute::UUID},
             {QStringLiteral("unitTypeIndex"), Attribute::Integer16},
             {QStringLiteral("weight"), Attribute::Double}},
            1};
}
// Nine attributes. Index 1 ("endedAt") and index 7 ("notes") are the slots `roundTrip` uses for a
// null date and an empty text.
Entity session() {
    return {QStringLiteral("KLFastSession"),
            {{QStringLiteral("createdAt"), Attribute::Date},
             {QStringLiteral("endedAt"), Attribute::Date},
             {QStringLiteral("hourGoal"), Attribute::Double},
             {QStringLiteral("id"), Attribute::UUID},
             {QStringLiteral("isActive"), Attribute::Boolean},
             {QStringLiteral("mood"), Attribute::String},
             {QStringLiteral("name"), Attribute::String},
             {QStringLiteral("notes"), Attribute::String},
             {QStringLiteral("startedAt"), Attribute::Date}},
            3};
}
// Wraps the inner text of an "attributes" object in a whole file with a fixed stamp and device.
// The caller passes key/value pairs without the braces. The stamp 1765800000.25 is in seconds and
// stands for the 1765800000250 ms used in `roundTrip`.
QByteArray weightFile(const QByteArray &attributes) {
    return "{\"modifiedAt\": 1765800000.25, \"device\": \"bbbbbbbb-0000-4000-8000-000000000002\", \"attributes\": {" +
           attributes + "}}";
}
} // namespace

class TestCloudRecordFile : public QObject {
    Q_OBJECT
private slots:
    void roundTrip() {
        const Entity e = session();
        Record r;
        r.id = QUuid::fromString(QLatin1StringView(kId));
        r.stamp = {1765800000250, QUuid::fromString(QLatin1StringView("bbbbbbbb-0000-4000-8000-000000000002"))};
        // One value per attribute of `session()`, in order: a date, a null for "endedAt", a
        // double, the id, a boolean, an emoji that needs a surrogate pair, text with a quote and a
        // backslash that must be escaped, an empty text, and a date 5 s before the epoch to cover
        // negative times.
        r.values = {QDateTime::fromMSecsSinceEpoch(1765800000123, Qt::UTC), QVariant(), 16.5,
                    QVariant::fromValue(r.id), true, QStringLiteral("😀"), QStringLiteral("Mon \"x\" \\ y"),
                    QString(), QDateTime::fromMSecsSinceEpoch(-5000, Qt::UTC)};
        const QByteArray bytes = serialize(e, r);
        // Booleans are written as the number 1, not as JSON true.
        QVERIFY(bytes.contains("\"isActive\": 1"));
        QVERIFY(bytes.contains("\"endedAt\": null"));
        QVERIFY(bytes.contains(kId));
        QString problem;
        // `problem` is reused for every call below; it is only read when a parse fails.
        const auto back = parse(e, kName, bytes, &problem);
        QVERIFY2(back, qPrintable(problem));
        QCOMPARE(back->values, r.values);
        QCOMPARE(back->stamp, r.stamp);
        QVERIFY(!back->deleted);
        QCOMPARE(back->values.at(7).toString(), QString()); // empty text stays text
        QVERIFY(!back->values.at(7).isNull() || back->values.at(7).isValid());

        // A tombstone has the same id and stamp, `deleted` set, and no values; it must come back
        // with an empty value list.
        Record tomb{r.id, r.stamp, true, {}};
        const auto t = parse(e, kName, serialize(e, tomb), &problem);
        QVERIFY(t && t->deleted && t->values.isEmpty());
        // `parseStamp` reads only the stamp, so it can be compared without the entity or the file
        // name.
        QCOMPARE(parseStamp(bytes), std::optional<Stamp>(r.stamp));
    }

    void stampOrder() {
        const QUuid lo = QUuid::fromString(QLatin1StringView("10000000-0000-4000-8000-000000000000"));
        const QUuid hi = QUuid::fromString(QLatin1StringView("f0000000-0000-4000-8000-000000000000"));
        // Time decides first: time 2 beats time 1 even when its device id is smaller.
        QVERIFY(Stamp({2, lo}).newerThan({1, hi}));
        QVERIFY(!Stamp({1, hi}).newerThan({2, lo}));
        QVERIFY(Stamp({1, hi}).newerThan({1, lo})); // a tie goes to the larger device id
        // A stamp is never newer than an equal stamp, so a record is never replaced by a copy of
        // itself.
        QVERIFY(!Stamp({1, lo}).newerThan({1, lo}));
    }

    void fileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("canonical") << kName << true;
        // Only the UUID part is upper-cased and the suffix is put back, so the case of the hex
        // digits alone causes the refusal.
        QTest::newRow("upper case") << kName.toUpper().replace(QStringLiteral(".JSON"), QStringLiteral(".json")) << false;
        QTest::newRow("braces") << QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}.json") << false;
        QTest::newRow("no dashes") << QStringLiteral("aaaaaaaa00004000800000000000000001.json") << false;
        QTest::newRow("traversal") << QStringLiteral("../aaaaaaaa-0000-4000-8000-00000000001.json") << false;
        QTest::newRow("temporary") << QStringLiteral(".aaaaaaaa-0000-4000-8000-000000000001.json.x.tmp") << false;
        QTest::newRow("other suffix") << QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001.jso\u00F1") << false;
        QTest::newRow("non-ASCII digit") << QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000\u0661.json") << false;
    }
    void fileNames() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        // Only the lower-case, dashed, brace-free UUID followed by exactly ".json" is accepted;
        // every other row must give no id.
        QCOMPARE(idFromFileName(name).has_value(), accepted);
    }

    // The nastiest inputs met while fuzzing the importer, and their neighbours: each is refused
    // without a crash, and none of them yields a record.
    void nastyInputs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("NUL bytes") << QByteArray("\0\0\0{}", 5);
        // 5000 unclosed brackets, which a recursive parser would have to descend into.
        QTest::newRow("deep nesting") << QByteArray(5000, '[');
        QTest::newRow("bare number") << QByteArray("1e999");
        QTest::newRow("stamp infinite") << QByteArray("{\"modifiedAt\": 1e999, \"device\": \"bbbbbbbb-0000-4000-8000-000000000002\", \"deleted\": true}");
        QTest::newRow("stamp NaN text") << QByteArray("{\"modifiedAt\": NaN, \"device\": \"bbbbbbbb-0000-4000-8000-000000000002\", \"deleted\": true}");
        // 1e15 seconds is finite but still refused as a stamp.
        QTest::newRow("stamp huge") << QByteArray("{\"modifiedAt\": 1e15, \"device\": \"bbbbbbbb-0000-4000-8000-000000000002\", \"deleted\": true}");
        QTest::newRow("device not a uuid") << QByteArray("{\"modifiedAt\": 1, \"device\": \"../../etc\", \"deleted\": true}");
        QTest::newRow("deleted as text") << QByteArray("{\"modifiedAt\": 1, \"device\": \"bbbbbbbb-0000-4000-8000-000000000002\", \"deleted\": \"yes\"}");
        QTest::newRow("attributes an array") << QByteArray("{\"modifiedAt\": 1, \"device\": \"bbbbbbbb-0000-4000-8000-000000000002\", \"attributes\": []}");
        // 70000 does not fit in 16 bits, the width of "unitTypeIndex" (`Integer16`).
        QTest::newRow("unit beyond 16 bits") << weightFile("\"createdAt\": 1, \"id\": \"aaaaaaaa-0000-4000-8000-000000000001\", \"unitTypeIndex\": 70000, \"weight\": 1");
        QTest::newRow("unit a fraction") << weightFile("\"createdAt\": 1, \"id\": \"aaaaaaaa-0000-4000-8000-000000000001\", \"unitTypeIndex\": 0.5, \"weight\": 1");
        // Unlike "createdAt" in `acceptedVariants`, a null "weight" is refused.
        QTest::newRow("weight null") << weightFile("\"createdAt\": 1, \"id\": \"aaaaaaaa-0000-4000-8000-000000000001\", \"unitTypeIndex\": 0, \"weight\": null");
        QTest::newRow("weight a text") << weightFile("\"createdAt\": 1, \"id\": \"aaaaaaaa-0000-4000-8000-000000000001\", \"unitTypeIndex\": 0, \"weight\": \"72\"");
        QTest::newRow("id null") << weightFile("\"createdAt\": 1, \"id\": null, \"unitTypeIndex\": 0, \"weight\": 1");
        // Ids inside a file must be lower-case, as file names must.
        QTest::newRow("id upper case") << weightFile("\"createdAt\": 1, \"id\": \"AAAAAAAA-0000-4000-8000-000000000001\", \"unitTypeIndex\": 0, \"weight\": 1");
        QTest::newRow("date -1e300") << weightFile("\"createdAt\": -1e300, \"id\": \"aaaaaaaa-0000-4000-8000-000000000001\", \"unitTypeIndex\": 0, \"weight\": 1");
        // Two "weight" keys where the later one holds text: the row expects a refusal.
        QTest::newRow("duplicate key, bad last") << weightFile("\"createdAt\": 1, \"id\": \"aaaaaaaa-0000-4000-8000-000000000001\", \"unitTypeIndex\": 0, \"weight\": 1, \"weight\": \"x\"");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"modifiedAt\": 1, \"device\": \"\xff\xfe\", \"deleted\": true}");
        // One byte over the size limit, and nothing but spaces, so only the size can cause the
        // refusal.
        QTest::newRow("over 1 MB") << QByteArray(kMaxFileBytes + 1, ' ');
    }
    void nastyInputs() {
        QFETCH(QByteArray, bytes);
        QString problem;
        QVERIFY(!parse(weight(), kName, bytes, &problem));
        // Each refusal has to carry a reason.
        QVERIFY(!problem.isEmpty());
        // The same bytes must also be refused under the other entity, so no row depends on one
        // attribute list.
        QVERIFY(!parse(session(), kName, bytes, &problem));
    }

    void acceptedVariants() {
        // Booleans may come as JSON booleans from another writer; extra keys are left alone.
        QString problem;
        const auto r = parse(weight(), kName,
                             weightFile("\"createdAt\": null, \"id\": \"aaaaaaaa-0000-4000-8000-000000000001\", "
                                        "\"unitTypeIndex\": -1, \"weight\": 0, \"future\": [1]"),
                             &problem);
        QVERIFY2(r, qPrintable(problem));
        // A null date becomes an invalid QVariant, the same form the writer turns into null in
        // `roundTrip`.
        QVERIFY(!r->values.at(0).isValid());
        // -1 is in the signed 16-bit range, so it is accepted, unlike 70000.
        QCOMPARE(r->values.at(2).toInt(), -1);
    }
};

QTEST_GUILESS_MAIN(TestCloudRecordFile)
#include "tst_cloudrecordfile.moc"
