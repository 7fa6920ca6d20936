#include "engine/sqlite/database.h"
#include "engine/valuerules.h"

namespace morvane::engine::sqlite {

qint64 SqliteDatabase::insertRow(const QString& table, const QList<Value>& values) {
    writable();
    const Schema& schema = userSchema(table);
    if (values.size() != schema.fields.size())
        throw Error(Error::TypeMismatch,
                    QStringLiteral("数据表 %1 有 %2 个字段，给出的值却有 %3 个。")
                        .arg(schema.name)
                        .arg(schema.fields.size())
                        .arg(values.size()));
    std::vector<Value> bound;
    bound.reserve(size_t(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        bound.push_back(storedValue(schema.fields[i], values[i]));
        if (std::holds_alternative<std::monostate>(bound.back()) && schema.isPrimaryField(i))
            throw nullKey(schema.fields[i].name);
    }
    if (schema.insertSql.isEmpty()) {
        QString placeholders = QStringLiteral("?");
        placeholders += QStringLiteral(",?").repeated(values.size() - 1);
        schema.insertSql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                               .arg(quoted(schema.name), columnList(schema.fields), placeholders);
    }
    Statement& s = cached(schema.insertSql);
    for (size_t i = 0; i < bound.size(); ++i)
        bindValue(s, int(i) + 1, bound[i]);
    return run(db(), s);
}

qint64 SqliteDatabase::updateField(const QString& table, const QString& field, const Value& value,
                                   const QString& keyField, const Value& key) {
    writable();
    const Schema& schema = userSchema(table);
    int f = requireField(schema, field);
    int k = requireField(schema, keyField);
    Value v = storedValue(schema.fields[f], value);
    if (std::holds_alternative<std::monostate>(v) && schema.isPrimaryField(f))
        throw nullKey(schema.fields[f].name);
    Value kv = storedValue(schema.fields[k], key, Use::Compare);
    Statement& s = cached(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                              .arg(quoted(schema.name), quoted(schema.fields[f].name),
                                   quoted(schema.fields[k].name)));
    bindValue(s, 1, v);
    bindValue(s, 2, kv);
    return run(db(), s);
}

qint64 SqliteDatabase::deleteWhere(const QString& table, const QString& field, const Value& value) {
    writable();
    const Schema& schema = userSchema(table);
    int f = requireField(schema, field);
    Value v = storedValue(schema.fields[f], value, Use::Compare);
    Statement& s = cached(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                              .arg(quoted(schema.name), quoted(schema.fields[f].name)));
    bindValue(s, 1, v);
    return run(db(), s);
}

qint64 SqliteDatabase::deleteAll(const QString& table) {
    writable();
    const Schema& schema = userSchema(table);
    Statement s(db(), QStringLiteral("DELETE FROM %1").arg(quoted(schema.name)));
    return run(db(), s);
}

Error SqliteDatabase::nullKey(const QString& field) {
    return Error(Error::TypeMismatch, QStringLiteral("主键字段 %1 不能为空。").arg(field));
}

} // namespace morvane::engine::sqlite
