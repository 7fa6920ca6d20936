#pragma once

#include "files/externalprograms.h"
#include "files/viewer.h"

#include <QDialog>
#include <memory>

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QToolBar;
class QWidget;

namespace morvane {

class FileDialog;
class PictureWidget;
class Prompt;
struct Settings;

// PictureViewerWindow: the picture and file viewer of one record's linked files. A list of
// the files in the table's linked-file folder that match the record's
// patterns, a picture area for JPEG pictures with zoom, and a toolbar to add,
// delete, rename and open files. As the input form's file picker it is modal
// with add, delete and rename and leaves the file-count text when it closes;
// from the record browser it only shows the record's files, with "全部" to
// list every linked file of the folder.
class PictureViewerWindow : public QDialog {
    Q_OBJECT
public:
    // The settings name the programs that open files; they are read when a
    // file is opened. Without a launcher, programs are started detached.
    PictureViewerWindow(const Settings& settings, Prompt& prompt, FileDialog& fileDialog,
                        QWidget* owner, ProgramLauncher* launcher = nullptr);
    ~PictureViewerWindow() override;

    // The input form's file picker for one record and file field: shows the
    // files in the folder that match the record's patterns, modally. Returns
    // the file-count text the field stores, or nothing when the folder does
    // not exist (the user was told "...图象文件目录不存在。"). The add dialog
    // neither offers nor takes the database at databasePath or its attribute
    // file.
    static std::optional<QString> pickFiles(QWidget* owner, const QString& folder,
                                            const QString& recordId, const QString& fieldName,
                                            const Settings& settings, Prompt& prompt,
                                            FileDialog& fileDialog,
                                            const QString& databasePath = {});

    // The browser's mode: the record's files, without add, delete and rename,
    // with "全部". The caller shows the window.
    void showRecordFiles(const ViewerRequest& request);
    // The picker's mode: add, delete and rename, without "全部".
    void setPickerMode(bool picker);

    LinkedFileList& files() { return files_; }
    // Reads the folder again and shows the entries.
    void refreshList();

    // Loads a picture into the picture area; on success the caption shows its
    // path. Returns the picture area's load result.
    // Was OpenMyImage.
    int openPicture(const QString& path);
    // The toolbar's commands by key: "btnadd", "btndel", "btnrename",
    // "btnview", "btnall", "btnclose"; any other key does nothing.
    void runCommand(const QString& key);
    // "处理": the picture program with the current picture.
    void processCurrentPicture();

    // The text the file list left when the viewer last closed.
    // Was FileCountText.
    const QString& fileCountText() const { return fileCountText_; }
    bool fitMode() const { return fitMode_; }
    const QString& currentPicture() const { return currentPicture_; }

    QListWidget* fileList() const { return list_; }
    PictureWidget* picture() const { return picture_; }
    QMenu* zoomMenu() const { return menu_; }
    QAction* toolButton(const QString& key) const;

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutControls();
    void addFile();
    void deleteFile();
    void renameFile();
    void viewFile();
    void showAll();
    void openMenu(QPoint globalPos);
    void leaveCountText();

    const Settings& settings_;
    Prompt& prompt_;
    FileDialog& fileDialog_;
    std::unique_ptr<ProgramLauncher> ownLauncher_;
    ProgramLauncher* launcher_;
    LinkedFileList files_;
    QString currentPicture_;
    QString fileCountText_ = QStringLiteral(" ");
    bool fitMode_ = false;

    QLabel* label1_;
    QLabel* label2_;
    QListWidget* list_;
    QPushButton* addButton_;
    QPushButton* deleteButton_;
    QWidget* toolHolder_;
    QToolBar* toolBar_;
    PictureWidget* picture_;
    QMenu* menu_;
    QAction* fitAction_ = nullptr;
};

} // namespace morvane
