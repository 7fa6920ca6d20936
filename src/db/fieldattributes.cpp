#include "db/fieldattributes.h"

#include "common/gbk.h"
#include "common/profile.h"
#include "db/paths.h"
#include "engine/engine.h"

#include <algorithm>

namespace morvane {

namespace {

QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.sliced(b, e - b);
}

QString readRawAttribute(const profile::File& file, const QString& table, const QString& field) {
    QString v = file.readString(table, field, QString(), AttributeReadBuffer);
    return v.first(NulTerminatedLength(v));
}

} // namespace

QString SplitAttributeValue(const QString& value, QString* description, QString* dictionary,
                            QString* fileFlag) {
    QString parts[3];
    int commas = 0;
    for (QChar c : value) {
        if (c == u',') {
            ++commas;
            continue;
        }
        if (commas < 3)
            parts[commas] += c;
    }
    for (auto& p : parts)
        p = trimBlanks(p);
    if (description)
        *description = parts[0];
    if (dictionary)
        *dictionary = parts[1];
    if (fileFlag)
        *fileFlag = parts[2];
    if (value.isEmpty())
        return {};
    return parts[0] + u',' + parts[1] + u',' + parts[2];
}

QString ReadFieldAttribute(const QString& databasePath, const QString& table, const QString& field,
                           int part) {
    QString value =
        trimBlanks(readRawAttribute(profile::File(AttributeFilePath(databasePath)), table, field));
    QString parts[3];
    SplitAttributeValue(value, &parts[0], &parts[1], &parts[2]);
    return parts[part == 0 ? 0 : part == 1 ? 1 : 2];
}

QString AttributeValue(const FieldInfo& field) {
    return field.fdTitle + u',' + field.dict + u',' + field.isFile;
}

qsizetype AttributeValueBytes(const FieldInfo& field) {
    return gbk::byteLength(AttributeValue(field));
}

AttributeEntryCheck CheckAttributeEntry(const QString& table, const FieldInfo& field) {
    const QString value = AttributeValue(field);
    bool ok = false;
    QByteArray bytes = gbk::encode(value, &ok);
    if (!ok || !gbk::canEncode(table) || !gbk::canEncode(field.Fdname))
        return AttributeEntryCheck::Unwritable;
    if (bytes.size() <= AttributeValueLimit)
        return AttributeEntryCheck::Fits;
    // The parts as a reader gets them from the first bytes.
    bytes.truncate(AttributeValueLimit);
    QString read[3], whole[3];
    SplitAttributeValue(gbk::decode(bytes), &read[0], &read[1], &read[2]);
    SplitAttributeValue(value, &whole[0], &whole[1], &whole[2]);
    return std::equal(read, read + 3, whole) ? AttributeEntryCheck::Fits
                                             : AttributeEntryCheck::TooLong;
}

bool WriteFieldAttribute(const QString& databasePath, const QString& table,
                         const FieldInfo& field) {
    return profile::writeString(AttributeFilePath(databasePath), table, field.Fdname,
                                AttributeValue(field));
}

QList<FieldInfo> FieldsWithAttributes(const QString& databasePath, const QString& table,
                                      const QList<engine::FieldDef>& fields, int maxFields) {
    const profile::File file(AttributeFilePath(databasePath));
    QList<FieldInfo> out;
    for (const auto& f : fields) {
        if (out.size() >= maxFields)
            break;
        FieldInfo info;
        info.Fdname = f.name;
        info.fdType = f.type;
        info.fdLen = f.size;
        SplitAttributeValue(readRawAttribute(file, table, f.name), &info.fdTitle, &info.dict,
                            &info.isFile);
        out << info;
    }
    return out;
}

int ReadTableFields(engine::Database& db, int tableIndex, QList<FieldInfo>& fields, int maxFields) {
    fields.clear();
    if (tableIndex < 0 || tableIndex >= db.tableDefCount())
        return 0;
    const engine::TableDef def = db.tableDef(tableIndex);
    fields = FieldsWithAttributes(db.name(), def.name, def.fields, maxFields);
    return int(def.fields.size());
}

} // namespace morvane
