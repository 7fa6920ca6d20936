/*
 * Keeps the viewer's list of linked files in step with the folder on disk, and decides how a file
 * or a double-clicked cell is opened. The list is read with the current patterns, and adding,
 * deleting and renaming go to the disk first and then read the folder again, so indexes taken
 * before such a change may name other entries. The free functions hold no state: they start
 * programs through the launcher, report failures through the prompt, and return a value only when
 * the window itself has something to show.
 */
#include "files/viewer.h"

#include "common/prompt.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "files/externalprograms.h"
#include "files/linkedfiles.h"
#include "records/tableview.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace morvane {

namespace {

QString inFolder(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Expects the extension with its dot and already in lower case, as viewFile passes it.
bool isPictureToShow(const QString& ext) {
    return ext == u".jpg" || ext == u".jpeg";
}

// A name that stays in its folder: no separator, not "." or "..", no "..".
bool staysInFolder(const QString& name) {
    // The test for ".." covers the whole name, so "a..b.jpg" is refused as well as "../b.jpg".
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(QStringLiteral("..")) && name != u".";
}

} // namespace

QString allLinkedFilesPattern() {
    return QStringLiteral("*.jpg;*.jpeg;*.doc;*.txt;*.dmx;*.yh;*.y12;*.y03;*.y01;*.hltpsg");
}

QString LinkedFileList::defaultPattern() {
    return QStringLiteral("*.JPG;*.JPEG;*.DOC;*.SERIES;*.TXT");
}

bool LinkedFileList::setFolder(const QString& folder) {
    folder_ = folder;
    bool found = false;
    entries_ = matchingFiles(folder_, listPattern_, &found);
    return found;
}

// Setting both patterns also ends a listing of all files that toggleAll had switched on.
void LinkedFileList::setFilePattern(const QString& patterns) {
    filePattern_ = patterns;
    listPattern_ = patterns;
    refresh();
}

void LinkedFileList::refresh() {
    entries_ = matchingFiles(folder_, listPattern_);
}

// The empty result is what deleteFile and renameFile test for before they touch the disk.
QString LinkedFileList::path(int index) const {
    if (index < 0 || index >= entries_.size())
        return {};
    return inFolder(folder_, entries_[index]);
}

QStringList LinkedFileList::unlinkableFiles() const {
    if (databasePath.isEmpty())
        return {};
    return {databasePath, attributeFilePath(databasePath)};
}

LinkedFileList::Change LinkedFileList::addFile(const QString& source, QString* target) {
    const QFileInfo chosen(source);
    for (const QString& own : unlinkableFiles())
        if (chosen == QFileInfo(own)) // links resolved
            return Change::DatabaseFile;
    const QString ext = splitFilePath(source).extension;
    const QString stem = recordId.trimmed() + u'_' + fieldName + u'_';
    // The digit stands for any number: the numbers tried below add only digits, so one test before
    // the loop covers every name it can make. The extension is tested along with the identifier
    // and field name.
    if (!staysInFolder(stem + u'0' + ext))
        return Change::Refused;
    // Names already taken, ignoring case: a file that differs only in case
    // would be the same entry of the list.
    const QStringList taken = QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // The listing holds files only, so the second test is needed for a folder that already has the
    // name.
    auto isTaken = [&](const QString& name) {
        return taken.contains(name, Qt::CaseInsensitive) ||
               QFileInfo::exists(inFolder(folder_, name));
    };
    // The entry count is only a starting point. With three entries, identifier "A1" and field
    // "photo" the first try for a .jpg is "A1_photo_3.jpg"; if that is taken, "A1_photo_4.jpg"
    // follows.
    qsizetype number = entries_.size();
    QString name = stem + QString::number(number) + ext;
    while (isTaken(name))
        name = stem + QString::number(++number) + ext;
    // QFile::copy never replaces an existing file.
    const bool copied = QFile::copy(source, inFolder(folder_, name));
    // Read again even after a failed copy, so that the list shows what the folder holds now.
    refresh();
    if (!copied)
        return Change::Failed;
    if (target)
        *target = name;
    return Change::Done;
}

LinkedFileList::Change LinkedFileList::deleteFile(int index) {
    const QString p = path(index);
    if (p.isEmpty())
        return Change::Failed;
    const bool removed = QFile::remove(p);
    refresh();
    return removed ? Change::Done : Change::Failed;
}

LinkedFileList::Change LinkedFileList::renameFile(int index, const QString& newName) {
    const QString p = path(index);
    if (p.isEmpty())
        return Change::Failed;
    const QString name = newName.trimmed();
    if (!staysInFolder(name))
        return Change::Refused;
    // On a file system that ignores case, changing "a.jpg" to "A.jpg" finds the target existing,
    // but as the same file. The second half of the test lets such a rename through.
    const QString target = inFolder(folder_, name);
    // Renaming never replaces another file.
    if (QFileInfo::exists(target) && QFileInfo(target) != QFileInfo(p))
        return Change::Failed;
    const bool renamed = QFile::rename(p, target);
    refresh();
    return renamed ? Change::Done : Change::Failed;
}

// The mode is read from the pattern's own text, not from a flag: a start of "*." means all files
// are listed. "A1_photo*.jpg" therefore switches to all files, and the next call brings the
// record's pattern back.
void LinkedFileList::toggleAll() {
    listPattern_ =
        listPattern_.startsWith(QStringLiteral("*.")) ? filePattern_ : allLinkedFilesPattern();
    refresh();
}

QString LinkedFileList::countText() const {
    return fileCountText(entries_.size());
}

std::optional<QString> viewFile(const QString& path, const Settings& settings,
                                ProgramLauncher& launcher, Prompt& prompt) {
    // Lower case makes ".JPG" and ".jpg" take the same branch.
    const QString ext = databaseSidePath(path, 2).toLower();
    if (isPictureToShow(ext))
        return path;
    if (ext == u".doc") {
        if (openWordDocument(path, settings, launcher) != WordDocumentResult::Opened)
            prompt.inform(titles::Notice, QStringLiteral("打开DOC文件错误。"));
    } else if (ext == u".txt") {
        if (!launcher.start(textEditorProgram(settings), {path}))
            prompt.inform(titles::Warning, QStringLiteral("记事本程序不存在 或 文本文件不存在。"));
    } else {
        openLinkedFile(path, settings, launcher, prompt);
    }
    // Reached whether the other program started or not; a failed start in the two branches above
    // has already been reported.
    return std::nullopt;
}

void processPicture(const QString& currentPicture, const Settings& settings,
                    ProgramLauncher& launcher, Prompt& prompt) {
    const QString ext = databaseSidePath(currentPicture, 2).toLower();
    static const QStringList kinds = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                      QStringLiteral(".bmp"), QStringLiteral(".gif"),
                                      QStringLiteral(".tif"), QStringLiteral(".pcx")};
    if (!kinds.contains(ext))
        return;
    // A picture that is gone or has no more than 10 bytes is left out, and the program still
    // starts, without a file.
    QStringList arguments;
    if (!currentPicture.isEmpty() && fileExistsLongerThan(currentPicture, 10))
        arguments << currentPicture;
    if (!launcher.start(settings.pictureExeFile, arguments))
        prompt.inform(titles::Info,
                      settings.pictureExeFile + QStringLiteral("图象处理程序不存在！"));
}

