#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

namespace morvane {

namespace engine {
class Database;
}

// Where an export may write, and how it replaces what is there. Every export
// (text, HTML, workbook, labelled files, databases) goes through both: the
// check before anything is made, the replacement for the writing itself.

// What an export must never write over.
struct GuardedFiles {
    QString database;   // the open database; its attribute file is guarded with it
    QStringList tables; // its tables, whose linked-file folders are guarded
    QString source;     // a further file the export reads, when it is another one
};

// The open database, its attribute file and its tables' linked-file folders.
GuardedFiles guardedFilesOf(engine::Database& database);

// Empty when an export may write target; otherwise the message for the user,
// naming target and why: the open database or its attribute file (links and
// second names of the same file included), a linked-file folder or a file in
// one, the source, a directory, a device, a FIFO or other special file, a
// read-only file, a folder that is missing or cannot be written. With
// withAttributeFile the target's own attribute file (a database export
// writes one) is held to the same rules.
QString exportDestinationRefusal(const QString& target, const GuardedFiles& guarded = {},
                                 bool withAttributeFile = false);

// A file written beside its destination under a temporary name and renamed
// over it only by commit(), after everything was written and reached the
// disk: a failure, a cancel or a kill at any moment leaves the old file
// byte for byte (a kill may leave the temporary file behind, never a broken
// file under the destination's name). The new file takes the old one's
// permissions. A destination that is a link to a file replaces that file.
//
//     AtomicFile out(path);
//     if (auto opened = out.open(); !opened) ...  // runs the destination check
//     out.write(data, size);         // or let a library write to
//                                    // out.temporaryPath() after closeHandle()
//     if (auto done = out.commit(); !done) ...    // nothing replaced on any failure
//
// With Creation::PathOnly nothing is made at the temporary path (it lies in a
// new folder of its own beside the destination, with the destination's file
// name), for writers that refuse to create over an existing file; what they
// leave beside it in that folder is removed.
class AtomicFile {
public:
    enum class Creation { File, PathOnly };

    explicit AtomicFile(const QString& destination, Creation creation = Creation::File);
    ~AtomicFile(); // removes what was written unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Checks the destination (exportDestinationRefusal without guarded files)
    // and makes the temporary file, open for writing; the message when
    // either fails.
    Result<> open();
    QString destination() const { return destination_; }
    QString temporaryPath() const { return temporaryPath_; }

    // Writes all of it. After the first failure (a full disk) nothing more is
    // written and every call returns false; commit() then tells why.
    bool write(const char* data, size_t size);
    bool failed() const { return errno_ != 0; }
    qint64 written() const { return written_; }
    // The descriptor of the temporary file, -1 once closed.
    int handle() const { return fd_; }
    // For writers that open the temporary path themselves.
    void closeHandle();

    // Syncs the temporary file and renames it over the destination; the
    // message, with the destination untouched, when a write failed or this
    // fails.
    Result<> commit();
    // Removes what was written; the destination stays as it was.
    void cancel();

private:
    Result<> failure(int err) const;

    QString destination_;
    QString resolved_; // the file renamed over: the destination, links followed
    QString temporaryPath_;
    QString temporaryFolder_; // PathOnly: the folder made for the path
    Creation creation_;
    int fd_ = -1;
    int errno_ = 0;
    qint64 written_ = 0;
    bool done_ = false;
};

// The reason of a system error number, in the user's words.
QString systemErrorText(int err);

// The message of every export that cannot write: "不能写入文件 PATH：WHY".
QString cannotWriteFile(const QString& path, const QString& why);

} // namespace morvane
