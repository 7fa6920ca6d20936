#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace morvane {

// A record's linked files follow its key: a new key renames them, a deleted
// record takes them aside, so that a record that later gets the old key does
// not find them as its own.

// The folder inside a table's linked-file folder that a deleted record's
// files are moved into, so that a mistaken delete can be undone by hand. It is
// a folder, so no listing of linked files ever counts what it holds.
QString deletedFilesFolder(const QString& linkedFolder);

// The names (without folder) of a record's linked files: those that begin
// with the identifier, "_" and the name of one of the file fields, ignoring
// case, as the viewer and the file check count them. None for an empty
// identifier or folder.
QStringList recordFiles(const QString& folder, const QString& identifier,
                        const QStringList& fileFields);
// The same from a listing matchingFiles made once, for many records.
QStringList recordFiles(const QStringList& listing, const QString& identifier,
                        const QStringList& fileFields);

// File moves done for one record command, which can be undone when the
// record itself cannot be changed. Each call does all of its moves or, after
// a failure, none (the ones done are undone) and returns the message for the
// user; an empty text on success.
class RecordFileMoves {
public:
    // The record's files named for a new identifier: renamed, or copied when
    // other records keep the old identifier and share the files. Refused
    // before anything moves when a new name is taken (ignoring case) or the new
    // identifier is empty.
    QString rekey(const QString& folder, const QString& oldId, const QString& newId,
                  const QStringList& fileFields, bool copy);
    // The record's files moved into deletedFilesFolder; a name already there
    // gets a number, "(1)", "(2)"..., before its extension, never replacing a
    // file.
    QString setAside(const QString& folder, const QString& identifier,
                     const QStringList& fileFields);
    // The record's files set aside by its delete moved back from
    // deletedFilesFolder (the numbered ones, "(1)", are other deletes' and
    // stay). Refused before anything moves when a name is taken in folder.
    QString bringBack(const QString& folder, const QString& identifier,
                      const QStringList& fileFields);
    // Puts every moved file back, last first, and forgets them. Returns the
    // names that could not be put back.
    QStringList undo();

    qsizetype count() const { return done_.size(); }

private:
    struct Move {
        QString from, to;
        bool copied = false;
    };
    QList<Move> done_;
};

} // namespace morvane
