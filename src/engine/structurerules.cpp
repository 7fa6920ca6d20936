/*
 * Checks requested structure changes and records against a table's known structure, and words the
 * errors and history entries that go with them. Nothing here touches a database: the functions
 * work on the TableStructure or definitions they are given and either return or throw. The checks
 * that find a field return its position in t.fields, which the caller uses from then on in place
 * of the name it was given. Field and index names are compared without regard to case throughout.
 */
#include "engine/structurerules.h"

#include "engine/valuerules.h"

namespace morvane::engine {

int TableStructure::fieldIndex(QStringView field) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An index refers to its field by name, so the name at position i is what gets compared. i must be
// a valid position; a result of -1 from fieldIndex must not be passed on.
bool TableStructure::isPrimaryField(int i) const {
    for (const auto& x : indexes)
        if (x.primary && x.field.compare(fields[i].name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void checkFieldDef(const FieldDef& f) {
    checkFieldName(f.name);
    if (!isKnownType(f.type))
        throw Error(Error::TypeMismatch,
                    QStringLiteral("字段 %1 的类型代码 %2 无效。").arg(f.name).arg(f.type));
    // Only Text has its size checked here. The store passes definitions through withOwnSize first,
    // which settles the size of the other fixed-size types.
    if (f.type == Text && (f.size < 1 || f.size > 255))
        throw Error(Error::Overflow,
                    QStringLiteral("文本字段 %1 的长度必须在 1 到 255 之间。").arg(f.name));
}

QList<FieldDef> newTableFields(const QString& name, const QList<FieldDef>& given) {
    QList<FieldDef> fields;
    for (const auto& f : given)
        fields << withOwnSize(f);
    checkName(name, QStringLiteral("表"));
    if (fields.isEmpty())
        throw Error(Error::Io, QStringLiteral("数据表 %1 没有字段。").arg(name));
    for (int i = 0; i < fields.size(); ++i) {
        checkFieldDef(fields[i]);
        // Compares each field with those before it, so the later of two is reported: for City,
        // Zip, city the error comes at i = 2, j = 0 and names "city".
        for (int j = 0; j < i; ++j)
            if (fields[j].name.compare(fields[i].name, Qt::CaseInsensitive) == 0)
                throw Error(Error::DuplicateName,
                            QStringLiteral("字段 %1 重复。").arg(fields[i].name));
    }
    return fields;
}

int requireField(const TableStructure& t, const QString& field) {
    const int i = t.fieldIndex(field);
    if (i < 0)
        throw Error(Error::NoSuchField,
                    QStringLiteral("数据表 %1 中没有字段 %2。").arg(t.name, field));
    return i;
}

void checkNewField(const TableStructure& t, const FieldDef& field) {
    if (t.fieldIndex(field.name) >= 0)
        throw Error(Error::DuplicateName, QStringLiteral("字段 %1 已经存在。").arg(field.name));
}

int deletableField(const TableStructure& t, const QString& field) {
    const int i = t.fieldIndex(field);
    if (i < 0)
        throw Error(Error::NoSuchField, QStringLiteral("字段 %1 不存在。").arg(field));
    // Tested after the lookup, so a wrong name is reported as missing even when the table has a
    // single field.
    if (t.fields.size() == 1)
        throw Error(Error::Io, QStringLiteral("不能删除数据表的唯一字段 %1。").arg(field));
    const QString& stored = t.fields[i].name;
    // Any index blocks the deletion, primary or not.
    for (const auto& x : t.indexes)
        if (x.field.compare(stored, Qt::CaseInsensitive) == 0)
            throw Error(
                Error::ReadOnly,
                QStringLiteral("字段 %1 是索引 %2 的一部分，不能删除。").arg(stored, x.name));
    return i;
}

int replaceableField(const TableStructure& t, const QString& field, const FieldDef& replacement) {
    const int i = requireField(t, field);
    const int other = t.fieldIndex(replacement.name);
    // Finding the field itself is no clash. A new type under the same name, or a change from
    // "city" to "City", gives other == i and passes.
    if (other >= 0 && other != i)
        throw Error(Error::DuplicateName,
                    QStringLiteral("字段 %1 已经存在。").arg(replacement.name));
    return i;
}

int indexableField(const TableStructure& t, const IndexDef& index) {
    const int f = t.fieldIndex(index.field);
    if (f < 0)
        throw Error(Error::NoSuchField, QStringLiteral("字段 %1 不存在。").arg(index.field));
    // Only this table's indexes are compared, and several indexes on one field are allowed as long
    // as their names differ.
    for (const auto& x : t.indexes) {
        if (x.name.compare(index.name, Qt::CaseInsensitive) == 0)
            throw Error(Error::DuplicateName, QStringLiteral("索引 %1 已经存在。").arg(index.name));
        if (x.primary && index.primary)
            throw Error(Error::DuplicateName, QStringLiteral("数据表已经有主键。"));
    }
    return f;
}

void checkValueCount(const TableStructure& t, qsizetype given) {
    if (given != t.fields.size())
        throw Error(Error::TypeMismatch,
                    QStringLiteral("数据表 %1 有 %2 个字段，给出的值却有 %3 个。")
                        .arg(t.name)
                        .arg(t.fields.size())
                        .arg(given));
}

// values must be in the order of t.fields, as they are matched by position alone.
std::vector<Value> storedRecord(const TableStructure& t, const QList<Value>& values) {
    checkValueCount(t, values.size());
    std::vector<Value> bound;
    bound.reserve(size_t(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        bound.push_back(storedValue(t.fields[i], values[i]));
        // Tests the value as it will be stored, not as it was given, so whatever storedValue turns
        // into null is caught too.
        if (std::holds_alternative<std::monostate>(bound.back()) && t.isPrimaryField(i))
            throw nullKey(t.fields[i].name);
    }
    return bound;
}

// Returned, not thrown, so that storedRecord and the table rebuild can each throw the same message
// themselves.
Error nullKey(const QString& field) {
    return Error(Error::TypeMismatch, QStringLiteral("主键字段 %1 不能为空。").arg(field));
}

// count may exceed the number of examples. The separator closes one quotation and opens the next,
// while the message supplies the outermost marks: a and b come out as “a”、“b”.
Error unconvertibleValues(const QString& field, qint64 count, const QStringList& examples) {
    return Error(Error::TypeMismatch,
                 QStringLiteral("字段 %1 中有 %2 个值不能准确地改为新的类型或长度"
                                "（例如“%3”），字段没有修改。")
                     .arg(field)
                     .arg(count)
                     .arg(examples.join(QStringLiteral("”、“"))));
}

// The type is written as its code: a Text field City of size 50 gives "City:10:50".
QString fieldText(const FieldDef& f) {
    return QStringLiteral("%1:%2:%3").arg(f.name).arg(f.type).arg(f.size);
}

namespace {

// Fills in what all structure entries share; the old and new values are left to the callers.
// Entries about a whole table leave field empty.
HistoryEntry structureEntry(const QString& action, const QString& table,
                            const QString& field = {}) {
    HistoryEntry e;
    e.action = action;
    e.table = table;
    e.field = field;
    return e;
}

// Keeps the order of the fields, for example "City:10:50;Zip:10:8".
QString fieldsText(const QList<FieldDef>& fields) {
    QStringList defs;
    for (const auto& f : fields)
        defs << fieldText(f);
    return defs.join(u';');
}

} // namespace

HistoryEntry createTableEntry(const QString& table, const QList<FieldDef>& fields) {
    HistoryEntry e = structureEntry(action::CreateTable, table);
    e.newValue = fieldsText(fields);
    return e;
}

HistoryEntry dropTableEntry(const TableStructure& t) {
    HistoryEntry e = structureEntry(action::DropTable, t.name);
    e.oldValue = fieldsText(t.fields);
    return e;
}

HistoryEntry addFieldEntry(const QString& table, const FieldDef& field) {
    HistoryEntry e = structureEntry(action::AddField, table, field.name);
    e.newValue = fieldText(field);
    return e;
}

HistoryEntry deleteFieldEntry(const QString& table, const FieldDef& field) {
    HistoryEntry e = structureEntry(action::DeleteField, table, field.name);
    e.oldValue = fieldText(field);
    return e;
}

// Filed under the old name, so a rename shows the new one only in newValue: field "City", old
// "City:10:50", new "Town:10:80".
HistoryEntry changeFieldEntry(const QString& table, const FieldDef& old, const FieldDef& now) {
    HistoryEntry e = structureEntry(action::ChangeField, table, old.name);
    e.oldValue = fieldText(old);
    e.newValue = fieldText(now);
    return e;
}

HistoryEntry createIndexEntry(const QString& table, const QString& field, const IndexDef& index) {
    HistoryEntry e = structureEntry(action::CreateIndex, table, field);
    // Primary takes precedence when both flags are set: "pk" gives "pk:primary", and an index with
    // neither flag is just its name.
    e.newValue = QStringLiteral("%1%2").arg(index.name, index.primary  ? QStringLiteral(":primary")
                                                        : index.unique ? QStringLiteral(":unique")
                                                                       : QString());
    return e;
}

} // namespace morvane::engine
