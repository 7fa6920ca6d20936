#include "files/documentsearch.h"

#include "common/prompt.h"
#include "common/regularfile.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "files/linkedfiles.h"
#include "query/recordquery.h"
#include "records/tableview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace morvane {

namespace {

// The table's linked-file folder with its final "/", or empty when it is not
// there (or the table has no usable one).
QString existingLinkedFolder(const TableView& browser) {
    if (!browser.database())
        return {};
    const QString folder =
        linkedFileFolder(browser.database()->sidePath(), browser.table).valueOr({});
    if (folder.isEmpty() || !QDir(folder).exists())
        return {};
    return folder + u'/';
}

// Hides the grid while it is walked, so that it is not redrawn cell by cell.
class HiddenGrid {
public:
    explicit HiddenGrid(Grid& grid) : grid_(grid), visible_(grid.isVisible()) {
        grid_.setVisible(false);
    }
    ~HiddenGrid() { grid_.setVisible(visible_); }
    HiddenGrid(const HiddenGrid&) = delete;
    HiddenGrid& operator=(const HiddenGrid&) = delete;

private:
    Grid& grid_;
    bool visible_;
};

// How often a byte turns up in documents, roughly: 0 seldom, 5 everywhere.
int commonness(unsigned char b) {
    if (b == 0)
        return 5;
    if (b == ' ')
        return 4;
    if (b >= 'a' && b <= 'z')
        return 3;
    if (b == 0xff || b < 0x20)
        return 2;
    return b < 0x80 ? 1 : 0;
}

// The first place of the needle in the bytes. The scan runs memchr over the
// bytes for the needle's seldomest byte and compares the whole needle only
// where that byte stands, which reads most files at the speed of memchr.
const char* findBytes(const char* bytes, std::size_t length, const QByteArray& needle) {
    const std::size_t m = std::size_t(needle.size());
    if (m == 0 || length < m)
        return m == 0 ? bytes : nullptr;
    std::size_t k = 0;
    for (std::size_t i = 1; i < m; ++i)
        if (commonness(static_cast<unsigned char>(needle[qsizetype(i)])) <
            commonness(static_cast<unsigned char>(needle[qsizetype(k)])))
            k = i;
    const char* p = bytes + k;
    const char* last = bytes + (length - m) + k;
    while (p <= last) {
        p = static_cast<const char*>(
            std::memchr(p, needle[qsizetype(k)], std::size_t(last - p) + 1));
        if (!p)
            return nullptr;
        if (std::memcmp(p - k, needle.constData(), m) == 0)
            return p - k;
        ++p;
    }
    return nullptr;
}

} // namespace

QByteArray utf16leBytes(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

int fileContainsText(const QString& path, const QString& text) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return textsearch::NoFile;
    if (info.size() <= text.size())
        return textsearch::TooShort;
    // Only a regular file: a FIFO among the linked files would wait for a
    // writer for ever.
    const Result<int> opened = openRegularFile(path);
    if (!opened)
        return textsearch::CannotRead;
    const int fd = *opened;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return textsearch::CannotRead;
    }
    const QByteArray word = utf16leBytes(text);
    // Read into one buffer kept for the next file: fresh memory for every file
    // (a mapping, or a new allocation of that size) costs a page fault per
    // page, which is slower than the copy.
    thread_local std::vector<char> buffer;
    const qint64 size = file.size();
    buffer.resize(std::size_t(size));
    const qint64 got = file.read(buffer.data(), size);
    if (got < 0)
        return textsearch::CannotRead;
    const char* bytes = buffer.data();
    const std::size_t length = std::size_t(got);
    const char* at = findBytes(bytes, length, word);
    const int result = at ? int(at - bytes) + 1 : textsearch::NotFound;
    if (buffer.capacity() > (std::size_t(1) << 26)) // not kept for a huge file
        std::vector<char>().swap(buffer);
    return result;
}

