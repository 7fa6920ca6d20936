/*
 * Shows a record's linked files in a list, with a picture area beside it and a toolbar whose
 * commands act on the selected row. The file work is done by files_; the window passes it the row
 * number, then calls refreshList() to show the folder's new state. Opening a row goes through the
 * free function viewFile, and a picture path it returns is loaded, zoomed and remembered as the
 * current picture. Closing by either route stores the count text, which pickFiles returns once the
 * modal loop ends.
 */
#include "files/ui/pictureviewerwindow.h"

#include "common/filedialog.h"
#include "common/prompt.h"
#include "common/units.h"
#include "files/linkedfiles.h"
#include "files/ui/picturewidget.h"
#include "settings/settings.h"
#include "ui/lineinputdialog.h"
#include "ui/waitcursor.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>

namespace morvane {

namespace {

constexpr int ListWidth = 200;
constexpr double FontPoints = 10;

// Captions and pattern lists alternate, separated by "|", with the patterns inside a list
// separated by ";". Adding a kind of file means extending the first list as well as its own group.
const QString AddFilter =
    QStringLiteral("可用文件|*.JPG;*.JPEG;*.DOC;*.TXT;*.DMX;*.Y01;*.Y03;*.Y12;*.YH;*.HLTPSG|"
                   "JPEG 图片|*.jpeg;*.jpg|"
                   "文档|*.DOC;*.TXT|"
                   "时间序列文件|*.DMX;*.Y01;*.Y03;*.Y12;*.YH;*.HLTPSG|"
                   "Damics 文件|*.DMX|"
                   "动态心电图文件|*.Y01;*.Y12;*.Y03;*.YH|"
                   "PSG RS621 文件|*.HLTPSG|"
                   "所有文件(*.*)|*.*");

int mm(double millimetres) {
    return units::twipsToPixels(units::mmToTwips(millimetres));
}

void setPointSize(QWidget* w) {
    QFont f = w->font();
    f.setPointSizeF(FontPoints);
    w->setFont(f);
}

} // namespace

// Settings, prompt and file dialog are held by reference and must outlive the window. Members are
// initialised in the order of their declaration, so ownLauncher_ has to stay declared before
// launcher_, which takes its pointer.
PictureViewerWindow::PictureViewerWindow(const Settings& settings, Prompt& prompt,
                                         FileDialog& fileDialog, QWidget* owner,
                                         ProgramLauncher* launcher)
    // A dialog-type window: the window system keeps it above its owner, so
    // the browser it came from never covers it.
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      settings_(settings), prompt_(prompt), fileDialog_(fileDialog),
      ownLauncher_(launcher ? nullptr : std::make_unique<DetachedLauncher>()),
      launcher_(launcher ? launcher : ownLauncher_.get()),
      label1_(new QLabel(QStringLiteral("文件列表："), this)),
      label2_(new QLabel(QStringLiteral("文件名称"), this)), list_(new QListWidget(this)),
      addButton_(new QPushButton(QStringLiteral("增加[&A]"), this)),
      deleteButton_(new QPushButton(QStringLiteral("删除[&D]"), this)),
      toolHolder_(new QWidget(this)), toolBar_(new QToolBar(toolHolder_)),
      picture_(new PictureWidget(this)), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("PictureFrm"));
    setWindowTitle(QStringLiteral("图象显示"));
    label1_->setObjectName(QStringLiteral("Label1"));
    label2_->setObjectName(QStringLiteral("Label2"));
    list_->setObjectName(QStringLiteral("File1"));
    addButton_->setObjectName(QStringLiteral("Command1"));
    deleteButton_->setObjectName(QStringLiteral("Command2"));
    toolHolder_->setObjectName(QStringLiteral("Picture1"));
    toolBar_->setObjectName(QStringLiteral("Toolbar1"));
    for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(label1_),
                       static_cast<QWidget*>(label2_)})
        setPointSize(w);
    // The two buttons carry the add and delete actions for the toolbar.
    addButton_->hide();
    // click() works on a hidden button as long as it is enabled, so runCommand can still use both.
    deleteButton_->hide();
    connect(addButton_, &QPushButton::clicked, this, &PictureViewerWindow::addFile);
    connect(deleteButton_, &QPushButton::clicked, this, &PictureViewerWindow::deleteFile);

    const struct {
        const char* key;
        const char16_t* caption;
    } buttons[] = {{"btnadd", u"增加"},  {"btndel", u"删除"}, {"btnrename", u"改名"},
                   {"btnview", u"观察"}, {"btnall", u"全部"}, {"btnclose", u"关闭"}};
    // The object name is what toolButton() later searches for. The lambda takes the key by value
    // because it outlives the loop.
    for (const auto& b : buttons) {
        QAction* a = toolBar_->addAction(QString::fromUtf16(b.caption));
        const QString key = QString::fromLatin1(b.key);
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, [this, key] { runCommand(key); });
    }
    toolBar_->adjustSize();
    // The holder is at least 160 by 40 pixels. layoutControls() takes its width as a lower limit
    // for the list and its height off the space below.
    toolHolder_->resize(std::max(160, toolBar_->sizeHint().width()),
                        std::max(40, toolBar_->sizeHint().height()));

    menu_->setObjectName(QStringLiteral("idm_Menu"));
    auto zoom = [this](const char* name, const char16_t* caption, auto slot) {
        QAction* a = menu_->addAction(QString::fromUtf16(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // The zoom commands also record in fitMode_ whether the last choice was to fit, so that
    // viewFile() shows the next picture the same way.
    zoom("idm_ZoomPlus", u"放大", [this] {
        picture_->zoomIn();
        fitMode_ = false;
    });
    zoom("idm_ZoomMinus", u"缩小", [this] {
        picture_->zoomOut();
        fitMode_ = false;
    });
    fitAction_ = zoom("idm_Fit", u"适合", [this] {
        picture_->fit();
        fitMode_ = true;
    });
    // Qt flips a checkable action each time it is triggered, so choosing it twice would clear the
    // mark although the mode is still on; openMenu() therefore sets the mark from fitMode_ each
    // time.
    fitAction_->setCheckable(true);
    zoom("idm_OriginSize", u"原始", [this] {
        picture_->originalSize();
        fitMode_ = false;
    });
    zoom("idm_ImageProcess", u"处理", [this] { processCurrentPicture(); });
    connect(picture_, &PictureWidget::contextMenuWanted, this, &PictureViewerWindow::openMenu);

    connect(list_, &QListWidget::itemActivated, this, &PictureViewerWindow::viewFile);
    resize(units::twipsToPixels(9600), units::twipsToPixels(7200));
    // Resizing a window that is not yet shown puts off its resize event, so the controls are
    // placed here directly.
    layoutControls();
}

PictureViewerWindow::~PictureViewerWindow() = default;

// The folder is checked before anything is shown, and the pattern must be set before refreshList()
// fills the list. exec() returns only when the window is closed, and by then done() has stored the
// count. The text is returned whatever way the user closed the window: there is no cancel result,
// since adds and deletes have already taken place on disk.
std::optional<QString>
PictureViewerWindow::pickFiles(QWidget* owner, const QString& folder, const QString& recordId,
                               const QString& fieldName, const Settings& settings, Prompt& prompt,
                               FileDialog& fileDialog, const QString& databasePath) {
    PictureViewerWindow viewer(settings, prompt, fileDialog, owner);
    viewer.files_.databasePath = databasePath;
    if (!viewer.files_.setFolder(folder)) {
        prompt.inform(titles::Notice, folder + QStringLiteral("图象文件目录不存在。"));
        return std::nullopt;
    }
    viewer.files_.recordId = recordId;
    viewer.files_.fieldName = fieldName;
    viewer.files_.setFilePattern(recordFilePattern(recordId, fieldName));
    viewer.setWindowTitle(viewerCaption(recordId + u'_' + fieldName));
    viewer.setPickerMode(true);
    viewer.refreshList();
    viewer.exec();
    return viewer.fileCountText();
}

void PictureViewerWindow::showRecordFiles(const ViewerRequest& request) {
    files_.recordId = request.recordId;
    files_.setFolder(request.folder);
    files_.setFilePattern(request.filePattern);
    QString name = request.filePattern;
    // Only the wildcard tail is dropped for the caption: "A001_*.*" shows as "A001_". A pattern
    // with another ending is shown whole.
    if (name.endsWith(QStringLiteral("*.*")))
        name.chop(3);
    setWindowTitle(viewerCaption(name));
    setPickerMode(false);
    refreshList();
}

// The keys must be names given to toolbar actions in the constructor, because the pointer from
// toolButton() is used without a test.
void PictureViewerWindow::setPickerMode(bool picker) {
    for (const char* key : {"btnadd", "btndel", "btnrename"})
        toolButton(QString::fromLatin1(key))->setVisible(picker);
    toolButton(QStringLiteral("btnall"))->setVisible(!picker);
    toolBar_->adjustSize();
}

// Gives null for an unknown key. The actions are found because addAction() made them children of
// the toolbar.
QAction* PictureViewerWindow::toolButton(const QString& key) const {
    return toolBar_->findChild<QAction*>(key);
}

// Row numbers in the list are used directly as indexes into files_, so the widget must keep the
// order of entries() and be filled again after each change. Clearing it also drops the selection.
void PictureViewerWindow::refreshList() {
    files_.refresh();
    list_->clear();
    list_->addItems(files_.entries());
}

int PictureViewerWindow::openPicture(const QString& path) {
    int result;
    {
        // The inner block ends the wait cursor as soon as loading is over, before the caption
        // changes.
        WaitCursor wait;
        result = picture_->loadPicture(path);
    }
    // On a failed load the caption stays as it was. On success it takes the file name without its
    // folder.
    if (result > 0)
        setWindowTitle(viewerCaption(QFileInfo(path).fileName()));
    return result;
}

void PictureViewerWindow::runCommand(const QString& key) {
    if (key == u"btnadd")
        addButton_->click();
    else if (key == u"btndel")
        deleteButton_->click();
    else if (key == u"btnview")
        viewFile();
    else if (key == u"btnclose")
        close();
    else if (key == u"btnrename")
        renameFile();
    else if (key == u"btnall")
        showAll();
}

// The dialog object is shared with its owner, so the fields used here are set anew each time.
// Leaving the dialog without a file changes nothing; after any other outcome, refusals included,
// the list is read again.
void PictureViewerWindow::addFile() {
    fileDialog_.filter = AddFilter;
    fileDialog_.filterIndex = 1;
    fileDialog_.dialogTitle = QStringLiteral("打开关联文件");
    fileDialog_.cancelError = true;
    fileDialog_.initDir = linkSourceFolder(settings_.pictureFolder);
    fileDialog_.fileName.clear();
    fileDialog_.hiddenFiles = files_.unlinkableFiles();
    if (!fileDialog_.showOpen() || fileDialog_.fileName.isEmpty())
        return;
    const QString source = fileDialog_.fileName;
    switch (files_.addFile(source)) {
    case LinkedFileList::Change::Refused:
        prompt_.inform(
            titles::Notice,
            QStringLiteral("记录标识“%1”不能用作文件名称，没有增加文件。").arg(files_.recordId));
        break;
    case LinkedFileList::Change::DatabaseFile:
        prompt_.inform(titles::Notice,
                       QStringLiteral("%1 是打开的数据库或它的字段属性文件，不能作为关联文件增加。")
                           .arg(QDir::toNativeSeparators(source)));
        break;
    case LinkedFileList::Change::Failed:
        prompt_.inform(titles::Notice, QStringLiteral("不能把 %1 复制到关联文件目录 %2。")
                                           .arg(QDir::toNativeSeparators(source),
                                                QDir::toNativeSeparators(files_.folder())));
        break;
    case LinkedFileList::Change::Done:
        // Remembered only after a successful add, so a refused or failed file does not change
        // where the next dialog starts.
        settings_.pictureFolder = QFileInfo(source).absolutePath();
        break;
    }
    refreshList();
}

void PictureViewerWindow::deleteFile() {
    const int row = list_->currentRow();
    // A row can be current in Qt without being selected, for example when the list only gains the
    // focus. Testing the selection keeps such a row from being deleted.
    if (row < 0 || !list_->currentItem()->isSelected())
        return;
    files_.deleteFile(row);
    refreshList();
}

void PictureViewerWindow::renameFile() {
    const int row = list_->currentRow();
    if (list_->count() == 0 || row < 0 || !list_->currentItem()->isSelected())
        return;
    const std::optional<QString> name = LineInputDialog::ask(
        this, QStringLiteral("更改文件名称"), QStringLiteral("新文件名"), files_.entries()[row]);
    // No value means the input was cancelled, and the file keeps its name.
    if (!name)
        return;
    if (files_.renameFile(row, *name) == LinkedFileList::Change::Refused)
        prompt_.inform(titles::Notice,
                       QStringLiteral("新文件名不能含有路径分隔符或“..”，文件没有改名。"));
    refreshList();
}

void PictureViewerWindow::viewFile() {
    const int row = list_->currentRow();
    if (row < 0 || !list_->currentItem() || !list_->currentItem()->isSelected())
        return;
    const QString path = files_.path(row);
    // The namespace is needed, because the plain name would find this method instead of the free
    // function. Without a returned path there is nothing to show here, and the picture on display
    // stays.
    const std::optional<QString> picture = morvane::viewFile(path, settings_, *launcher_, prompt_);
    if (!picture || openPicture(*picture) <= 0)
        return;
    // Set only after a successful load, so processCurrentPicture() keeps to the last picture that
    // could be shown.
    currentPicture_ = *picture;
    // fit() works out its own factor, rescales and redraws. Otherwise the factor goes back to 1
    // first, because prepareZoom() scales by it, and a zoom chosen for the previous picture is not
    // carried over.
    if (fitMode_) {
        picture_->fit();
    } else {
        picture_->setZoomFactor(1);
        picture_->prepareZoom();
        picture_->showPicture();
    }
    label2_->setText(*picture);
}

void PictureViewerWindow::showAll() {
    files_.toggleAll();
    refreshList();
}

void PictureViewerWindow::processCurrentPicture() {
    processPicture(currentPicture_, settings_, *launcher_, prompt_);
}

void PictureViewerWindow::openMenu(QPoint globalPos) {
    fitAction_->setChecked(fitMode_);
    menu_->popup(globalPos);
}

// Counts the rows on display, so the list must be up to date: three rows give "3 个文件", an empty
// list a single space.
void PictureViewerWindow::leaveCountText() {
    fileCountText_ = morvane::fileCountText(list_->count());
}

// Accepting and rejecting a dialog both end here. The text is stored before the base call, which
// hides the window and signals that it has finished.
void PictureViewerWindow::done(int result) {
    leaveCountText();
    QDialog::done(result);
}

// The base class may turn a close into a reject and so reach done() as well; the count is then
// stored twice with the same value.
void PictureViewerWindow::closeEvent(QCloseEvent* event) {
    leaveCountText();
    QDialog::closeEvent(event);
}

void PictureViewerWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutControls();
}

// Works from the top left outwards, each control placed from the one before: label, list, toolbar,
// then the name and picture to the right. QRect's right() and bottom() are the last pixel inside,
// hence the + 1: a list at x 4 and 200 wide has right() 203, and the next column starts at 205.
// Where the window is too small and a size would not be positive, the control keeps its former
// one.
void PictureViewerWindow::layoutControls() {
    const QSize inner = size();
    label1_->adjustSize();
    label1_->move(4, 4);
    const int listTop = label1_->geometry().bottom() + 1;
    const int listWidth = std::max(ListWidth, toolHolder_->width());
    // In a window 480 high with listTop 20, a toolbar 40 high and mm(3) giving 11 pixels, the list
    // gets 409.
    const int listHeight = inner.height() - listTop - toolHolder_->height() - mm(3);
    list_->setGeometry(4, listTop, listWidth, listHeight > 0 ? listHeight : list_->height());
    const int buttonsTop = list_->geometry().bottom() + 1 + 2;
    addButton_->move(list_->x(), buttonsTop);
    deleteButton_->move(list_->geometry().right() + 1 - deleteButton_->width(), buttonsTop);
    // The toolbar takes the place of the hidden buttons, directly below the list.
    toolHolder_->move(addButton_->pos());

    const int left = list_->geometry().right() + 1 + 1;
    label2_->move(left, label1_->y());
    const int labelWidth = inner.width() - left - mm(1);
    label2_->resize(labelWidth > 0 ? labelWidth : label2_->width(), label1_->height());
    const int pictureTop = label2_->geometry().bottom() + 1;
    const int pictureHeight = inner.height() - pictureTop - mm(1);
    picture_->setGeometry(left, pictureTop, label2_->width(),
                          pictureHeight > 0 ? pictureHeight : picture_->height());
}

} // namespace morvane
