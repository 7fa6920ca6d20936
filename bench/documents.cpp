// The document search over a table whose every record has one large DOC
// file, timed in one run against grep -c looking for the same bytes in the
// same files.

#include "documents.h"

#include "common/prompt.h"
#include "db/databasestate.h"
#include "db/fieldattributes.h"
#include "engine/engine.h"
#include "files/documentsearch.h"
#include "records/browser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <cstring>

using namespace morvane;

namespace {

// Part of the documents' folder name too: runDocumentBenchmark spells the ending "_docs" itself,
// so the two must change together.
const QString Table = QStringLiteral("docs");
// Searched for as UTF-16LE, two bytes for each of these characters. None of the bytes may be a
// line feed, as grep -f would take it for the end of one pattern and the start of the next.
const QString Word = QStringLiteral("心电图");

// Prints what it is told and answers no to every question, so that a run never waits for a person.
class CountingPrompt final : public Prompt {
public:
    void inform(const QString&, const QString& text, Icon) override {
        std::printf("message: %s\n", qPrintable(text));
    }
    bool ask(const QString&, const QString&, Icon) override { return false; }
};

// Makes the database and its files, unless they are there: every third record
// has the word near the end of its file.
void generate(const QString& path, int records, qint64 bytes) {
    if (QFileInfo::exists(path))
        return;
    auto db = engine::Workspace().createDatabase(path);
    db->createTable(Table, {{QStringLiteral("ID"), engine::Text, 16},
                            {QStringLiteral("文档"), engine::Text, 20}});
    writeFieldAttribute(path, Table, {QStringLiteral("文档"), engine::Text, 20, {}, FileFlag, {}});
    // For /tmp/morvane-docs-10000.mdb this is /tmp/morvane-docs-10000_docs/.
    const QString folder =
        QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() + u'_' + Table + u'/';
    QDir().mkpath(folder);
    QByteArray filler(bytes, '\0');
    // A fixed seed gives the same filler each time. It must not be zero, since the shifts and
    // exclusive ors below would then yield zero for ever.
    quint64 seed = 88172645463325252ULL;
    for (char& b : filler) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // Letters, digits and line ends: never the word's bytes.
        b = "abcdefghijklmnopqrstuvwxyz0123456789 \n"[seed % 38];
    }
    const QByteArray word = utf16leBytes(Word);
    // One transaction around all the rows spares a commit for each.
    db->beginTrans();
    for (int i = 0; i < records; ++i) {
        const QString id = QString::number(i + 1);
        db->insertRow(Table, {id, QStringLiteral("1 个文件")});
        QFile f(folder + id + QStringLiteral("_文档_0.doc"));
        f.open(QIODevice::WriteOnly);
        // Takes i = 0, 3, 6 and so on, which are the IDs 1, 4, 7: of 10000 records, 3334 have the
        // word.
        if (i % 3 == 0) {
            QByteArray content = filler;
            // Overwrites as many bytes as the word has, so the length stays the same: in a file of
            // 1 MiB the word starts at byte 1048476. The file must be longer than 100 bytes.
            content.replace(bytes - 100, word.size(), word);
            f.write(content);
        } else {
            f.write(filler);
        }
    }
    db->commitTrans();
}

} // namespace

int runDocumentBenchmark(int argc, char** argv) {
    int records = 10000;
    qint64 megabytes = 1;
    QString dir = QDir::tempPath();
    // Options come in pairs of name and value; an unknown name is skipped with its value, and a
    // lone last argument is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--records"))
            records = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--mb"))
            megabytes = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            dir = QString::fromLocal8Bit(argv[i + 1]);
    }
    const QString path = dir + QStringLiteral("/morvane-docs-%1.mdb").arg(records);
    QElapsedTimer t;
    t.start();
    generate(path, records, megabytes * 1024 * 1024);
    std::printf("database: %s, made or found in %.1f s\n", qPrintable(path),
                double(t.nsecsElapsed()) / 1e9);
    // Must name the folder that generate() made from the database's path and the table name.
    const QString folder = dir + QStringLiteral("/morvane-docs-%1_docs").arg(records);
    const QString pattern = dir + QStringLiteral("/morvane-docs-pattern");
    {
        // The inner block closes the file at its end, so that the whole pattern is written before
        // grep starts.
        QFile f(pattern);
        f.open(QIODevice::WriteOnly);
        f.write(utf16leBytes(Word));
    }
    auto grep = [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // In the C locale grep compares plain bytes; under a UTF-8 locale the UTF-16 bytes would
        // not be valid text.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
        QElapsedTimer g;
        g.start();
        // The pattern is passed in a file because raw UTF-16 bytes would not survive as a command
        // line argument. -F takes it literally and -a has the files read as text.
        p.start(QStringLiteral("grep"),
                {QStringLiteral("-r"), QStringLiteral("-c"), QStringLiteral("-a"),
                 QStringLiteral("-F"), QStringLiteral("-f"), pattern, folder});
        p.waitForFinished(-1);
        return double(g.nsecsElapsed()) / 1e9;
    };
    grep(); // both read the files from the cache

    DatabaseState state;
    state.initWorkspace();
    if (state.openDatabaseFile(path) != OpenResult::Opened)
        return 1;
    RecordBrowser browser(state.currentDatabase());
    CountingPrompt prompt;
    if (const Result<> opened =
            browser.openTable(state.currentDatabase()->tableDefPosition(Table), prompt);
        !opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return 1;
    }
    browser.showAllRecords();
    // Grid column 0 holds the row numbers and column 1 the ID, so 2 is the file field 文档.
    browser.pressedCol = 2;
    // Restarted here, so that opening the table and filling the grid stay out of the search time.
    t.restart();
    const auto found = searchDocuments(browser, Word, prompt);
    const double search = double(t.nsecsElapsed()) / 1e9;
    const double grepSeconds = grep();
    // A count of -1 means that the search gave no result, as distinct from 0 records found.
    std::printf("records: %d, files of %lld MiB; found %d\n", records, megabytes,
                found ? *found : -1);
    // A ratio below 1 means the document search was the faster: 0.5 s against 1 s prints 0.50.
    std::printf("document search: %.3f s; grep -r -c -F for the same bytes: %.3f s; "
                "ratio %.2f\n",
                search, grepSeconds, search / grepSeconds);
    return 0;
}
