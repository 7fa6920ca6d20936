/*
 * Checks the picture area alone, then the viewer window built around it, and then the viewer as a
 * record browser opens it. The pictures are real JPEG files of known size in a temporary folder,
 * so that loading, zooming and listing can be compared with exact numbers. Linked files carry
 * record, field and a running number in their names, as in 12_ECG_0.jpg, and the viewer lists them
 * from its folder. ViewerWindowTest supplies record, field and folder itself before the first
 * command, while the double-click test leaves that to the browser.
 */
#include "db/fieldattributes.h"
#include "files/linkedfiles.h"
#include "files/ui/pictureviewerwindow.h"
#include "files/ui/picturewidget.h"
#include "grid/ui/gridview.h"
#include "records/ui/recordbrowserwindow.h"
#include "settings/settings.h"
#include "support/testdatabase.h"
#include "ui/uifixture.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QWindow>

using namespace morvane;

namespace {

// The format is named explicitly, so the content is JPEG whatever the extension says. The image is
// filled because a new QImage holds uninitialised pixels. Returning the path lets a call stand
// where a file name is expected; a failed save is reported but does not stop the test.
QString writePicture(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path, "JPG"));
    return path;
}

TEST(PictureWidgetTest, ZoomsAndFits) {
    test::TempDir dir;
    PictureWidget w;
    w.resize(400, 400);
    // The loader answers 0 for a file that is no picture and 1 for success, and the failure must
    // leave the widget usable for the calls that follow.
    EXPECT_EQ(w.loadPicture(dir.write(QStringLiteral("bad.jpg"), "no picture")), 0);
    w.fit(); // nothing loaded: nothing happens
    EXPECT_EQ(w.zoomFactor(), 1.0f);
    ASSERT_EQ(w.loadPicture(writePicture(dir.file(QStringLiteral("p.jpg")), 1000, 500)), 1);
    EXPECT_EQ(w.pictureWidth(), 1000);
    EXPECT_EQ(w.pictureHeight(), 500);
    w.fit();
    // The smaller ratio decides, so that both sides fit: 400/1000 = 0.4 for the width against
    // 400/500 = 0.8 for the height.
    EXPECT_FLOAT_EQ(w.zoomFactor(), 0.4f);
    // Steps count from the current factor, so each series starts again from the original size and
    // not from the 0.4 of the fit.
    w.originalSize();
    for (int i = 0; i < 5; ++i)
        w.zoomIn();
    // Five steps in must end at exactly 16 and five steps out at 1/16 = 0.0625. Both are powers of
    // two, which a float holds exactly, so plain equality is enough.
    EXPECT_EQ(w.zoomFactor(), 16.0f);
    w.originalSize();
    for (int i = 0; i < 5; ++i)
        w.zoomOut();
    EXPECT_EQ(w.zoomFactor(), 0.0625f);
}

