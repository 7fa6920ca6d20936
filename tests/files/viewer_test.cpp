/*
 * Follows a file from a double-clicked grid cell to the program that opens it. A double click
 * either yields a request for the viewer, holding a record's folder and pattern, or offers to open
 * the file named in the cell. The viewer's list adds, renames and deletes files in a temporary
 * folder, and a file is opened by its extension with a program from the settings. Launches go to a
 * recording launcher and questions to a scripted prompt, so no program starts and the tests
 * compare what was launched and shown.
 */
#include "db/databasestate.h"
#include "db/fieldattributes.h"
#include "files/externalprograms.h"
#include "files/linkedfiles.h"
#include "files/viewer.h"
#include "records/browser.h"
#include "settings/settings.h"
#include "support/qtprint.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Records what would have been started; programs named "missing" fail.
class RecordingLauncher final : public ProgramLauncher {
public:
    // One entry for each successful start, in order: the program first, then its arguments.
    QList<QStringList> started;
    bool start(const QString& program, const QStringList& arguments) override {
        // Refused starts return before the recording below, so a failed launch leaves no entry in
        // the list.
        if (program.isEmpty() || program == u"missing")
            return false;
        started << (QStringList{program} + arguments);
        return true;
    }
};

// The PSG program is left empty, which makes the launcher refuse .hltpsg files. The word processor
// and text editor are not set here, and the tests then expect xdg-open for .doc and .txt.
Settings programs() {
    Settings s;
    s.damicsExeFile = QStringLiteral("/opt/damics/view");
    s.psgExeFile = QString();
    s.yhhExeFile = QStringLiteral("/opt/yh/view");
    s.pictureExeFile = QStringLiteral("/opt/pictures/edit");
    return s;
}

TEST(ExternalProgramsTest, ChoosesTheProgramByExtension) {
    test::TempDir dir;
    const QString doc = dir.write(QStringLiteral("a.DOC"), "document");
    // One byte is too short to pass as a Word document, while the eight bytes of a.DOC are enough.
    const QString tiny = dir.write(QStringLiteral("tiny.doc"), "x");
    const struct {
        QString file;
        // A Word document gives NotStarted even when its program was launched, so the started list
        // is what tells doc from tiny.
        OpenFileResult result;
        QStringList started; // program and argument, or nothing
        const char* message;
    } cases[] = {
        {QStringLiteral("/data/a b.DMX"),
         OpenFileResult::Started,
         {"/opt/damics/view", "/data/a b.DMX"},
         ""},
        {QStringLiteral("/data/x.y12"),
         OpenFileResult::Started,
         {"/opt/yh/view", "/data/x.y12"},
         ""},
        {QStringLiteral("/data/x.tga"),
         OpenFileResult::Started,
         {"/opt/pictures/edit", "/data/x.tga"},
         ""},
        {QStringLiteral("/data/x.txt"), OpenFileResult::Started, {"xdg-open", "/data/x.txt"}, ""},
        {doc, OpenFileResult::NotStarted, {"xdg-open", doc}, ""},
        {tiny, OpenFileResult::NotStarted, {}, "打开DOC文件错误。"},
        {QStringLiteral("/data/x.hltpsg"), OpenFileResult::Failed, {}, "/data/x.hltpsg打开失败！"},
        {QStringLiteral("/data/x.y01"),
         OpenFileResult::NotStarted,
         {},
         "/data/x.y01没有定义程序！"},
        {QStringLiteral("/data/noext"),
         OpenFileResult::NotStarted,
         {},
         "/data/noext没有定义程序！"},
        {QStringLiteral("/data/x;rm -rf ~.dmx"),
         OpenFileResult::Started,
         {"/opt/damics/view", "/data/x;rm -rf ~.dmx"},
         ""},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that entry 0 and the joined texts belong to this file alone.
        RecordingLauncher launcher;
        test::ScriptedPrompt prompt;
        EXPECT_EQ(openLinkedFile(c.file, programs(), launcher, prompt), c.result)
            << c.file.toStdString();
        // With nothing started, value(0) gives an empty list, which equals the {} of such cases. A
        // path with blanks or a semicolon must arrive whole as one argument.
        EXPECT_EQ(launcher.started.value(0), c.started) << c.file.toStdString();
        EXPECT_EQ(prompt.texts().join(QString()), QString::fromUtf8(c.message));
        for (const auto& s : prompt.shown)
            EXPECT_EQ(s.title, QStringLiteral("提示用户"));
    }
    // The settings' word processor and text editor replace the desktop's opener.
    Settings s = programs();
    s.wordProcessor = QStringLiteral("lowriter");
    s.textEditor = QStringLiteral("missing");
    RecordingLauncher launcher;
    test::ScriptedPrompt prompt;
    EXPECT_EQ(openWordDocument(doc, s, launcher), WordDocumentResult::Opened);
    EXPECT_EQ(launcher.started.value(0), QStringList({"lowriter", doc}));
    // The short file is turned down before the word processor is tried.
    EXPECT_EQ(openWordDocument(tiny, s, launcher), WordDocumentResult::Missing);
    EXPECT_EQ(openLinkedFile(QStringLiteral("/d/r.txt"), s, launcher, prompt),
              OpenFileResult::Failed);
}