// Each candidate is checked on disk, so a remembered folder that was since removed falls through
// to the next one.
QString linkSourceFolder(const QString& lastFolder) {
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QString viewerCaption(const QString& name) {
    return QStringLiteral("图象显示 - ") + name;
}

// The limit is tested before doubling: 8 becomes 16, and 16 stays. A fitted factor of 3 goes to 6
// and 12 and stops there.
double zoomedIn(double factor) {
    return factor <= 8 ? factor * 2 : factor;
}

// Tested before halving: 0.125 becomes 0.0625, which then stays, as does a factor of 0.1.
double zoomedOut(double factor) {
    return factor >= 0.125 ? factor / 2 : factor;
}

std::optional<double> fitZoom(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight) {
    // Rules out division by zero below, for a missing picture and for an area without size.
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return std::nullopt;
    // The casts keep the fraction. An 800 by 600 area and a 1600 by 900 picture give 0.5 and about
    // 0.67, so 0.5 is used and the whole picture fits. A small picture gets a factor above 1.
    const double w = double(areaWidth) / pictureWidth;
    const double h = double(areaHeight) / pictureHeight;
    return w < h ? w : h;
}

std::optional<ViewerRequest> gridDoubleClick(const TableView& view, const Settings& settings,
                                             ProgramLauncher& launcher, Prompt& prompt) {
    const Grid& grid = view.grid;
    const int row = view.pressedRow;
    // Grid column 1 shows field 0, so a press in column 0 gives -1 and is turned away below, like
    // a press on the heading row.
    const int field = view.pressedCol - 1;
    if (row < 1 || row >= grid.rows() || field < 0 || field >= view.fields.size() || !view.records)
        return std::nullopt;
    if (!view.fields[field].isFileField()) {
        const QString name = grid.textMatrix(row, view.pressedCol).trimmed();
        if (name.isEmpty() || !view.database())
            return std::nullopt;
        const QString path =
            resolveExistingFile(name, splitFilePath(view.database()->name()).folder, 1);
        if (path.isEmpty())
            return std::nullopt;
        if (prompt.ask(titles::Warning, path + QStringLiteral("已经存在，是否要打开之？")))
            openLinkedFile(path, settings, launcher, prompt);
        // A cell that is not a file field is dealt with here completely, so the window gets no
        // request whichever answer was given.
        return std::nullopt;
    }
    // The identifier is read from grid column 1, whichever column was pressed.
    const QString id = grid.textMatrix(row, 1).trimmed();
    const QString cell = grid.textMatrix(row, view.pressedCol).trimmed();
    const int count = fileCountFromText(cell);
    if (cell.isEmpty() || count < 1 || count > 99 || view.linkedFolder.isEmpty())
        return std::nullopt;
    // For identifier "A1" and field "photo" the pattern is "A1_photo*.*", which fits the names
    // addFile makes.
    return ViewerRequest{id, id + u'_' + view.fields[field].name + QStringLiteral("*.*"),
                         view.linkedFolder};
}

} // namespace morvane
