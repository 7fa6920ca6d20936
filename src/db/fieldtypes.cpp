#include "db/fieldtypes.h"

#include "common/leadingnumber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace morvane {

namespace {

struct TypeRow {
    const char16_t* name;
    int code;
    int defaultSize;
};

// In the order the field dialog offers them; Time last, not offered.
constexpr std::array<TypeRow, 12> Types = {{
    {u"Boolean", engine::Boolean, 1},
    {u"Byte", engine::Byte, 1},
    {u"Integer", engine::Integer, 2},
    {u"Long", engine::Long, 4},
    {u"Currency", engine::Currency, 8},
    {u"Single", engine::Single, 4},
    {u"Double", engine::Double, 8},
    {u"Date", engine::Date, 8},
    {u"Text", engine::Text, 50},
    {u"Binary", engine::Binary, 0},
    {u"Memo", engine::Memo, 0},
    {u"Time", engine::Time, 8},
}};

} // namespace

int fieldTypeCode(QStringView name) {
    for (const auto& t : Types)
        if (name.compare(QStringView(t.name), Qt::CaseInsensitive) == 0)
            return t.code;
    return engine::Text;
}

QString fieldTypeName(int code) {
    for (const auto& t : Types)
        if (t.code == code)
            return QString::fromUtf16(t.name);
    return QStringLiteral("Text");
}

QStringList offeredFieldTypeNames() {
    QStringList names;
    for (std::size_t i = 0; i + 1 < Types.size(); ++i)
        names << QString::fromUtf16(Types[i].name);
    return names;
}

int defaultFieldSize(int code) {
    for (const auto& t : Types)
        if (t.code == code)
            return t.defaultSize;
    return 50;
}

bool fieldSizeEditable(int code) {
    return code == engine::Text;
}

int fieldSizeFromText(QStringView text) {
    // A size beyond 16 bits is held at the limit; the field check then refuses
    // it for Text, the only type whose size the user chooses.
    const double size = std::round(leadingNumber(text));
    return int(std::clamp(size, double(std::numeric_limits<qint16>::min()),
                          double(std::numeric_limits<qint16>::max())));
}

} // namespace morvane
