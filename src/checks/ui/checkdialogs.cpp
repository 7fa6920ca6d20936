/*
 * Shows two result lists as dialogs and hands the user's choices back through callbacks. Both
 * dialogs fill a read-only table in list order from their own copy of the results, so a table row
 * number is also the index into that list. The handlers read the current row when they run and
 * look the entry up by it. The violations list stays fixed, while the double-entry list shrinks as
 * differences are resolved, so there the row and the entry have to go together.
 */
#include "checks/ui/checkdialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morvane {

namespace {

// Editing is off because the cells only mirror the list entries, and an edited cell would not
// reach them. Selecting single whole rows lets the dialogs work from currentRow() alone.
QTableWidget* makeTable(const QStringList& headings, QWidget* owner) {
    auto* t = new QTableWidget(0, int(headings.size()), owner);
    t->setHorizontalHeaderLabels(headings);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->hide();
    return t;
}

// Appends at the end, so calls made in list order give row n the list's entry n. The lookups by
// current row depend on this and on sorting staying off, which is QTableWidget's default. The
// table takes ownership of the items.
void addRow(QTableWidget* t, const QStringList& cells) {
    const int row = t->rowCount();
    t->insertRow(row);
    for (int c = 0; c < cells.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

QPushButton* button(const QString& caption, const char* name, QWidget* owner) {
    auto* b = new QPushButton(caption, owner);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one, for example resolving a difference unintentionally.
    b->setAutoDefault(false);
    return b;
}

} // namespace

ViolationsDialog::ViolationsDialog(const QList<Violation>& violations,
                                   std::function<void(int)> jump, QWidget* owner)
    : QDialog(owner), violations_(violations), jump_(std::move(jump)),
      table_(makeTable({QStringLiteral("关键字"), QStringLiteral("字段或规则"),
                        QStringLiteral("值"), QStringLiteral("说明")},
                       this)) {
    setObjectName(QStringLiteral("DataCheckDialog"));
    setWindowTitle(QStringLiteral("数据检查结果"));
    for (const Violation& v : violations_)
        addRow(table_, {v.key, v.subject, v.value, v.message});
    table_->resizeColumnsToContents();
    auto* count = new QLabel(violations_.isEmpty()
                                 ? QStringLiteral("显示的记录都通过了检查。")
                                 : QStringLiteral("共有 %1 处不符合检查。").arg(violations_.size()),
                             this);
    count->setObjectName(QStringLiteral("CountLabel"));
    auto* go = button(QStringLiteral("转到记录"), "JumpButton", this);
    auto* close = button(QStringLiteral("关闭"), "CloseButton", this);
    // Set once, since this list does not change while the dialog is open.
    go->setEnabled(!violations_.isEmpty());
    connect(go, &QPushButton::clicked, this, &ViolationsDialog::jumpToSelected);
    // The signal's row and column are dropped because the handler takes no parameters; it reads
    // the current row, as it does for the button.
    connect(table_, &QTableWidget::cellDoubleClicked, this, &ViolationsDialog::jumpToSelected);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(count, 1);
    buttons->addWidget(go);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    if (!violations_.isEmpty())
        table_->selectRow(0);
    resize(640, 360);
}

void ViolationsDialog::jumpToSelected() {
    const int line = table_->currentRow();
    if (line >= 0 && line < violations_.size() && jump_)
        jump_(violations_[line].row);
}

DoubleEntryDialog::DoubleEntryDialog(const DoubleEntryComparison& comparison, Resolve resolve,
                                     AskValue ask, QWidget* owner)
    : QDialog(owner), differences_(comparison.differences), resolve_(std::move(resolve)),
      ask_(std::move(ask)),
      table_(makeTable({QStringLiteral("关键字"), QStringLiteral("字段"),
                        QStringLiteral("第一次录入"), QStringLiteral("第二次录入")},
                       this)),
      rates_(new QLabel(this)) {
    setObjectName(QStringLiteral("DoubleEntryDialog"));
    setWindowTitle(QStringLiteral("核对二次录入"));
    for (const EntryDifference& d : differences_)
        addRow(table_, {d.key, d.field, d.first, d.second});
    table_->resizeColumnsToContents();
    // The rates and the records entered only once, below the list.
    QStringList rates;
    // Picks lines out of the report by their text, so a change of wording in comparisonLines would
    // empty this label without an error. Each line is copied because replace() works in place.
    for (const QString& line : comparisonLines(comparison))
        if (line.startsWith(QStringLiteral("错误率\t")) ||
            line.contains(QStringLiteral("（记录）")))
            rates << QString(line).replace(u'\t', QStringLiteral("  "));
    rates_->setObjectName(QStringLiteral("RatesLabel"));
    // arg() applies to the first piece only, before the rates are joined on, so a percent sign in
    // a rate line is not taken for a placeholder.
    rates_->setText(QStringLiteral("核对了 %1 对记录。\n").arg(comparison.pairs) +
                    rates.join(u'\n'));
    rates_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* first = button(QStringLiteral("保留第一次"), "KeepFirstButton", this);
    auto* second = button(QStringLiteral("保留第二次"), "KeepSecondButton", this);
    auto* typed = button(QStringLiteral("输入正确值"), "TypeValueButton", this);
    auto* close = button(QStringLiteral("关闭"), "CloseButton", this);
    connect(first, &QPushButton::clicked, this, &DoubleEntryDialog::keepFirst);
    connect(second, &QPushButton::clicked, this, &DoubleEntryDialog::keepSecond);
    connect(typed, &QPushButton::clicked, this, &DoubleEntryDialog::typeValue);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(first);
    buttons->addWidget(second);
    buttons->addWidget(typed);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addWidget(rates_);
    layout->addLayout(buttons);
    if (!differences_.isEmpty())
        table_->selectRow(0);
    resize(640, 480);
}

// An empty optional means the first value is kept and resolve_ is not called; otherwise the text
// must be stored first. If resolve_ returns false, the difference stays listed and can be tried
// again.
void DoubleEntryDialog::resolveSelected(const std::optional<QString>& text) {
    const int line = table_->currentRow();
    if (line < 0 || line >= differences_.size())
        return;
    // Keeping the first value leaves the main table as it is.
    if (text && !resolve_(differences_[line], *text))
        return;
    // Entry and row are removed at the same index, or later selections would act on the wrong
    // difference.
    differences_.removeAt(line);
    table_->removeRow(line);
    if (table_->rowCount() > 0)
        table_->selectRow(std::min(line, table_->rowCount() - 1));
}

void DoubleEntryDialog::keepFirst() {
    resolveSelected(std::nullopt);
}

void DoubleEntryDialog::keepSecond() {
    const int line = table_->currentRow();
    if (line >= 0 && line < differences_.size())
        resolveSelected(differences_[line].second);
}

void DoubleEntryDialog::typeValue() {
    const int line = table_->currentRow();
    if (line < 0 || line >= differences_.size() || !ask_)
        return;
    // A cancelled question must stop here, because passing its empty optional on would count as
    // keeping the first value and drop the difference from the list. An empty string that was
    // typed is still a value and goes on.
    if (const auto text = ask_(differences_[line]))
        resolveSelected(*text);
}

} // namespace morvane
