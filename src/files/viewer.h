#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace morvane {

class Prompt;
class ProgramLauncher;
class TableView;
struct Settings;

// The patterns of every linked file of the ten kinds in a folder, of every
// record and field: what "全部" lists.
QString allLinkedFilesPattern();

// The file list of the picture and file viewer and what its commands do to
// the linked-file folder; the window only shows it.
class LinkedFileList {
public:
    // The record's pattern when nothing else was set.
    static QString defaultPattern();

    // The identifier of the record whose files are listed (was RecordID) and
    // the file field's name, which added files are named by.
    QString recordId;
    QString fieldName;
    // The open database: neither it nor its attribute file is ever linked.
    QString databasePath;

    // Points the list at a folder; false when the folder does not exist (the
    // list is then empty).
    bool setFolder(const QString& folder);
    const QString& folder() const { return folder_; }

    // The record's patterns ("A1_photo*.jpg;..."): also the list's current
    // patterns. Was FilePattern.
    void setFilePattern(const QString& patterns);
    const QString& filePattern() const { return filePattern_; }
    // The patterns the list shows now: the record's, or all linked files.
    const QString& listPattern() const { return listPattern_; }

    // Reads the folder again.
    void refresh();
    const QStringList& entries() const { return entries_; }
    // The full path of an entry, or empty for an index outside the list.
    QString path(int index) const;

    // What adding, deleting and renaming gave.
    enum class Change {
        Done,
        Failed,  // the file system refused; the list shows what is on disk
        Refused, // the name would leave the folder: nothing was done
        // The file is the open database or its attribute file: nothing was done.
        DatabaseFile,
    };

    // Copies a file into the folder as recordId + "_" + fieldName + "_" + the
    // number of entries + its extension; when a file of that name is there
    // already (ignoring case), the next free number. Never overwrites; never
    // copies the open database or its attribute file. The target's name on
    // success goes to *target.
    Change addFile(const QString& source, QString* target = nullptr);
    // The files the add dialog must not offer: the open database and its
    // attribute file.
    QStringList unlinkableFiles() const;
    // Deletes the entry's file without asking.
    Change deleteFile(int index);
    // Gives the entry's file a new name (trimmed) in the same folder. A name
    // with a path separator or "..", or an empty one, is refused; an existing
    // file is never replaced.
    Change renameFile(int index, const QString& newName);
    // "全部": from the record's files to every linked file in the folder and
    // back.
    void toggleAll();

    // The file-count text the list leaves when the viewer closes.
    QString countText() const;

private:
    QString folder_;
    QString filePattern_ = defaultPattern();
    QString listPattern_ = defaultPattern();
    QStringList entries_;
};

// What viewing an entry of the list asks of the window: a picture to show in
// its picture area, or nothing (another program was started or the user told).
// Pictures (.jpg, .jpeg) are the window's; documents go to the word
// processor, text files to the text editor and the rest to openLinkedFile.
std::optional<QString> viewFile(const QString& path, const Settings& settings,
                                ProgramLauncher& launcher, Prompt& prompt);

// "处理": the picture program with the current picture, when it is a picture
// file of more than 10 bytes, or alone. Tells the user when it cannot start.
void processPicture(const QString& currentPicture, const Settings& settings,
                    ProgramLauncher& launcher, Prompt& prompt);

// The folder the add dialog opens in: the folder a file to link was last
// taken from when it is still there, else the user's pictures folder, else the
// home folder.
QString linkSourceFolder(const QString& lastFolder);

// The viewer's caption: "图象显示 - " and a short name (a record's files, or the
// file shown), never a whole path.
QString viewerCaption(const QString& name);

// The zoom commands of the picture area.
double zoomedIn(double factor);  // doubled up to 16
double zoomedOut(double factor); // halved down to 0.0625
// The factor that fits a picture into an area (the smaller ratio; the height's
// when they are equal); nothing when no picture is loaded.
std::optional<double> fitZoom(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight);

// What a double-click on a cell of the record browser's grid asks for.
struct ViewerRequest {
    QString recordId;
    QString filePattern; // identifier + "_" + field + "*.*"
    QString folder;      // the table's linked-file folder
};

// The double-click on the browser's grid at its pressed cell. On a file field
// with a count of 1 to 99 it asks for the viewer on the record's files. On any
// other field, a cell naming an existing file beside the database (or by its
// full path) is offered for opening (question "...已经存在，是否要打开之？") and
// opened with openLinkedFile on Yes.
std::optional<ViewerRequest> gridDoubleClick(const TableView& browser, const Settings& settings,
                                             ProgramLauncher& launcher, Prompt& prompt);

} // namespace morvane
