#include "records/inputform.h"

#include "common/leadingnumber.h"
#include "common/valuetext.h"
#include "db/fieldtypes.h"
#include "engine/engine.h"

#include <cmath>

namespace morvane {

namespace {

// The whole part of a part's leading number, kept within int.
int wholeNumber(QStringView part) {
    const double v = std::trunc(leadingNumber(part.trimmed()));
    return std::isfinite(v) && std::abs(v) < 1e6 ? int(v) : 0;
}

} // namespace

QString normaliseDate(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty())
        return {};
    QStringView parts[3];
    int part = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'/' || text[i] == u'-') {
            parts[part++] = text.mid(start, i - start);
            start = i + 1;
            if (part == 3)
                break;
        }
    }
    const int year = wholeNumber(parts[0]);
    const int month = wholeNumber(parts[1]);
    const int day = wholeNumber(parts[2]);
    if (year < 1000 || year > 2999 || month < 1 || month > 12 || day < 1)
        return {};
    if (day > QDate(year, month, 1).daysInMonth())
        return {};
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

engine::Value boxValue(int type, const QString& boxText, FormUse use, const QDate& today) {
    const QString text = boxText.trimmed();
    switch (type) {
    case engine::Text:
        return text.isEmpty() ? QStringLiteral(" ") : text;
    case engine::Memo:
        return text.isEmpty() && use == FormUse::Add ? QStringLiteral(" ") : text;
    case engine::Boolean:
    case engine::Byte:
    case engine::Integer:
    case engine::Long:
    case engine::Currency:
    case engine::Single:
    case engine::Double:
    case engine::Binary:
        if (text.isEmpty())
            return qint64(0);
        return text;
    case engine::Date:
        if (text.isEmpty())
            return today.toString(u"yyyy-MM-dd");
        if (const auto d = parseDateText(text))
            return dateText(*d);
        return text;
    default:
        // A Time box left empty stores no time rather than failing the record.
        return text.isEmpty() ? engine::nullValue() : engine::Value(text);
    }
}

QString fieldPropertiesText(const FieldInfo& f) {
    QString t;
    auto item = [&t](const QString& s) { t += s + QStringLiteral("\n\n"); };
    item(QStringLiteral("  字段属性  "));
    item(QStringLiteral("字段名称：") + f.name);
    item(QStringLiteral("字段标题：") + f.description);
    item(QStringLiteral("字段类型：") + fieldTypeName(f.type));
    if (f.type == engine::Text) {
        item(QStringLiteral("字段长度：") + QString::number(f.size));
        if (f.isFileField())
            item(QStringLiteral("双击鼠标左键可以选择文件名"));
    }
    if (!f.dictionary.isEmpty())
        item(QStringLiteral("可从字典\"") + f.dictionary + QStringLiteral("\"中选择输入"));
    return t;
}

int boxMaxLength(const FieldInfo& f) {
    switch (f.type) {
    case engine::Text:
        return f.size;
    case engine::Date:
        return 10;
    case engine::Integer:
        return 6;
    case engine::Time:
        return 8;
    default:
        return 0;
    }
}

std::optional<QStringList> dictionaryValues(engine::Database& db, const QString& table) {
    try {
        // Was TableExistsExact: only a table of exactly that name.
        const int position = db.tableDefPosition(table);
        if (position < 0 || db.tableName(position) != table)
            return std::nullopt;
        auto records = db.openRecordset(table);
        QStringList values;
        if (records->fields().size() < 2 || records->bof())
            return values;
        for (records->moveFirst(); !records->eof(); records->moveNext())
            values << records->text(1);
        return values;
    } catch (const engine::Error&) {
        return std::nullopt;
    }
}

CaptionKind captionKind(const FieldInfo& f) {
    if (!f.dictionary.isEmpty())
        return CaptionKind::Dictionary;
    return f.isFileField() ? CaptionKind::File : CaptionKind::Plain;
}

} // namespace morvane
