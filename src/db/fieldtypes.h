#pragma once

#include "engine/value.h"

#include <QString>
#include <QStringList>

namespace morvane {

// One field of a table with the attributes the program keeps beside the
// database (description, dictionary table, file flag).
struct FieldInfo {
    QString name;            // was Fdname
    int type = engine::Text; // was fdType
    int size = 0;            // was fdLen
    QString description;     // was fdTitle
    QString fileFlag;   // "文件" for a file field; any non-empty value counts as one (was isFile)
    QString dictionary; // was dict

    bool isFileField() const { return !fileFlag.isEmpty(); }
};

inline const QString FileFlag = QStringLiteral("文件");

// Engine code of a type name, ignoring letter case; any other name is Text (10).
// Was FieldTypeCode.
int fieldTypeCode(QStringView name);
// Display name of an engine code; any other code is "Text".
// Was FieldTypeName.
QString fieldTypeName(int code);
// The names the field dialog offers, in its order ("Time" is understood but not offered).
QStringList offeredFieldTypeNames();
// The size the field dialog offers for a type, and whether the user may change it.
int defaultFieldSize(int code);
bool fieldSizeEditable(int code);
// The size that the field dialog reads from its size box: the text's leading
// number, rounded, held within 16 bits (0 when the text has no number).
int fieldSizeFromText(QStringView text);

} // namespace morvane