TEST(ExternalProgramsTest, ResolvesNamesTypedInCells) {
    test::TempDir dir;
    dir.write(QStringLiteral("report.txt"), "text");
    dir.write(QStringLiteral("empty.txt"), "");
    // The dot in the name matters: without it the lookup could fail for want of an extension
    // instead of for being a directory.
    QDir(dir.path()).mkdir(QStringLiteral("folder.d"));
    const QString folder = dir.path() + u'/';
    const QString report = folder + QStringLiteral("report.txt");
    EXPECT_EQ(resolveExistingFile(QStringLiteral("report.txt"), folder, 1), report);
    EXPECT_EQ(resolveExistingFile(QStringLiteral("report.txt"), dir.path(), 1), report);
    // A full path is used as it stands, and the folder given with it plays no part.
    EXPECT_EQ(resolveExistingFile(report, QStringLiteral("/elsewhere"), 1), report);
    EXPECT_EQ(resolveExistingFile(QStringLiteral("report"), folder, 1), QString());
    EXPECT_EQ(resolveExistingFile(QStringLiteral("empty.txt"), folder, 1), QString());
    EXPECT_EQ(resolveExistingFile(QStringLiteral("folder.d"), folder, 0), QString());
    // A wildcard is not expanded, although report.txt would fit it.
    EXPECT_EQ(resolveExistingFile(QStringLiteral("*.txt"), folder, 1), QString());
    // A drive path is not cut down to its last part, although report.txt does exist in the folder.
    EXPECT_EQ(resolveExistingFile(QStringLiteral("D:\\x\\report.txt"), folder, 1), QString());
}

