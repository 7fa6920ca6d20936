/*
 * Runs the table designer in three modes over one grid of field rows. A row travels from its cells
 * into a FieldEdit, through the field dialog, and back: in create mode into the grid only, until
 * the confirm button passes the whole grid to confirmNewTable; in modify mode into the database at
 * once, so neither button undoes or saves anything there. The mode and table index must be set
 * before fillFields, because the rules list it refreshes depends on both. closing_ blocks closing
 * and rejecting until one of the two buttons sets it.
 */
#include "db/ui/tabledesignerdialog.h"

#include "checks/checkcommands.h"
#include "common/leadingnumber.h"
#include "common/prompt.h"
#include "db/fieldattributes.h"
#include "db/tabledesigner.h"
#include "db/ui/fielddialog.h"
#include "engine/engine.h"
#include "grid/ui/gridview.h"
#include "ui/lineinputdialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace morvane {

namespace {

constexpr int Margin = 4;
// The buttons are centred in the halves of the window less this much at the
// outer edges.
constexpr int ButtonInset = 40;

} // namespace

TableDesignerDialog::TableDesignerDialog(engine::Database* db, Prompt& prompt, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), db_(db),
      prompt_(prompt), label_(new QLabel(QStringLiteral("表名称："), this)),
      name_(new QLineEdit(this)), view_(new GridView(grid_, this)),
      ok_(new QPushButton(QStringLiteral("确认[&O]"), this)),
      cancel_(new QPushButton(QStringLiteral("取消[&C]"), this)), fieldMenu_(new QMenu(this)),
      rules_(new QLabel(this)) {
    rules_->setObjectName(QStringLiteral("RulesLabel"));
    rules_->setWordWrap(true);
    rules_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    rules_->hide();
    setObjectName(QStringLiteral("NewTableFrm"));
    view_->setObjectName(QStringLiteral("MSFlexGrid1"));
    name_->setMinimumWidth(200);
    // No layout manager is used, and layoutControls only moves the label, name box and buttons, so
    // their sizes are fixed here.
    name_->resize(name_->minimumWidth(), name_->sizeHint().height());
    label_->resize(label_->sizeHint().width(), name_->height());
    // Enter in the name box must not close the designer behind the user's back.
    ok_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    ok_->resize(ok_->sizeHint());
    cancel_->resize(cancel_->sizeHint());
    initDesignerGrid(grid_);

    fieldMenu_->setObjectName(QStringLiteral("idm_DeleteField"));
    QAction* remove = fieldMenu_->addAction(QStringLiteral("删除字段"));
    remove->setObjectName(QStringLiteral("idm_Delete"));
    QAction* modify = fieldMenu_->addAction(QStringLiteral("修改字段"));
    modify->setObjectName(QStringLiteral("idm_ModifyField"));
    connect(remove, &QAction::triggered, this, &TableDesignerDialog::deleteField);
    connect(modify, &QAction::triggered, this, &TableDesignerDialog::editRow);
    fieldMenu_->addSeparator();
    QAction* newRule = fieldMenu_->addAction(QStringLiteral("添加规则"));
    newRule->setObjectName(QStringLiteral("idm_AddRule"));
    QAction* oldRule = fieldMenu_->addAction(QStringLiteral("删除规则"));
    oldRule->setObjectName(QStringLiteral("idm_DropRule"));
    connect(newRule, &QAction::triggered, this, &TableDesignerDialog::addRule);
    connect(oldRule, &QAction::triggered, this, &TableDesignerDialog::dropRule);

    connect(view_, &GridView::mousePressed, this, &TableDesignerDialog::onPressed);
    connect(view_, &GridView::doubleClicked, this, &TableDesignerDialog::onDoubleClicked);
    connect(ok_, &QPushButton::clicked, this, &TableDesignerDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Must come before reject, whose override does nothing while closing_ is false.
        closing_ = true;
        reject();
    });

    resize(640, 480);
    setMode(designer::Create);
}

// Deleting the view also takes it out of the window's child list, so it is not deleted a second
// time.
TableDesignerDialog::~TableDesignerDialog() {
    // The view listens to the grid, which goes before the window's children.
    delete view_;
}

// Changes only the mode and the name box; the grid and the rules list stay as they are until
// fillFields runs.
void TableDesignerDialog::setMode(designer::Mode mode) {
    mode_ = mode;
    name_->setEnabled(mode == designer::Create);
}

Result<int> TableDesignerDialog::fillFields(int iTable, bool keepRows) {
    // The namespace is spelled out because the plain name would find this member function. The
    // rules are refreshed even when reading the fields failed, and they come from tableIndex_, not
    // iTable, so both should name the same table.
    Result<int> n = morvane::fillFields(grid_, db_, iTable, keepRows);
    showRules();
    return n;
}

