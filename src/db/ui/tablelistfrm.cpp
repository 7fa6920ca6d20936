#include "db/ui/tablelistfrm.h"

#include "app/session.h"
#include "common/leadingnumber.h"
#include "common/prompt.h"
#include "common/units.h"
#include "db/catalogue.h"
#include "db/cataloguecommands.h"
#include "db/tabledesigner.h"
#include "grid/ui/gridview.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>

namespace morvane {

namespace {

// The window's height in twips; it is as wide as its columns need.
constexpr int WindowHeight = 6180;
// The grid sits this far from the client area's left and top edges and is
// this much smaller than the client area.
constexpr int GridMargin = 5;
constexpr int GridShrink = 11;

} // namespace

// A dialog-type window for the window system: one owned by (transient for) the
// main window, which window managers keep above it, yet with the buttons of
// an ordinary window.
CatalogueWindow::CatalogueWindow(Session& session, Prompt& prompt, FileDialog& fileDialog,
                                 QWidget* owner)
    : QMainWindow(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      session_(session), prompt_(prompt), fileDialog_(fileDialog), view_(new GridView(grid_)) {
    setObjectName(QStringLiteral("TableListFrm"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* client = new QWidget(this);
    client->installEventFilter(this);
    setCentralWidget(client);
    view_->setParent(client);
    view_->setObjectName(QStringLiteral("MSFlexGrid1"));
    connect(view_, &GridView::mousePressed, this, &CatalogueWindow::onPressed);
    connect(view_, &GridView::clicked, this, &CatalogueWindow::onClicked);
    connect(view_, &GridView::doubleClicked, this, &CatalogueWindow::onDoubleClicked);
    // A browser reports its table's record count as it closes.
    connect(&session_, &Session::tableRecordCountChanged, this,
            [this](const QString& table, qint64 count) {
                setTableRecordCount(grid_, table, count, false);
            });
    connect(&session_, &Session::tableListChanged, this, &CatalogueWindow::fillGrid);
    connect(&session_, &Session::settingsChanged, this, &CatalogueWindow::updateMenu);

    buildMenu();

    initGrid();
    resize(width(), units::twipsToPixels(WindowHeight));
    int top = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        top = screen->availableGeometry().top() +
              (screen->availableGeometry().height() - frameGeometry().height()) / 2;
    move(0, std::max(top, 0));
}

CatalogueWindow::~CatalogueWindow() {
    // The view listens to the grid, which goes before the window's children.
    delete view_;
}

void CatalogueWindow::buildMenu() {
    operate_ = menuBar()->addMenu(QStringLiteral("数据库之表操作"));
    operate_->setObjectName(QStringLiteral("idm_Operate"));
    connect(operate_, &QMenu::aboutToShow, this, &CatalogueWindow::updateMenu);

    auto add = [this](const char* name, const QString& caption) {
        QAction* a = operate_->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(add("idm_AddTable", QStringLiteral("添加 新表")), &QAction::triggered, this,
            &CatalogueWindow::addTable);
    connect(add("idm_ModifyTable", QStringLiteral("修改 当前表")), &QAction::triggered, this,
            &CatalogueWindow::modifyTable);
    connect(add("idm_ViewFields", QStringLiteral("查看 表字段")), &QAction::triggered, this,
            &CatalogueWindow::viewFields);
    connect(add("idm_BrowseTable", QStringLiteral("浏览 表数据")), &QAction::triggered, this,
            &CatalogueWindow::browseTable);
    connect(add("idm_DeleteTable", QStringLiteral("删除 当前表")), &QAction::triggered, this,
            &CatalogueWindow::deleteTable);
    connect(add("idm_Refresh", QStringLiteral("刷新 本列表")), &QAction::triggered, this,
            &CatalogueWindow::refresh);
    connect(add("idm_EmptyDB", QStringLiteral("清空 当前表")), &QAction::triggered, this,
            &CatalogueWindow::emptyTable);
    add("idm_ImportDB", QStringLiteral("导入 数据"));
    operate_->addSeparator()->setObjectName(QStringLiteral("idm_Sep2"));
    connect(add("idm_Close", QStringLiteral("关闭窗口")), &QAction::triggered, this,
            &QWidget::close);
    updateMenu();
}

void CatalogueWindow::updateMenu() {
    const CatalogueMenuState s =
        catalogueMenuEnabling(session_.openWindowCount() > 0, session_.settings().tableCanModify);
    auto set = [this](const char* name, bool enabled) {
        findChild<QAction*>(QString::fromLatin1(name))->setEnabled(enabled);
    };
    // The import is not part of the program yet: its command stays disabled
    // rather than pretend to work.
    constexpr bool importAvailable = false;
    set("idm_AddTable", s.addTable);
    set("idm_ModifyTable", s.modifyTable);
    set("idm_ViewFields", s.viewFields);
    set("idm_BrowseTable", s.browseTable);
    set("idm_DeleteTable", s.deleteTable);
    set("idm_Refresh", s.refresh);
    set("idm_EmptyDB", s.emptyTable);
    set("idm_ImportDB", s.importData && importAvailable);
    set("idm_Close", s.close);
}

void CatalogueWindow::initGrid() {
    initCatalogueGrid(grid_);
    fitColumns();
}

void CatalogueWindow::fitColumns() {
    int columns = 0;
    for (int c = 0; c < grid_.cols(); ++c)
        columns += units::twipsToPixels(grid_.colWidth(c));
    // Room for the vertical scroll bar too, so a long list needs no sideways
    // scrolling.
    const int gridWidth =
        columns + 2 * view_->frameWidth() + view_->verticalScrollBar()->sizeHint().width();
    // The client area is the window's whole width: there are no docks.
    resize(gridWidth + GridShrink, height());
}

int CatalogueWindow::fillGrid() {
    return fillCatalogueGrid(grid_, session_.currentDatabase());
}

void CatalogueWindow::addTable() {
    session_.requestDesigner(designer::Create, QString(), 0);
}

void CatalogueWindow::modifyTable() {
    showDesigner(designer::Modify);
}

void CatalogueWindow::viewFields() {
    showDesigner(designer::View);
}

void CatalogueWindow::showDesigner(designer::Mode mode) {
    const int col = grid_.col();
    const int row = grid_.row();
    if (!isCatalogueTableRow(grid_, row))
        return;
    const int position = int(leadingNumber(grid_.textMatrix(row, catalogue::Position)));
    session_.requestDesigner(mode, grid_.textMatrix(row, catalogue::Name), position);
    grid_.setCol(col);
}

void CatalogueWindow::deleteTable() {
    deleteCurrentTable(grid_, session_.currentDatabase(), prompt_);
}

void CatalogueWindow::emptyTable() {
    emptyCurrentTable(grid_, session_.currentDatabase(), prompt_);
}

void CatalogueWindow::refresh() {
    refreshCatalogue(grid_, session_.databaseState());
}

void CatalogueWindow::browseTable() {
    const int col = grid_.col();
    const int row = grid_.row();
    if (!isCatalogueTableRow(grid_, row))
        return;
    const QString name = grid_.textMatrix(row, catalogue::Name);
    const int position = int(leadingNumber(grid_.textMatrix(row, catalogue::Position)));
    if (!name.isEmpty())
        session_.requestBrowser(name, position);
    grid_.setCol(col);
}

void CatalogueWindow::onPressed(Qt::MouseButton button, Qt::KeyboardModifiers, QPointF pos) {
    pressed_ = pos;
    if (button == Qt::RightButton) {
        updateMenu();
        operate_->popup(view_->mapToGlobal(pos.toPoint()));
    }
}

void CatalogueWindow::onClicked() {
    clickedRow_ = grid_.row();
    clickedCol_ = grid_.col();
}

void CatalogueWindow::onDoubleClicked() {
    if (doubleClickOpensTable(grid_, pressed_.y(), clickedRow_))
        browseTable();
}

void CatalogueWindow::layoutGrid() {
    const QSize client = centralWidget()->size();
    view_->move(GridMargin, GridMargin);
    const int w = client.width() - GridShrink;
    const int h = client.height() - GridShrink;
    view_->resize(w > 0 ? w : view_->width(), h > 0 ? h : view_->height());
}

bool CatalogueWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        layoutGrid();
    return QMainWindow::eventFilter(watched, event);
}

void CatalogueWindow::closeEvent(QCloseEvent* event) {
    // Browsers report their record counts here as they close; then the
    // database goes, so the user can open or create another one.
    session_.closeDatabase();
    event->accept();
}

} // namespace morvane
