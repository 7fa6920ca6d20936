/*
 * Turns the description, dictionary and file flag of a field into one comma-joined text and back,
 * and moves those texts between memory and an INI-style store. Functions given a path use the .ini
 * file beside the database; those given an engine::Database ask keepsAttributes() first and then
 * use either that file or the bytes held in the store. Both ways of reading a table meet in
 * fieldsFrom, so the same cut and split apply to each. Both batch writers reread what was stored
 * to name the entries left out. checkAttributeEntry imitates a read in memory, so a caller can
 * refuse a value before writing it.
 */
#include "db/fieldattributes.h"

#include "common/gbk.h"
#include "common/profile.h"
#include "common/regularfile.h"
#include "db/paths.h"
#include "engine/engine.h"

#include <algorithm>

namespace morvane {

namespace {

// Strips plain spaces only; tabs and other white space stay, unlike with QString::trimmed. For a
// text of blanks alone b reaches e, the second loop ends at once and the result is empty.
QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.sliced(b, e - b);
}

// The empty default makes a missing section or key look the same as an empty value. The
// AttributeReadBuffer passed here is the limit that checkAttributeEntry reckons with.
QString readRawAttribute(const profile::File& file, const QString& table, const QString& field) {
    QString v = file.readString(table, field, QString(), AttributeReadBuffer);
    return v.first(nulTerminatedLength(v));
}

} // namespace

QString splitAttributeValue(const QString& value, QString* description, QString* dictionary,
                            QString* fileFlag) {
    QString parts[3];
    int commas = 0;
    for (QChar c : value) {
        if (c == u',') {
            ++commas;
            continue;
        }
        // From the third comma on nothing is collected: " a, b ,x,y" gives "a", "b" and "x". A
        // text with fewer commas leaves the later parts empty.
        if (commas < 3)
            parts[commas] += c;
    }
    for (auto& p : parts)
        p = trimBlanks(p);
    // A caller passes null for a part it does not want.
    if (description)
        *description = parts[0];
    if (dictionary)
        *dictionary = parts[1];
    if (fileFlag)
        *fileFlag = parts[2];
    // An empty value stays empty instead of becoming ",,", while "abc" comes back as "abc,,". The
    // parts have been set to empty texts by now.
    if (value.isEmpty())
        return {};
    return parts[0] + u',' + parts[1] + u',' + parts[2];
}

QString readFieldAttribute(const QString& databasePath, const QString& table, const QString& field,
                           int part) {
    QString value =
        trimBlanks(readRawAttribute(profile::File(attributeFilePath(databasePath)), table, field));
    QString parts[3];
    splitAttributeValue(value, &parts[0], &parts[1], &parts[2]);
    // Any part number but 0 and 1, negative ones included, gives the file flag.
    return parts[part == 0 ? 0 : part == 1 ? 1 : 2];
}

QString attributeValue(const FieldInfo& field) {
    return field.description + u',' + field.dictionary + u',' + field.fileFlag;
}

qsizetype attributeValueBytes(const FieldInfo& field) {
    return gbk::byteLength(attributeValue(field));
}

AttributeEntryCheck checkAttributeEntry(const QString& table, const FieldInfo& field) {
    const QString value = attributeValue(field);
    bool ok = false;
    QByteArray bytes = gbk::encode(value, &ok);
    // The table name becomes the section and the field name the key, so they must be encodable
    // just as the value is.
    if (!ok || !gbk::canEncode(table) || !gbk::canEncode(field.name))
        return AttributeEntryCheck::Unwritable;
    // A line break would end the entry's line in the file.
    for (const QString* part : {&field.description, &field.dictionary})
        if (part->contains(u'\n') || part->contains(u'\r'))
            return AttributeEntryCheck::Unwritable;
    // Read back, a comma would split the description into two parts.
    if (field.description.contains(u',') || field.dictionary.contains(u','))
        return AttributeEntryCheck::HasComma;
    // Past the limit the outcome depends on what is cut. A description of 59 Chinese characters
    // with nothing else takes 118 + 2 = 120 bytes; the cut to 119 drops only the last comma and
    // the entry fits. With 60 characters (122 bytes) the cut splits the last character, the
    // descriptions differ and the result is TooLong.
    if (bytes.size() <= AttributeValueLimit)
        return AttributeEntryCheck::Fits;
    // The parts as a reader gets them from the first bytes.
    bytes.truncate(AttributeValueLimit);
    QString read[3], whole[3];
    splitAttributeValue(gbk::decode(bytes), &read[0], &read[1], &read[2]);
    splitAttributeValue(value, &whole[0], &whole[1], &whole[2]);
    return std::equal(read, read + 3, whole) ? AttributeEntryCheck::Fits
                                             : AttributeEntryCheck::TooLong;
}