// Places everything by hand from the window size. With a 640 x 480 window and a name box and
// buttons 24 high, the grid starts at 32 and is 480 - 24 - 24 - 28 = 404 high, ending at 436; the
// buttons start at 448. A rules text 40 high takes 44 from the grid, which then ends at 392, with
// the rules from 396 to 436.
void TableDesignerDialog::layoutControls() {
    const int w = width();
    const int h = height();
    const int top = label_->width() + name_->width();
    label_->move((w - top) / 2, Margin);
    name_->move(label_->x() + label_->width(), Margin);
    const int gridWidth = w - 2 * Margin;
    // isHidden tells only whether the label itself was hidden. isVisible would also be false
    // before the window is shown, and rules loaded by then would get no room.
    const int rulesHeight = !rules_->isHidden() ? rules_->heightForWidth(w - 2 * Margin) : 0;
    const int gridHeight = h - name_->height() - ok_->height() - 7 * Margin -
                           (rulesHeight > 0 ? rulesHeight + Margin : 0);
    view_->move(Margin, Margin + name_->height() + Margin);
    // In a window too small for the grid, the view keeps its last size.
    if (gridWidth > 0 && gridHeight > 0)
        view_->resize(gridWidth, gridHeight);
    if (rulesHeight > 0)
        rules_->setGeometry(Margin, view_->y() + view_->height() + Margin, w - 2 * Margin,
                            rulesHeight);
    const int buttonTop = h - ok_->height() - 2 * Margin;
    const int middle = w / 2;
    // At a width of 640 the button centres are (40 + 320) / 2 = 180 and (320 + 600) / 2 = 460,
    // each 180 from its own side.
    ok_->move((ButtonInset + middle) / 2 - ok_->width() / 2, buttonTop);
    cancel_->move((middle + w - ButtonInset) / 2 - cancel_->width() / 2, buttonTop);
}

void TableDesignerDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutControls();
}

