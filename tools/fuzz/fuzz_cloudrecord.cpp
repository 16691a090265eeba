// libFuzzer target over the importer's checks of one cloud record file. Not part of the test run:
// build and run it with tools/fuzz/run (clang).
#include "CloudRecordFile.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace {
const QList<CloudRecordFile::Entity> &entities() {
    using A = CloudRecordFile::Attribute;
    static const QList<CloudRecordFile::Entity> list{
        {QStringLiteral("KLFastSession"),
         {{QStringLiteral("createdAt"), A::Date},
          {QStringLiteral("endedAt"), A::Date},
          {QStringLiteral("hourGoal"), A::Double},
          {QStringLiteral("id"), A::UUID},
          {QStringLiteral("isActive"), A::Boolean},
          {QStringLiteral("mood"), A::String},
          {QStringLiteral("name"), A::String},
          {QStringLiteral("notes"), A::String},
          {QStringLiteral("startedAt"), A::Date}},
         3},
        {QStringLiteral("KLWeight"),
         {{QStringLiteral("createdAt"), A::Date},
          {QStringLiteral("id"), A::UUID},
          {QStringLiteral("unitTypeIndex"), A::Integer16},
          {QStringLiteral("weight"), A::Double}},
         1},
    };
    return list;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // First byte picks the entity and whether the file name is the id the content names.
    const CloudRecordFile::Entity &entity = entities().at(data[0] & 1);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString name = (data[0] & 2) ? QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001.json")
                                       : QString::fromUtf8(bytes.left(48));
    QString problem;
    const auto record = CloudRecordFile::parse(entity, name, bytes, &problem);
    if (record) {
        // What is accepted must be written back in a form that is accepted again, as the same record.
        const QByteArray again = CloudRecordFile::serialize(entity, *record);
        const auto back = CloudRecordFile::parse(entity, name, again, &problem);
        if (!back || back->id != record->id || back->stamp.device != record->stamp.device ||
            back->deleted != record->deleted || back->values.size() != record->values.size())
            __builtin_trap();
    }
    CloudRecordFile::parseStamp(bytes);
    return 0;
}