// Gives each test a list set to record 12 and field ECG over an empty folder, plus a picture to
// add that lies outside that folder.
class ViewerListTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.path() + QStringLiteral("/study_p/");
        // Must come before setFolder(), which returns false for a folder that does not exist.
        QDir().mkpath(folder);
        list.recordId = QStringLiteral("12");
        list.fieldName = QStringLiteral("ECG");
        ASSERT_TRUE(list.setFolder(folder));
        list.setFilePattern(recordFilePattern(QStringLiteral("12"), QStringLiteral("ECG")));
        source = dir.write(QStringLiteral("Img.JPG"), "new picture");
    }
    // Gives empty bytes for a file that cannot be opened, so comparing with non-empty text also
    // proves that the file exists.
    QByteArray read(const QString& name) const {
        QFile f(folder + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Writes behind the list's back: the entries show the file after refresh() or a new pattern.
    void put(const QString& name, const QByteArray& bytes) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    test::TempDir dir;
    QString folder;
    QString source;
    LinkedFileList list;
};

TEST_F(ViewerListTest, AddNumbersFilesAndNeverOverwrites) {
    put(QStringLiteral("12_ECG_0.jpg"), "zero");
    put(QStringLiteral("12_ECG_1.doc"), "one");
    put(QStringLiteral("13_ECG_0.jpg"), "another record");
    list.refresh();
    EXPECT_EQ(list.entries(), QStringList({"12_ECG_0.jpg", "12_ECG_1.doc"}));
    QString added;
    // Two entries are listed, so the new file gets number 2; the file of record 13 does not count.
    // The extension keeps the source's capitals.
    EXPECT_EQ(list.addFile(source, &added), LinkedFileList::Change::Done);
    EXPECT_EQ(added, QStringLiteral("12_ECG_2.JPG"));
    EXPECT_EQ(list.entries().size(), 3);
    EXPECT_EQ(list.countText(), QStringLiteral("3 个文件"));

    // After a delete the count points at a number still in use: the next
    // free one is taken, and nothing is destroyed.
    ASSERT_EQ(list.deleteFile(0), LinkedFileList::Change::Done);
    EXPECT_EQ(list.entries(), QStringList({"12_ECG_1.doc", "12_ECG_2.JPG"}));
    // Number 2 is now taken by a .JPG and number 3 by a .jpg. The source ends in .JPG, so 4 comes
    // next only if a number counts as used whatever the case of its extension.
    put(QStringLiteral("12_ECG_3.jpg"), "three");
    EXPECT_EQ(list.addFile(source, &added), LinkedFileList::Change::Done);
    EXPECT_EQ(added, QStringLiteral("12_ECG_4.JPG"));
    EXPECT_EQ(read(QStringLiteral("12_ECG_2.JPG")), QByteArray("new picture"));
    EXPECT_EQ(read(QStringLiteral("12_ECG_3.jpg")), QByteArray("three"));
    EXPECT_EQ(read(QStringLiteral("12_ECG_1.doc")), QByteArray("one"));

    // An identifier that would lead out of the folder adds nothing.
    list.recordId = QStringLiteral("../../x");
    EXPECT_EQ(list.addFile(source), LinkedFileList::Change::Refused);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/x_ECG_0.JPG")));
}

TEST_F(ViewerListTest, RenameStaysInTheFolder) {
    put(QStringLiteral("12_ECG_0.jpg"), "zero");
    put(QStringLiteral("12_ECG_1.jpg"), "one");
    list.refresh();
    // Refused are separators of either kind, two dots in a row even inside a name, and a name of
    // blanks.
    for (const char* name : {"../escaped.jpg", "sub/x.jpg", "..", "a\\b.jpg", "  ", "x..jpg"})
        EXPECT_EQ(list.renameFile(0, QString::fromUtf8(name)), LinkedFileList::Change::Refused)
            << name;
    // An existing target gives Failed rather than Refused, and its contents must survive.
    EXPECT_EQ(list.renameFile(0, QStringLiteral("12_ECG_1.jpg")), LinkedFileList::Change::Failed);
    EXPECT_EQ(read(QStringLiteral("12_ECG_1.jpg")), QByteArray("one"));
    // Blanks around the name are trimmed. The list is sorted again afterwards, so index 0 now
    // means 12_ECG_1.jpg, and the next rename moves the file holding "one".
    EXPECT_EQ(list.renameFile(0, QStringLiteral(" 12_ECG_7.jpg ")), LinkedFileList::Change::Done);
    EXPECT_EQ(list.entries(), QStringList({"12_ECG_1.jpg", "12_ECG_7.jpg"}));
    // A name outside the record's pattern leaves the list, not the folder.
    EXPECT_EQ(list.renameFile(0, QStringLiteral("note.jpg")), LinkedFileList::Change::Done);
    EXPECT_EQ(list.entries(), QStringList({"12_ECG_7.jpg"}));
    EXPECT_EQ(read(QStringLiteral("note.jpg")), QByteArray("one"));
    // The parent directory still holds just the source picture; a rename to ../escaped.jpg would
    // have shown up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"Img.JPG"}));
}

TEST_F(ViewerListTest, AllListsEveryRecordsFilesAndBack) {
    put(QStringLiteral("12_ECG_0.jpg"), "a");
    put(QStringLiteral("13_EEG_0.Y01"), "b");
    put(QStringLiteral("x.bmp"), "c");
    // Setting a pattern lists the folder at once, with no refresh() needed.
    list.setFilePattern(QStringLiteral("12_ECG*.*"));
    EXPECT_EQ(list.entries(), QStringList({"12_ECG_0.jpg"}));
    list.toggleAll();
    // Showing all drops the record and field from the match but still goes by extension, so x.bmp
    // stays out.
    EXPECT_EQ(list.entries(), QStringList({"12_ECG_0.jpg", "13_EEG_0.Y01"}));
    list.toggleAll();
    EXPECT_EQ(list.entries(), QStringList({"12_ECG_0.jpg"}));
    // Toggling twice must bring back the caller's own pattern, not one rebuilt from the record and
    // field.
    EXPECT_EQ(list.filePattern(), QStringLiteral("12_ECG*.*"));
    list.setFilePattern(QStringLiteral("none*.*"));
    EXPECT_EQ(list.countText(), QStringLiteral(" "));
    EXPECT_FALSE(list.setFolder(dir.file(QStringLiteral("missing"))));
}

TEST(ViewerTest, ViewsEachKindWithItsProgram) {
    test::TempDir dir;
    const QString doc = dir.write(QStringLiteral("a.doc"), "document");
    Settings s = programs();
    s.textEditor = QStringLiteral("missing");
    RecordingLauncher launcher;
    test::ScriptedPrompt prompt;
    // A returned path means the caller shows the picture itself; nullopt means the file was handed
    // to a program or could not be opened.
    EXPECT_EQ(viewFile(QStringLiteral("/d/p.JPEG"), s, launcher, prompt),
              std::optional(QStringLiteral("/d/p.JPEG")));
    EXPECT_EQ(viewFile(QStringLiteral("/d/p.bmp"), s, launcher, prompt), std::nullopt);
    EXPECT_EQ(viewFile(doc, s, launcher, prompt), std::nullopt);
    EXPECT_EQ(viewFile(QStringLiteral("/d/t.txt"), s, launcher, prompt), std::nullopt);
    // The JPEG launched nothing and the text file's editor failed, which leaves these two in call
    // order.
    EXPECT_EQ(launcher.started,
              QList<QStringList>({{"/opt/pictures/edit", "/d/p.bmp"}, {"xdg-open", doc}}));
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(prompt.shown[0].title, QStringLiteral("提醒用户"));
    EXPECT_EQ(prompt.shown[0].text, QStringLiteral("记事本程序不存在 或 文本文件不存在。"));

    s.pictureExeFile = QStringLiteral("missing");
    // Processing sends even a .jpg to the picture program, unlike viewing. The prompt still holds
    // the earlier message, hence last().
    processPicture(QStringLiteral("/d/p.jpg"), s, launcher, prompt);
    EXPECT_EQ(prompt.shown.last().title, QStringLiteral("信息提示"));
    EXPECT_EQ(prompt.shown.last().text, QStringLiteral("missing图象处理程序不存在！"));
}

TEST(ViewerTest, Zoom) {
    double z = 1;
    QList<double> in, out;
    for (int i = 0; i < 5; ++i)
        in << (z = zoomedIn(z));
    z = 1;
    for (int i = 0; i < 5; ++i)
        out << (z = zoomedOut(z));
    // Each step doubles or halves, and the fifth stays at the limit of 16 or 1/16. These are
    // powers of two, so exact comparison of doubles holds.
    EXPECT_EQ(in, QList<double>({2, 4, 8, 16, 16}));
    EXPECT_EQ(out, QList<double>({0.5, 0.25, 0.125, 0.0625, 0.0625}));
    // The smaller ratio wins so that the whole picture fits: 400/1000 = 0.4 against 400/500 = 0.8.
    // The next case swaps the sides.
    EXPECT_EQ(fitZoom(400, 400, 1000, 500), std::optional(0.4));
    EXPECT_EQ(fitZoom(400, 400, 500, 1000), std::optional(0.4));
    // A picture without size has no ratio, so there is no zoom to return.
    EXPECT_EQ(fitZoom(400, 400, 0, 0), std::nullopt);
}

// Opens a table of two records in a browser. Grid row 0 is the header and the fields begin at
// column 1, so ECG is column 2 and doc is column 3.
class GridDoubleClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(dir.file(QStringLiteral("study.mdb"))),
                  CreateResult::Created);
        engine::Database* db = state.currentDatabase();
        db->createTable(QStringLiteral("p"), {{QStringLiteral("ID"), engine::Text, 10},
                                              {QStringLiteral("ECG"), engine::Text, 20},
                                              {QStringLiteral("doc"), engine::Text, 50}});
        // This flag makes ECG a file field, whose double click asks for the viewer; doc has no
        // such flag and is read as a file name.
        writeFieldAttribute(db->name(), QStringLiteral("p"),
                            {QStringLiteral("ECG"), engine::Text, 20, {}, FileFlag, {}});
        // The count is plain cell text and no linked files are created, so the request rests on
        // the cell and not on the folder's contents.
        db->insertRow(QStringLiteral("p"), {QStringLiteral("12"), QStringLiteral("3 个文件"),
                                            QStringLiteral("report.txt")});
        db->insertRow(QStringLiteral("p"),
                      {QStringLiteral("13"), QStringLiteral(" "), QStringLiteral("report")});
        dir.write(QStringLiteral("report.txt"), "text");
        browser = std::make_unique<RecordBrowser>(db);
        ASSERT_TRUE(browser->openTable(db->tableDefPosition(u"p"), prompt).ok());
        browser->showAllRecords();
    }
    // The double click takes its cell from the browser's pressed position, so both must be set
    // before the call. An empty result means there is no viewer to open, even if a program was
    // started.
    std::optional<ViewerRequest> click(int row, int col) {
        browser->pressedRow = row;
        browser->pressedCol = col;
        return gridDoubleClick(*browser, programs(), launcher, prompt);
    }

    test::TempDir dir;
    DatabaseState state;
    test::ScriptedPrompt prompt;
    RecordingLauncher launcher;
    // Declared last and so destroyed first, before the state whose database it was given.
    std::unique_ptr<RecordBrowser> browser;
};

