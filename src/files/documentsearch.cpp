#include "files/documentsearch.h"

#include "common/prompt.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "files/linkedfiles.h"
#include "query/recordquery.h"
#include "records/browser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace morvane {

namespace {

// The table's linked-file folder with its final "/", or empty when it is not
// there (or the table has no usable one).
QString existingLinkedFolder(const RecordBrowser& browser) {
    if (!browser.database())
        return {};
    const QString folder = linkedFileFolder(browser.database()->name(), browser.table);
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

} // namespace

int fileContainsText(const QString& path, const QString& text) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return textsearch::NoFile;
    if (info.size() <= text.size())
        return textsearch::TooShort;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return textsearch::CannotRead;
    QByteArray word;
    word.reserve(text.size() * 2);
    for (const QChar c : text) {
        word += char(c.unicode() & 0xff);
        word += char(c.unicode() >> 8);
    }
    // Mapped rather than copied: the file is read once, by the search itself.
    const qint64 size = file.size();
    const uchar* mapped = file.map(0, size);
    QByteArray read;
    const char* bytes = reinterpret_cast<const char*>(mapped);
    if (!mapped) {
        read = file.readAll();
        bytes = read.constData();
    }
    const std::size_t length = mapped ? std::size_t(size) : std::size_t(read.size());
    const void* at = memmem(bytes, length, word.constData(), std::size_t(word.size()));
    return at ? int(static_cast<const char*>(at) - bytes) + 1 : textsearch::NotFound;
}

int searchRecordDocuments(RecordBrowser& browser, const QString& word, std::vector<int>& marks) {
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

std::optional<int> searchDocuments(RecordBrowser& browser, const QString& typedWord,
                                   Prompt& prompt) {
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

std::optional<int> checkFileFields(RecordBrowser& browser, Prompt& prompt) {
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
                if (cell.isEmpty())
                    continue;
                // The record's files of this field: identifier_field*.*
                const QString identifier = query::conditionText(grid.textMatrix(r, 1));
                const QString prefix = identifier + u'_' + browser.fields[f].name;
                qsizetype present = 0;
                for (const QString& name : linkedFiles(listing, identifier))
                    if (name.startsWith(prefix, Qt::CaseInsensitive))
                        ++present;
                if (present == 0 || present != fileCountFromText(cell)) {
                    grid.setTextMatrix(r, col, fileCountText(present));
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
