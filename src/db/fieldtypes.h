#pragma once

#include "engine/value.h"

#include <QString>
#include <QStringList>

namespace morvane {

// One field of a table with the attributes the program keeps beside the
// database (description, dictionary table, file flag).
struct FieldInfo {
    QString Fdname;
    int fdType = engine::Text;
    int fdLen = 0;
    QString fdTitle;
    QString isFile; // "文件" for a file field; any non-empty value counts as one
    QString dict;

    bool isFileField() const { return !isFile.isEmpty(); }
};

inline const QString FileFlag = QStringLiteral("文件");

// Engine code of a type name, ignoring letter case; any other name is Text (10).
int FieldTypeCode(QStringView name);
// Display name of an engine code; any other code is "Text".
QString FieldTypeName(int code);
// The names the field dialog offers, in its order ("Time" is understood but not offered).
QStringList OfferedFieldTypeNames();
// The size the field dialog offers for a type, and whether the user may change it.
int DefaultFieldSize(int code);
bool FieldSizeEditable(int code);
// The size that the field dialog reads from its size box: the text's leading
// number, rounded, held within 16 bits (0 when the text has no number).
int FieldSizeFromText(QStringView text);

} // namespace morvane