// A picture larger than the area is panned by the scroll bars and by dragging
// it; a fitted one needs neither.
TEST(PictureWidgetTest, ZoomedPictureCanBePanned) {
    test::TempDir dir;
    PictureWidget w;
    w.resize(200, 150);
    // Qt delivers the resize of a hidden widget when it is shown, so the viewport and the scroll
    // ranges have their real size only from here on.
    w.show();
    ASSERT_EQ(w.loadPicture(writePicture(dir.file(QStringLiteral("p.jpg")), 400, 300)), 1);
    w.fit();
    // Picture and widget have the same proportions, 400 by 300 against 200 by 150, so the fitted
    // picture leaves nothing to scroll in either direction.
    EXPECT_EQ(w.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(w.verticalScrollBar()->maximum(), 0);
    w.originalSize();
    ASSERT_GT(w.horizontalScrollBar()->maximum(), 0);
    ASSERT_GT(w.verticalScrollBar()->maximum(), 0);
    w.horizontalScrollBar()->setValue(30);
    EXPECT_EQ(w.panOffset(), QPoint(30, 0));

    // Dragging left and up shows more of the right and the bottom.
    QWidget* area = w.viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(100, 100));
    // The event is built by hand so that it states the buttons itself: a move has no button of its
    // own, but the left one is still held down, and that makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 60), area->mapToGlobal(QPointF(80, 60)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(80, 60));
    // The drag went 20 to the left and 40 up, and the offset grows by as much: 30 + 20 = 50 and 0
    // + 40 = 40. The release at the same point adds nothing.
    EXPECT_EQ(w.panOffset(), QPoint(50, 40));
    // A move without the button pans nothing.
    QMouseEvent hover(QEvent::MouseMove, QPointF(10, 10), area->mapToGlobal(QPointF(10, 10)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(area, &hover);
    EXPECT_EQ(w.panOffset(), QPoint(50, 40));
}

// Holds what the viewer is constructed with. As members these objects outlive the viewer, a local
// of each test, which writes the last folder back into settings.
class ViewerWindowTest : public ::testing::Test {
protected:
    test::TempDir dir;
    Settings settings;
    test::ScriptedPrompt prompt;
    test::ScriptedFileDialog fileDialog;
};

TEST_F(ViewerWindowTest, PickerAddsFilesAndLeavesTheCount) {
    const QString folder = dir.path() + QStringLiteral("/study_p/");
    QDir().mkpath(folder);
    // The record already has a file with number 0, so the one added below has to take the next
    // number.
    writePicture(folder + QStringLiteral("12_ECG_0.jpg"), 50, 40);
    const QString source = writePicture(dir.file(QStringLiteral("Img.JPG")), 80, 60);

    PictureViewerWindow viewer(settings, prompt, fileDialog, nullptr);
    viewer.files().recordId = QStringLiteral("12");
    viewer.files().fieldName = QStringLiteral("ECG");
    ASSERT_TRUE(viewer.files().setFolder(folder));
    viewer.files().setFilePattern(recordFilePattern(QStringLiteral("12"), QStringLiteral("ECG")));
    viewer.setPickerMode(true);
    viewer.refreshList();
    EXPECT_TRUE(viewer.toolButton(QStringLiteral("btnadd"))->isVisible());
    EXPECT_FALSE(viewer.toolButton(QStringLiteral("btnall"))->isVisible());

    fileDialog.choices = {source, QString()}; // the second add is cancelled
    viewer.runCommand(QStringLiteral("btnadd"));
    viewer.runCommand(QStringLiteral("btnadd"));
    EXPECT_EQ(fileDialog.shown.value(0).title, QStringLiteral("打开关联文件"));
    // The existing file and one copy: the cancelled add contributes nothing.
    ASSERT_EQ(viewer.fileList()->count(), 2);
    // The copy is named by record, field and the next free number and keeps the extension as the
    // source spells it, here in capitals.
    EXPECT_EQ(viewer.fileList()->item(1)->text(), QStringLiteral("12_ECG_1.JPG"));

    // Viewing a picture shows it in the picture area.
    viewer.fileList()->setCurrentRow(1);
    viewer.runCommand(QStringLiteral("btnview"));
    EXPECT_EQ(viewer.picture()->pictureWidth(), 80);
    EXPECT_EQ(viewer.currentPicture(), folder + QStringLiteral("12_ECG_1.JPG"));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("图象显示 - 12_ECG_1.JPG"));
    EXPECT_EQ(viewer.findChild<QLabel*>(QStringLiteral("Label2"))->text(), viewer.currentPicture());

    viewer.show();
    viewer.runCommand(QStringLiteral("btnclose"));
    EXPECT_EQ(viewer.fileCountText(), QStringLiteral("2 个文件"));
    viewer.fileList()->setCurrentRow(0);
    viewer.runCommand(QStringLiteral("btndel"));
    // Row 0 is chosen anew, because the remaining file has moved up after the first deletion.
    viewer.fileList()->setCurrentRow(0);
    viewer.runCommand(QStringLiteral("btndel"));
    viewer.show();
    viewer.runCommand(QStringLiteral("btnclose"));
    // With no file left the text is a single blank and not a count of 0. Such a blank in the
    // record's field is what later keeps a double-click from opening the viewer.
    EXPECT_EQ(viewer.fileCountText(), QStringLiteral(" "));
    EXPECT_TRUE(prompt.shown.isEmpty());
}

// The add dialog speaks Chinese, starts in the folder the last file came from
// and neither offers nor takes the open database or its attribute file.
TEST_F(ViewerWindowTest, AddDialogStartsInTheLastFolderAndRefusesTheDatabase) {
    const QString database = dir.write(QStringLiteral("study.mdb"), "database");
    const QString attributes = dir.write(QStringLiteral("study.ini"), "[p]\r\n");
    const QString folder = dir.path() + QStringLiteral("/study_p/");
    QDir().mkpath(folder);
    QDir().mkpath(dir.file(QStringLiteral("扫描")));
    const QString scan = writePicture(dir.file(QStringLiteral("扫描/a.jpg")), 10, 10);

    PictureViewerWindow viewer(settings, prompt, fileDialog, nullptr);
    viewer.files().recordId = QStringLiteral("P1");
    viewer.files().fieldName = QStringLiteral("照片");
    // The viewer derives from this path what it must refuse: the database itself and the .ini file
    // beside it with the same base name.
    viewer.files().databasePath = database;
    ASSERT_TRUE(viewer.files().setFolder(folder));
    viewer.setPickerMode(true);

    // One choice for each of the three adds: a real picture now, then in the loop the database and
    // its attribute file.
    fileDialog.choices = {scan, database, attributes};
    viewer.runCommand(QStringLiteral("btnadd"));
    ASSERT_EQ(fileDialog.shown.size(), 1);
    // A reference into the list of shown dialogs, so it is read only before the next add appends
    // to that list.
    const auto& first = fileDialog.shown[0];
    EXPECT_TRUE(first.filter.startsWith(QStringLiteral("可用文件|*.JPG;")));
    EXPECT_TRUE(first.filter.endsWith(QStringLiteral("|所有文件(*.*)|*.*")));
    EXPECT_TRUE(QFileInfo(first.initDir).isDir()) << first.initDir.toStdString();
    EXPECT_EQ(first.hiddenFiles, QStringList({database, attributes}));
    EXPECT_EQ(settings.pictureFolder, dir.file(QStringLiteral("扫描")));

    for (const QString& own : {database, attributes}) {
        viewer.runCommand(QStringLiteral("btnadd"));
        // In the second pass the previous choice was the refused database, which lies in another
        // folder. A refusal must not move the starting folder.
        EXPECT_EQ(fileDialog.shown.last().initDir, dir.file(QStringLiteral("扫描")));
        EXPECT_EQ(prompt.texts().last(),
                  own +
                      QStringLiteral(" 是打开的数据库或它的字段属性文件，不能作为关联文件增加。"));
    }
    // Only the picture was copied, with number 0 because the folder was empty; neither refused
    // file left anything behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({QStringLiteral("P1_照片_0.jpg")}));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("图象显示"));
}

// The browser's double-click on a file field opens the one viewer of the
// frame on the record's files; "全部" widens it to every record's files.
class BrowserViewerTest : public test::MainWindowFixture {};

TEST_F(BrowserViewerTest, GridDoubleClickOpensTheViewer) {
    const QString path = test::makeDatabase(
        dir.file(QStringLiteral("study.mdb")),
        {{QStringLiteral("p"),
          {{QStringLiteral("ID"), engine::Text, 10}, {QStringLiteral("ECG"), engine::Text, 20}},
          {{QStringLiteral("12"), QStringLiteral("2 个文件")},
           {QStringLiteral("13"), QStringLiteral(" ")}}}});
    // In the database ECG is an ordinary text column. The attribute written here marks it as a
    // file field, which the double-click depends on.
    writeFieldAttribute(path, QStringLiteral("p"),
                        {QStringLiteral("ECG"), engine::Text, 20, {}, FileFlag, {}});
    const QString folder = dir.path() + QStringLiteral("/study_p/");
    QDir().mkpath(folder);
    for (const char* name : {"12_ECG_0.jpg", "12_ECG_1.doc", "13_ECG_0.jpg"})
        writePicture(folder + QString::fromLatin1(name), 10, 10);

    RecordBrowserWindow* f = startBrowsing(path, QStringLiteral("p"));
    ASSERT_NE(f, nullptr);
    // Row 0 is the header and column 0 the sequence number, so row 2 is record 13 and column 2 is
    // ECG.
    f->browser().pressedRow = 2;
    f->browser().pressedCol = 2;
    f->gridDoubleClicked();
    EXPECT_EQ(window->fileViewer(), nullptr); // no files counted
    f->browser().pressedRow = 1;
    f->gridDoubleClicked();
    PictureViewerWindow* viewer = window->fileViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("图象显示 - 12_ECG"));
    // A dialog-type window owned by the frame: kept in front of the browsers,
    // and listed in the window menu.
    ASSERT_NE(viewer->windowHandle(), nullptr);
    // Qt keeps the owner as the transient parent of the native window, which is what holds the
    // viewer in front of the frame.
    EXPECT_EQ(viewer->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(viewer->windowHandle()->type(), Qt::Dialog);
    QMenu menu;
    window->listChildWindows(&menu);
    QStringList entries;
    for (QAction* a : menu.actions())
        entries << a->text();
    EXPECT_TRUE(entries.contains(QStringLiteral("&2 图象显示 - 12_ECG")))
        << entries.join(u'|').toStdString();
    // Record 12 has two files. btnall adds the one of record 13, making three, and a second press
    // returns to two.
    EXPECT_EQ(viewer->fileList()->count(), 2);
    EXPECT_FALSE(viewer->toolButton(QStringLiteral("btnadd"))->isVisible());
    EXPECT_TRUE(viewer->toolButton(QStringLiteral("btnall"))->isVisible());
    viewer->runCommand(QStringLiteral("btnall"));
    EXPECT_EQ(viewer->fileList()->count(), 3);
    viewer->runCommand(QStringLiteral("btnall"));
    EXPECT_EQ(viewer->fileList()->count(), 2);
    viewer->close();
}

// Under X11 the window manager keeps the viewer above the frame: its
// WM_TRANSIENT_FOR names the frame.
TEST_F(BrowserViewerTest, ViewerTransientForTheFrameOnX11) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X11 display";
    start();
    showAndActivate();
    PictureViewerWindow viewer(window->session().settings(), prompt, dialog, window.get());
    viewer.show();
    // xprop asks the X server, so the window must be on the display before its property is read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(viewer.winId()), "WM_TRANSIENT_FOR"});
    ASSERT_TRUE(xprop.waitForFinished()) << "xprop (x11-utils) is needed";
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput()).trimmed();
    // xprop prints window ids in hexadecimal with a 0x prefix, so the frame's id is written the
    // same way for the comparison.
    const QString frame = "0x" + QString::number(window->winId(), 16);
    EXPECT_TRUE(out.endsWith("# " + frame)) << out.toStdString() << " / " << frame.toStdString();
}

} // namespace
