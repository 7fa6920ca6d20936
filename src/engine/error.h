#pragma once

#include <QString>
#include <stdexcept>

namespace morvane::engine {

// Every failure of the engine reaches its caller as this exception, as engine
// errors did for the program's Windows callers: each caller decides whether it
// traps, ignores or reports it.
class Error : public std::runtime_error {
public:
    enum Kind {
        NotADatabase,    // the file is no database the engine can open
        CannotCreate,    // the file cannot be made
        ReadOnly,        // the database cannot be changed
        NoSuchTable,     // no table definition of that name or position
        NoSuchField,     // no field of that name
        DuplicateName,   // a table, field or index of that name exists
        InvalidName,     // a name that could escape its quoting or a path
        TypeMismatch,    // a value that the field's type cannot take
        ValueTooLong,    // a text longer than its field
        Overflow,        // a number outside the field's range
        DuplicateKey,    // a second record with the same key
        NoCurrentRecord, // moving past either end of a record set
        InUse,           // another program holds the database; nothing was changed
        DiskFull,        // the disk is full; nothing was changed
        Damaged,         // the file or a table in it cannot be read
        Io,              // anything else the store reports
    };

    Error(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }

private:
    Kind kind_;
    QString message_;
};

} // namespace morvane::engine