TEST_F(GridDoubleClickTest, FileFieldsOpenTheViewerAndNamedFilesAreOffered) {
    const auto r = click(1, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->recordId, QStringLiteral("12"));
    EXPECT_EQ(r->filePattern, QStringLiteral("12_ECG*.*"));
    // The folder lies beside the database file and joins its base name to the table's: study.mdb
    // and p give study_p.
    EXPECT_EQ(r->folder, dir.path() + QStringLiteral("/study_p/"));
    EXPECT_FALSE(click(2, 2)); // no files
    EXPECT_FALSE(click(0, 2)); // the header
    EXPECT_FALSE(click(1, 9));
    // None of the clicks so far may ask the user anything.
    EXPECT_TRUE(prompt.shown.isEmpty());

    prompt.answers = {true};
    // The user's yes opens the file straight away, so no viewer request comes back.
    EXPECT_FALSE(click(1, 3));
    const QString report = dir.path() + QStringLiteral("/report.txt");
    EXPECT_EQ(prompt.texts(), QStringList({report + QStringLiteral("已经存在，是否要打开之？")}));
    EXPECT_EQ(prompt.shown.value(0).title, QStringLiteral("提醒用户"));
    EXPECT_EQ(launcher.started, QList<QStringList>({{"xdg-open", report}}));
    EXPECT_FALSE(click(2, 3)); // no dot: nothing
    // Still the one question from the click on report.txt.
    EXPECT_EQ(prompt.shown.size(), 1);
}

} // namespace