void TableDesignerDialog::closeEvent(QCloseEvent* event) {
    // No close box: the window goes through its buttons only.
    if (closing_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TableDesignerDialog::reject() {
    if (closing_)
        QDialog::reject();
}

void TableDesignerDialog::onPressed(Qt::MouseButton button, Qt::KeyboardModifiers, QPointF pos) {
    // Kept for onDoubleClicked, which receives no position of its own.
    pressed_ = pos;
    if (button == Qt::RightButton && mode_ == designer::Modify)
        fieldMenu_->popup(view_->mapToGlobal(pos.toPoint()));
}

// Both values are in the view's coordinates: the viewport begins below the header, so a smaller y
// was a press on the header.
void TableDesignerDialog::onDoubleClicked() {
    // The header row holds no field.
    if (pressed_.y() < view_->viewport()->geometry().top())
        return;
    editRow();
}

void TableDesignerDialog::editRow() {
    if (mode_ == designer::View)
        return;
    // Row and column are taken before the dialog runs, so the result goes to the row the edit
    // began on. Row 0 is the header.
    const int e = grid_.row();
    const int c = grid_.col();
    if (e <= 0)
        return;
    auto cell = [this, e](int col) { return grid_.textMatrix(e, col); };
    FieldEdit initial;
    initial.description = cell(designer::Description).trimmed();
    initial.dictionary = cell(designer::Dictionary).trimmed();
    const bool flagged = !cell(designer::FileFlag).trimmed().isEmpty();
    if (mode_ == designer::Create) {
        initial.name = cell(designer::Name);
        // A defined row shows its own type and size; an empty one offers Text(50).
        const QString type = cell(designer::Type).trimmed();
        initial.type = type.isEmpty() ? QStringLiteral("Text") : type;
        initial.size = type.isEmpty() ? 50 : int(leadingNumber(cell(designer::Size)));
        initial.fileChecked = flagged;
    } else {
        initial.name = cell(designer::Name).trimmed();
        initial.type = cell(designer::Type);
        initial.size = int(leadingNumber(cell(designer::Size)));
        // Outside create mode the file mark counts only for a text field, whatever the case of the
        // type's name.
        initial.fileChecked = flagged && initial.type.toLower() == u"text";
    }
    // The checks of a field that exists are edited with it.
    if (mode_ == designer::Modify && db_ && !initial.name.isEmpty()) {
        // If the checks cannot be read, the reason is shown and initial.check stays empty. The
        // dialog then opens without check rows, and the stored checks are not written afterwards.
        try {
            initial.check = loadChecks(*db_, tableName()).checkOf(initial.name);
        } catch (const engine::Error& e) {
            prompt_.inform(titles::Notice, e.message());
        }
    }
    const std::optional<FieldEdit> edit = FieldDialog::edit(initial, prompt_, this);
    if (!edit)
        return;
    if (mode_ == designer::Create) {
        writeFieldRow(grid_, e, *edit);
        grid_.setCol(c);
    } else if (applyFieldEdit(db_, tableIndex_, grid_, e, *edit, prompt_) && edit->check &&
               !edit->name.isEmpty()) {
        // Runs only after the field change succeeded and the field was not removed by an empty
        // name. The fields are read again so that the check is set against the changed definition,
        // including a new name. A refusal comes back as text and an engine error is thrown; either
        // is reported, and the field change is not taken back here.
        try {
            QList<FieldInfo> fields;
            readTableFields(*db_, tableIndex_, fields, 100000);
            if (const QString refused = setFieldCheck(*db_, tableName(), fields, *edit->check);
                !refused.isEmpty())
                prompt_.inform(titles::Notice, refused);
        } catch (const engine::Error& e) {
            prompt_.inform(titles::Notice, e.message());
        }
    }
}

// Gives an empty name without a database or when the engine throws, so the lookup itself never
// throws an engine error at its callers.
QString TableDesignerDialog::tableName() const {
    try {
        return db_ ? db_->tableName(tableIndex_) : QString();
    } catch (const engine::Error&) {
        return {};
    }
}

void TableDesignerDialog::showRules() {
    QStringList lines;
    if (db_ && mode_ != designer::Create) {
        try {
            // One arg call fills all four places at once, so a percent sign followed by a digit in
            // a rule's own text is not taken for a placeholder.
            for (const RecordRule& r : loadChecks(*db_, tableName()).rules)
                lines << QStringLiteral("%1：%2（%3）%4")
                             .arg(r.name, r.expression, r.message,
                                  r.confirmable ? QStringLiteral("，可确认后保存") : QString());
        } catch (const engine::Error& e) {
            // A read failure becomes a line of the list, so it shows in the label instead of a
            // message box.
            lines << e.message();
        }
    }
    rules_->setText(lines.isEmpty() ? QString() : QStringLiteral("规则：\n") + lines.join(u'\n'));
    // Visibility must be set before layoutControls, which gives the label room only when it is not
    // hidden.
    rules_->setVisible(!lines.isEmpty());
    layoutControls();
}

// Asks for the parts one after another; cancelling any text question, or leaving the name blank,
// drops the whole rule with nothing written. The mode is tested here too because the method is
// public and can be called without the menu.
void TableDesignerDialog::addRule() {
    if (mode_ != designer::Modify || !db_)
        return;
    const auto name = LineInputDialog::ask(this, QStringLiteral("添加规则"),
                                           QStringLiteral("规则名称："), QString());
    if (!name || name->trimmed().isEmpty())
        return;
    const auto expression =
        LineInputDialog::ask(this, QStringLiteral("添加规则"),
                             QStringLiteral("比较（如 就诊日期 >= 出生日期）："), QString());
    if (!expression)
        return;
    const auto message = LineInputDialog::ask(this, QStringLiteral("添加规则"),
                                              QStringLiteral("不符合时的提示："), QString());
    if (!message)
        return;
    // The answer is only stored with the rule: saying no still adds it, as one that cannot be
    // overridden.
    const bool confirmable =
        prompt_.ask(titles::Notice, QStringLiteral("不符合这条规则的记录可以确认后仍然保存吗？"));
    try {
        QList<FieldInfo> fields;
        readTableFields(*db_, tableIndex_, fields, 100000);
        if (const QString refused = morvane::addRule(
                *db_, tableName(), fields, {name->trimmed(), *expression, *message, confirmable});
            !refused.isEmpty())
            prompt_.inform(titles::Notice, refused);
    } catch (const engine::Error& e) {
        prompt_.inform(titles::Notice, e.message());
    }
    // The list is read again after a refusal as well, so it shows what the database holds.
    showRules();
}

void TableDesignerDialog::dropRule() {
    if (mode_ != designer::Modify || !db_)
        return;
    const auto name = LineInputDialog::ask(this, QStringLiteral("删除规则"),
                                           QStringLiteral("规则名称："), QString());
    if (!name || name->trimmed().isEmpty())
        return;
    // The name is trimmed as in addRule, so spaces typed around it do not prevent a match.
    if (const QString refused = morvane::dropRule(*db_, tableName(), name->trimmed());
        !refused.isEmpty())
        prompt_.inform(titles::Notice, refused);
    showRules();
}

void TableDesignerDialog::deleteField() {
    if (mode_ != designer::Modify)
        return;
    // The test is whether the call failed, not the bool it carries; only a failure has an error
    // text to show.
    if (const Result<bool> deleted = deleteFieldRow(db_, tableIndex_, grid_, grid_.row(), prompt_);
        !deleted)
        prompt_.inform(titles::Notice, deleted.error());
}

void TableDesignerDialog::confirm() {
    // When the new table is not accepted, the designer stays open with its rows and closing_ still
    // false. The other modes have nothing left to save.
    if (mode_ == designer::Create && !confirmNewTable(db_, grid_, name_->text(), prompt_))
        return;
    closing_ = true;
    accept();
}

} // namespace morvane
