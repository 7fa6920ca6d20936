/*
 * Runs the commands that hand a browser's rows to SPSS or a spreadsheet program, and checks the
 * file written, the arguments passed and what the user is told. The fixture opens a browser on
 * three patient records and can put a small shell script in the program's place, which writes its
 * arguments to a file. Programs are started detached, so the tests poll for that file instead of
 * waiting for an exit. Workbooks are unzipped and read with regular expressions; the last test
 * covers the save dialog and the proposed file name.
 */
#include "common/gbk.h"
#include "engine/engine.h"
#include "exchange/exportcommands.h"
#include "exchange/exportgrid.h"
#include "files/externalprograms.h"
#include "records/browser.h"
#include "settings/settings.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <zip.h>

using namespace morvane;

namespace {

// Returns an empty array when the archive or the entry cannot be opened, so a workbook without
// shared strings simply gives none.
QByteArray zipEntry(const QString& archive, const char* name) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!z)
        return {};
    QByteArray data;
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            data.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    zip_close(z);
    return data;
}

QString unescapeXml(QString s) {
    // The ampersand entity is replaced last. Done first, an escaped ampersand followed by lt;
    // would become a new entity and be decoded twice.
    return s.replace(u"&lt;"_qs, u"<"_qs)
        .replace(u"&gt;"_qs, u">"_qs)
        .replace(u"&quot;"_qs, u"\""_qs)
        .replace(u"&amp;"_qs, u"&"_qs);
}

// The column's letters of a zero-based column index: A to Z, AA...
QString columnLetters(int index) {
    QString name;
    // Letters count from 1 with no zero, hence the - 1 before each division. Index 27 becomes 28:
    // 27 % 26 = 1 gives B, 27 / 26 = 1 gives A, so the name is AB.
    for (++index; index > 0; index = (index - 1) / 26)
        name.prepend(QChar(u'A' + (index - 1) % 26));
    return name;
}

// The texts of the first sheet by cell reference ("A1"), from inline or shared
// strings. A cell without a reference follows the one before it in its row, as
// readers take it.
QMap<QString, QString> sheetTexts(const QString& workbook) {
    QStringList shared;
    const QString strings = QString::fromUtf8(zipEntry(workbook, "xl/sharedStrings.xml"));
    // A shared string's place in this list is the index that cells refer to, so an entry the
    // pattern misses would shift those after it. It takes entries made of a single t element.
    static const QRegularExpression si(QStringLiteral("<si><t[^>]*>(.*?)</t></si>"));
    for (const auto& m : si.globalMatch(strings))
        shared << unescapeXml(m.captured(1));
    const QString sheet = QString::fromUtf8(zipEntry(workbook, "xl/worksheets/sheet1.xml"));
    static const QRegularExpression row(QStringLiteral("<row r=\"([0-9]+)\"[^>]*>(.*?)</row>"));
    // Group 2 holds the column letters, 3 the other attributes, 4 an inline text, 5 a value. A
    // cell with neither an is nor a v element does not match and gets no entry in the map.
    static const QRegularExpression cell(QStringLiteral(
        "<c( r=\"([A-Z]+)[0-9]+\")?([^>]*)>(?:<is><t[^>]*>(.*?)</t></is>|<v>([^<]*)</v>)</c>"));
    QMap<QString, QString> texts;
    // Shared and inline texts, and numbers by their values' texts.
    for (const auto& r : row.globalMatch(sheet)) {
        int column = -1;
        for (const auto& m : cell.globalMatch(r.captured(2))) {
            QString letters = m.captured(2);
            if (letters.isEmpty()) {
                letters = columnLetters(++column);
            } else {
                // Turns the letters back into a zero-based index, so a following cell without a
                // reference continues from here: AB gives 1, then 1 * 26 + 2 = 28, less 1 is 27.
                column = 0;
                for (const QChar ch : letters)
                    column = column * 26 + (ch.unicode() - u'A' + 1);
                --column;
            }
            // For a shared string the value is an index into the list above; otherwise a value is
            // taken as it stands, and only without one the inline text. The closing quotation mark
            // in the search keeps a type such as str from matching.
            texts[letters + r.captured(1)] = m.captured(3).contains(u"t=\"s\"")
                                                 ? shared.value(m.captured(5).toInt())
                                             : m.capturedLength(5) > 0 ? m.captured(5)
                                                                       : unescapeXml(m.captured(4));
        }
    }
    return texts;
}

class ExportCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        path = test::makeDatabase(dir.file(QStringLiteral("study.mdb")),
                                  {{QStringLiteral("病人"),
                                    {{QStringLiteral("ID"), Text, 10},
                                     {QStringLiteral("姓名"), Text, 20},
                                     {QStringLiteral("年龄"), Integer, 2},
                                     {QStringLiteral("备注"), Memo, 0},
                                     {QStringLiteral("诊断"), Text, 20}},
                                    {{QStringLiteral("P1"), QStringLiteral("张三"), qint64(40),
                                      QStringLiteral("a<b&c"), QStringLiteral("x")},
                                     {QStringLiteral("P2"), QStringLiteral("李四"), engine::Value(),
                                      engine::Value(), QStringLiteral("y")},
                                     {QStringLiteral("P3"), QStringLiteral("王五"), qint64(7),
                                      QStringLiteral("0012"), QStringLiteral("z")}}}});
        db = engine::Workspace().openDatabase(path);
        browser = std::make_unique<RecordBrowser>(db.get());
        ASSERT_TRUE(browser->openTable(db->tableDefPosition(QStringLiteral("病人")), prompt).ok());
        browser->showAllRecords();
    }

    // A program that writes its arguments, one a line, into a file.
    QString recorder(const QString& output) {
        // The script writes to a .part file and renames it, so waitForFile cannot see the file
        // before it is complete. The path goes into single quotes in the shell and must not hold
        // one itself.
        const QString script = dir.write(
            QStringLiteral("record.sh"),
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                .arg(output)
                .toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    static QString waitForFile(const QString& file) {
        // Checks every 20 ms for at most 10 seconds. On a time-out without a file the result is an
        // empty string, so the caller's comparison fails instead of hanging. A file left by an
        // earlier run would be returned at once.
        QDeadlineTimer deadline(10000);
        while (!QFileInfo::exists(file) && !deadline.hasExpired())
            QThread::msleep(20);
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    test::TempDir dir;
    QString path;
    std::unique_ptr<engine::Database> db;
    std::unique_ptr<RecordBrowser> browser;
    test::ScriptedPrompt prompt;
    DetachedLauncher launcher;
};

TEST_F(ExportCommandTest, SpssGetsTheTextFileAsItsOneArgument) {
    const QString args = dir.file(QStringLiteral("args.txt"));
    Settings settings;
    settings.spssProgram = recorder(args);
    // The space in the folder name shows whether the path arrives whole: split in two, it would
    // fill two lines of args.txt.
    const QString appDir = dir.file(QStringLiteral("app dir"));
    ASSERT_TRUE(QDir().mkpath(appDir));
    EXPECT_TRUE(runSpssCommand(*browser, settings, appDir, launcher, prompt));
    const QString file = appDir + QStringLiteral("/ForSpss.txt");
    EXPECT_EQ(waitForFile(args), file + u'\n');
    EXPECT_TRUE(gbk::decode(dir.read(QStringLiteral("app dir/ForSpss.txt")))
                    .startsWith(QStringLiteral("\"ID\",\"姓名\"")));
    EXPECT_TRUE(prompt.shown.isEmpty());

    // Set to hand over the labelled file, it writes and passes ForSpss.sav.
    QFile::remove(args);
    settings.spssLabelledFile = true;
    EXPECT_TRUE(runSpssCommand(*browser, settings, appDir, launcher, prompt));
    EXPECT_EQ(waitForFile(args), appDir + QStringLiteral("/ForSpss.sav\n"));
    EXPECT_TRUE(dir.read(QStringLiteral("app dir/ForSpss.sav")).startsWith("$FL2"));
    settings.spssLabelledFile = false;

    // A program that cannot start: the command line and the words, the file kept.
    settings.spssProgram = dir.file(QStringLiteral("no-spss"));
    EXPECT_FALSE(runSpssCommand(*browser, settings, appDir + u'/', launcher, prompt));
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(prompt.shown[0].title, titles::Notice);
    EXPECT_EQ(prompt.shown[0].text, settings.spssProgram + u' ' + file + u"\n  执行错误。"_qs);
    EXPECT_TRUE(QFileInfo::exists(file));

    // No record rows: nothing written, nothing started, nothing said.
    prompt.shown.clear();
    QFile::remove(file);
    browser->grid.setRows(1);
    EXPECT_FALSE(runSpssCommand(*browser, settings, appDir, launcher, prompt));
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(ExportCommandTest, SpreadsheetProgramOpensAWorkbookOfTheShownFieldsUnderTheirNames) {
    Grid& g = browser->grid;
    g.setColWidth(2, 0); // 姓名
    g.setColWidth(5, 0); // 诊断
    const QString args = dir.file(QStringLiteral("args.txt"));
    Settings settings;
    settings.spreadsheetProgram = recorder(args);
    const QString workbook = runSpreadsheetCommand(*browser, settings, launcher, prompt);
    ASSERT_FALSE(workbook.isEmpty());
    EXPECT_EQ(waitForFile(args), workbook + u'\n');
    EXPECT_TRUE(workbook.endsWith(QStringLiteral("/病人.xlsx")));
    // P2 has neither age nor memo, so B3 and C3 must be missing from the map. 0012 has to keep its
    // zeros, which it would lose as a number.
    const QMap<QString, QString> expected = {
        {u"A1"_qs, u"ID"_qs}, {u"B1"_qs, u"年龄"_qs},  {u"C1"_qs, u"备注"_qs}, {u"A2"_qs, u"P1"_qs},
        {u"B2"_qs, u"40"_qs}, {u"C2"_qs, u"a<b&c"_qs}, {u"A3"_qs, u"P2"_qs},   {u"A4"_qs, u"P3"_qs},
        {u"B4"_qs, u"7"_qs},  {u"C4"_qs, u"0012"_qs}};
    EXPECT_EQ(sheetTexts(workbook), expected);
    // Deletes the whole folder, which is right only while the command puts a workbook in a folder
    // used for nothing else.
    QDir(QFileInfo(workbook).path()).removeRecursively();

    // Nothing to send: no workbook, no program.
    for (int c = 1; c < g.cols(); ++c)
        g.setColWidth(c, 0);
    EXPECT_TRUE(runSpreadsheetCommand(*browser, settings, launcher, prompt).isEmpty());
    EXPECT_TRUE(prompt.shown.isEmpty());

    // A program that cannot start is told.
    g.setColWidth(1, 900);
    settings.spreadsheetProgram = dir.file(QStringLiteral("no-sheet"));
    EXPECT_TRUE(runSpreadsheetCommand(*browser, settings, launcher, prompt).isEmpty());
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(prompt.shown[0].title, titles::Notice);

    // None set: the desktop's opener (none on this path) gets it, and the
    // user is told where the workbook is.
    prompt.shown.clear();
    settings.spreadsheetProgram.clear();
    const QByteArray searched = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()));
    const QString written = runSpreadsheetCommand(*browser, settings, launcher, prompt);
    // PATH is put back before the assertions, since a failed ASSERT leaves the test at once and
    // later tests would run with the changed one.
    qputenv("PATH", searched);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(QFileInfo(written).isFile());
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_TRUE(prompt.shown[0].text.contains(written)) << prompt.shown[0].text.toStdString();
    QDir(QFileInfo(written).path()).removeRecursively();
}

TEST_F(ExportCommandTest, SaveDialogOffersTheTablesFileBesideTheDatabase) {
    test::ScriptedFileDialog dialog;
    dialog.choices = {QString()};
    EXPECT_FALSE(askExportFile(*browser, dialog, QStringLiteral(".htm")));
    ASSERT_EQ(dialog.shown.size(), 1);
    EXPECT_EQ(dialog.shown[0].title, QStringLiteral("导出数据文件名称"));
    EXPECT_EQ(dialog.shown[0].filter, QStringLiteral("Text File(*.htm)|*.htm|All Files(*.*)|*.*"));
    EXPECT_TRUE(dialog.shown[0].cancelError);
    // Built from the database's base name, an underscore and the table: study.mdb and 病人 give
    // study_病人.txt, in the database's folder.
    EXPECT_EQ(proposedExportName(*browser, QStringLiteral(".txt")),
              dir.file(QStringLiteral("study_病人.txt")));
}

} // namespace
