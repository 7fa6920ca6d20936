/*
 * Turns the texts typed into a record form's boxes into engine values and words the reason when
 * one is refused. refusedBox passes each changed text through boxValue and then
 * engine::storedValue; either may throw an engine::Error, which refusalText turns into a message
 * for that box. Dates go through dateBoxText and normaliseDate on the way. The remaining functions
 * derive what the form shows about a field from its FieldInfo, or read the values of its
 * dictionary table.
 */
#include "records/inputform.h"

#include "common/leadingnumber.h"
#include "common/valuetext.h"
#include "db/fieldtypes.h"
#include "engine/engine.h"
#include "engine/valuerules.h"

#include <QDate>
#include <cmath>

namespace morvane {

namespace {

// The whole part of a part's leading number, kept within int.
int wholeNumber(QStringView part) {
    const double v = std::trunc(leadingNumber(part.trimmed()));
    // The bound is checked before the cast, since casting a double that does not fit in an int is
    // undefined. The 0 given instead is refused by normaliseDate as a year, a month or a day.
    return std::isfinite(v) && std::abs(v) < 1e6 ? int(v) : 0;
}

} // namespace

// Reads year, month and day in that order, split by "/" or "-", and pads them: "2024/2/9" gives
// "2024-02-09". "2023-2-29" gives an empty string, as that February has 28 days.
QString normaliseDate(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty())
        return {};
    QStringView parts[3];
    int part = 0;
    qsizetype start = 0;
    // The loop runs one step past the last character so that the end of the text closes the last
    // part; that case is tested first, so text[i] is not read there. Stopping at three parts keeps
    // the writes inside the array and ignores whatever follows a third separator.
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
    // The month has already been checked, so the QDate is valid and gives a real number of days.
    if (day > QDate(year, month, 1).daysInMonth())
        return {};
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// Never refuses: a text with a colon, or one that is no date, comes back as typed, so boxValue has
// to check the result again.
QString dateBoxText(QStringView typed) {
    if (typed.contains(u':'))
        return typed.toString();
    const QString date = normaliseDate(typed);
    return date.isEmpty() ? typed.toString() : date;
}

// Works on the trimmed text. An empty Text box becomes a single space, an empty Memo box does so
// only when adding, and other types give null when empty. Types without a rule of their own pass
// the text on, and refusedBox leaves its conversion to engine::storedValue.
engine::Value boxValue(int type, const QString& boxText, FormUse use) {
    const QString text = boxText.trimmed();
    switch (type) {
    case engine::Text:
        return text.isEmpty() ? QStringLiteral(" ") : text;
    case engine::Memo:
        return text.isEmpty() && use == FormUse::Add ? QStringLiteral(" ") : text;
    default:
        break;
    }
    if (text.isEmpty())
        return engine::nullValue();
    switch (type) {
    case engine::Boolean:
        if (text == u"是" || text == u"真")
            return QStringLiteral("True");
        if (text == u"否" || text == u"假")
            return QStringLiteral("False");
        return text;
    case engine::Binary:
        if (text.startsWith(u"0x", Qt::CaseInsensitive)) {
            const QByteArray hex = text.mid(2).toLatin1();
            // fromHex skips characters that are not hexadecimal, so the bytes are written back and
            // compared: "0x4G" would yield the byte 04, which differs from "4G", and stays text.
            // "0x" alone gives empty bytes.
            const QByteArray bytes = QByteArray::fromHex(hex);
            // Only a whole run of hexadecimal digits is taken as bytes.
            if (hex.size() % 2 == 0 && bytes.toHex().compare(hex, Qt::CaseInsensitive) == 0)
                return bytes;
        }
        return text;
    case engine::Date: {
        const QString date = dateBoxText(text);
        // A typed time of day goes with the date; a plain date must be one
        // the form's own rule reads.
        if (date.contains(u':')) {
            if (const auto d = parseDateText(date))
                return dateText(*d);
        } else if (!normaliseDate(date).isEmpty()) {
            return date;
        }
        // Both branches above fall through to here when the text cannot be read as a date, for
        // example "2024/2/30".
        throw engine::Error(engine::Error::TypeMismatch, text);
    }
    default:
        return text;
    }
}

namespace {

// The kind of error is looked at first, then the field type, so the same overflow names 0 to 255
// for a Byte field and -32768 to 32767 for an Integer one.
QString refusalText(const FieldInfo& f, const QString& typed, const engine::Error& e) {
    const QString shown = typed.trimmed();
    const QString head = QStringLiteral("%1：'%2' ").arg(f.name, shown);
    switch (e.kind()) {
    case engine::Error::TypeMismatch:
        switch (f.type) {
        case engine::Date:
        case engine::Time:
            return head + QStringLiteral("不是日期");
        case engine::Boolean:
            return head + QStringLiteral("不是 是/否（可填 %1）").arg(YesNoAccepted);
        case engine::Binary:
            return head + QStringLiteral("不是二进制数据");
        default:
            return head + QStringLiteral("不是数字");
        }
    case engine::Error::Overflow:
        switch (f.type) {
        case engine::Byte:
            return head + QStringLiteral("超出范围（0 到 255）");
        case engine::Integer:
            return head + QStringLiteral("超出范围（-32768 到 32767）");
        case engine::Long:
            return head + QStringLiteral("超出范围（-2147483648 到 2147483647）");
        default:
            return head + QStringLiteral("超出范围");
        }
    case engine::Error::ValueTooLong:
        return f.type == engine::Binary
                   ? QStringLiteral("%1：最多容纳 %2 个字节").arg(f.name).arg(f.size)
                   : QStringLiteral("%1：'%2' 太长，最多 %3 个字符").arg(f.name, shown).arg(f.size);
    default:
        return QStringLiteral("%1：%2").arg(f.name, e.message());
    }
}

} // namespace

// Field 0 is taken as the key. The boxes are tried in field order and the first refusal ends the
// check, its index telling which box it was. A missing entry in texts counts as empty.
std::optional<BoxRefusal> refusedBox(const QList<FieldInfo>& fields, const QStringList& texts,
                                     FormUse use, const QStringList& unchanged) {
    if (fields.isEmpty())
        return std::nullopt;
    // A record kept without a key (imports keep them) can still be changed
    // while its key stays as it was.
    const bool keyKept = !unchanged.isEmpty() && texts.value(0) == unchanged[0];
    if (texts.value(0).trimmed().isEmpty() && !keyKept)
        return BoxRefusal{0, QStringLiteral("%1：关键字段不能为空").arg(fields[0].name)};
    for (int i = 0; i < fields.size(); ++i) {
        const QString text = texts.value(i);
        // A text left as it was is not converted again, so a stored value whose shown text would
        // be refused does not block changes to other fields.
        if (i < unchanged.size() && text == unchanged[i])
            continue;
        const FieldInfo& f = fields[i];
        try {
            // The call is made for the error it may throw; the converted value is dropped.
            engine::storedValue({f.name, f.type, f.size}, boxValue(f.type, text, use));
        } catch (const engine::Error& e) {
            return BoxRefusal{i, refusalText(f, text, e)};
        }
    }
    return std::nullopt;
}

QString fieldPropertiesText(const FieldInfo& f) {
    QString t;
    auto item = [&t](const QString& s) { t += s + QStringLiteral("\n\n"); };
    item(QStringLiteral("  字段属性  "));
    item(QStringLiteral("字段名称：") + f.name);
    item(QStringLiteral("字段标题：") + f.description);
    item(QStringLiteral("字段类型：") + fieldTypeName(f.type));
    if (f.type == engine::Boolean)
        item(QStringLiteral("可以填写：") + YesNoAccepted);
    if (f.type == engine::Text) {
        item(QStringLiteral("字段长度：") + QString::number(f.size));
        if (f.isFileField())
            item(QStringLiteral("双击鼠标左键可以选择文件名"));
    }
    if (!f.dictionary.isEmpty())
        item(QStringLiteral("可从字典\"") + f.dictionary + QStringLiteral("\"中选择输入"));
    return t;
}

// A Date's 10 characters hold the form normaliseDate writes, such as "2024-02-09"; an Integer's 6
// hold "-32768", its longest value.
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

// Nothing means the table is absent or could not be read, even if the failure came after some
// values were gathered. An empty list means the table is there but has no second field or no
// records.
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
        // Index 1 is the second field, which the check above has made sure exists.
        for (records->moveFirst(); !records->eof(); records->moveNext())
            values << records->text(1);
        return values;
    } catch (const engine::Error&) {
        return std::nullopt;
    }
}

// The dictionary is tested first, so a file field that also has a dictionary counts as Dictionary.
CaptionKind captionKind(const FieldInfo& f) {
    if (!f.dictionary.isEmpty())
        return CaptionKind::Dictionary;
    return f.isFileField() ? CaptionKind::File : CaptionKind::Plain;
}

} // namespace morvane