namespace {

QList<std::pair<QString, QString>> entriesOf(const QList<FieldInfo>& fields) {
    QList<std::pair<QString, QString>> entries;
    for (const FieldInfo& f : fields)
        entries.append({f.name, attributeValue(f)});
    return entries;
}

} // namespace

bool writeFieldAttribute(const QString& databasePath, const QString& table,
                         const FieldInfo& field) {
    return profile::writeString(attributeFilePath(databasePath), table, field.name,
                                attributeValue(field));
}

QStringList writeFieldAttributes(const QString& databasePath, const QString& table,
                                 const QList<FieldInfo>& fields) {
    const auto entries = entriesOf(fields);
    QStringList unwritten;
    // A full count settles the matter; with any other count the file is read again, because the
    // count does not tell which entries failed.
    if (profile::writeStrings(attributeFilePath(databasePath), table, entries) ==
        int(entries.size()))
        return unwritten;
    // Which ones are missing: those the file does not hold as they were meant.
    const profile::File file(attributeFilePath(databasePath));
    // The default "\x01" marks a missing key: it never equals a value, since each value holds two
    // commas, so even an absent ",," is noticed. The size of 4096 compares more than the 119 bytes
    // readers use.
    for (const auto& [name, value] : entries)
        if (file.readString(table, name, QStringLiteral("\x01"), 4096) != value)
            unwritten << name;
    return unwritten;
}

namespace {

QList<FieldInfo> fieldsFrom(const profile::File& file, const QString& table,
                            const QList<engine::FieldDef>& fields, int maxFields) {
    QList<FieldInfo> out;
    for (const auto& f : fields) {
        // Tested before each append, so a maxFields of zero or less gives an empty list.
        if (out.size() >= maxFields)
            break;
        FieldInfo info;
        info.name = f.name;
        info.type = f.type;
        info.size = f.size;
        splitAttributeValue(readRawAttribute(file, table, f.name), &info.description,
                            &info.dictionary, &info.fileFlag);
        out << info;
    }
    return out;
}

} // namespace

QList<FieldInfo> fieldsWithAttributes(const QString& databasePath, const QString& table,
                                      const QList<engine::FieldDef>& fields, int maxFields) {
    return fieldsFrom(profile::File(attributeFilePath(databasePath)), table, fields, maxFields);
}

QByteArray attributeBytes(engine::Database& db) {
    if (db.keepsAttributes())
        return db.keptAttributes();
    // A file that cannot be read gives empty bytes, the same as no file.
    return readRegularFile(attributeFilePath(db.name())).valueOr(QByteArray());
}

QList<FieldInfo> fieldsWithAttributes(engine::Database& db, const QString& table,
                                      const QList<engine::FieldDef>& fields, int maxFields) {
    if (!db.keepsAttributes())
        return fieldsWithAttributes(db.name(), table, fields, maxFields);
    return fieldsFrom(profile::File::fromBytes(db.keptAttributes()), table, fields, maxFields);
}

AttributeWrite writeFieldAttributes(engine::Database& db, const QString& table,
                                    const QList<FieldInfo>& fields) {
    if (!db.keepsAttributes())
        return {writeFieldAttributes(db.name(), table, fields), {}};
    const auto entries = entriesOf(fields);
    QByteArray written;
    try {
        // The new text is built from the bytes the engine hands in, not from an earlier read. The
        // copy in written is assigned anew on each call and serves the check after the change.
        db.changeKeptAttributes([&](QByteArray bytes) {
            profile::putStrings(bytes, table, entries);
            written = bytes;
            return bytes;
        });
    } catch (const engine::Error& e) {
        // A refused change stores nothing, so every field is named as unwritten and the store's
        // reason goes along.
        AttributeWrite refused{{}, e.message()};
        for (const FieldInfo& f : fields)
            refused.unwritten << f.name;
        return refused;
    }
    // Those left out: what the kept bytes do not hold as it was meant.
    const profile::File file = profile::File::fromBytes(written);
    QStringList unwritten;
    for (const auto& [name, value] : entries)
        if (file.readString(table, name, QStringLiteral("\x01"), 4096) != value)
            unwritten << name;
    return {unwritten, {}};
}

bool writeFieldAttribute(engine::Database& db, const QString& table, const FieldInfo& field) {
    return writeFieldAttributes(db, table, {field}).unwritten.isEmpty();
}

int readTableFields(engine::Database& db, int tableIndex, QList<FieldInfo>& fields, int maxFields) {
    // Cleared first, so a position outside the list leaves no fields of an earlier table behind.
    fields.clear();
    if (tableIndex < 0 || tableIndex >= db.tableDefCount())
        return 0;
    const engine::TableDef def = db.tableDef(tableIndex);
    fields = fieldsWithAttributes(db, def.name, def.fields, maxFields);
    // This can exceed fields.size(): a table of 250 fields read with maxFields 200 fills 200
    // entries and returns 250.
    return int(def.fields.size());
}

} // namespace morvane