int searchRecordDocuments(TableView& browser, const QString& word, std::vector<int>& marks) {
    Grid& grid = browser.grid;
    if (grid.rows() <= 1)
        return 0;
    const QString folder = existingLinkedFolder(browser);
    if (folder.isEmpty())
        return 0;
    // The folder is listed once; each record takes its own files from it.
    const QStringList documents = matchingFiles(folder, QStringLiteral("*.doc"));
    if (marks.size() < std::size_t(grid.rows()))
        marks.resize(std::size_t(grid.rows()), 0);
    HiddenGrid hidden(grid);
    int count = 0;
    for (int r = 1; r < grid.rows(); ++r) {
        if (query::conditionText(grid.textMatrix(r, browser.pressedCol)).isEmpty())
            continue;
        for (const QString& name : linkedFiles(documents, grid.textMatrix(r, 1))) {
            const QString path = folder + name;
            if (fileExistsLongerThan(path, 5) && fileContainsText(path, word) > 0) {
                marks[std::size_t(r)] = 1;
                ++count;
                break;
            }
        }
    }
    return count;
}

std::optional<int> searchDocuments(TableView& browser, const QString& typedWord, Prompt& prompt) {
    const QString word = query::conditionText(typedWord);
    if (word.isEmpty())
        return std::nullopt;
    Grid& grid = browser.grid;
    std::vector<int> marks(std::size_t(grid.rows()) + 1, 0);
    const int found = searchRecordDocuments(browser, word, marks);
    prompt.inform(
        titles::Notice,
        QStringLiteral("找到 %1 个记录的DOC文件中含有\"%2\"关键词。").arg(found).arg(word),
        Prompt::Icon::Information);
    if (found == 0 || found >= grid.rows() - 1)
        return found;
    HiddenGrid hidden(grid);
    std::vector<bool> keep(std::size_t(grid.rows()), true);
    for (int r = 1; r < grid.rows(); ++r)
        keep[std::size_t(r)] = marks[std::size_t(r)] > 0;
    grid.keepRows(keep);
    grid.numberRows(0);
    return found;
}

std::optional<int> checkFileFields(TableView& browser, Prompt& prompt) {
    Grid& grid = browser.grid;
    if (grid.rows() < 2)
        return std::nullopt;
    const QString folder = existingLinkedFolder(browser);
    if (folder.isEmpty())
        return std::nullopt;
    const QStringList listing = matchingFiles(folder, QStringLiteral("*.*"));
    int differing = 0;
    {
        HiddenGrid hidden(grid);
        for (int f = 0; f < browser.fields.size(); ++f) {
            if (query::conditionText(browser.fields[f].fileFlag).isEmpty())
                continue;
            const int col = f + 1;
            for (int r = 1; r < grid.rows(); ++r) {
                const QString cell = query::conditionText(grid.textMatrix(r, col));
                // The record's files of this field: identifier_field*.*
                const QString identifier = query::conditionText(grid.textMatrix(r, 1));
                const QString prefix = identifier + u'_' + browser.fields[f].name;
                qsizetype present = 0;
                for (const QString& name : linkedFiles(listing, identifier))
                    if (name.startsWith(prefix, Qt::CaseInsensitive))
                        ++present;
                // No files: the cell must be blank. Files: the cell must
                // claim their number, a blank cell included.
                const bool agrees =
                    present == 0 ? cell.isEmpty() : fileCountFromText(cell) == present;
                if (!agrees) {
                    // Shown from the document, as every record cell is.
                    const std::string text = fileCountText(present).toStdString();
                    browser.setStoredCell(r, f, CellValue::ofBytes(text));
                    ++differing;
                }
            }
        }
    }
    prompt.inform(titles::Notice,
                  QStringLiteral("共有 %1 个文件字段记录与文件不一致。").arg(differing),
                  Prompt::Icon::Information);
    return differing;
}

} // namespace morvane
