/*
 * Puts up the dialog that asks for one query condition and hands the answer back as text, operator
 * code and range. ask() sets the field's name and type before exec(), because the type decides
 * which comparisons are offered, and operatorCode() later reads the choice by that same type.
 * Typing changes only the text box until confirm() copies it, trimmed, into queryText_. Only
 * confirm() sets confirmed_ to true, and ask() returns a condition on that flag alone.
 */
#include "query/ui/querydialog.h"

#include "common/units.h"
#include "query/recordquery.h"
#include "ui/placement.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

namespace morvane {

namespace {

constexpr int FontPoints = 10;

} // namespace

QueryDialog::QueryDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      label_(new QLabel), text_(new QLineEdit),
      shownRowsOnly_(new QCheckBox(QStringLiteral("在搜索结果中查询"))),
      caseSensitive_(new QCheckBox(QStringLiteral("区分大小写"))) {
    setObjectName(QStringLiteral("QueryFrm"));
    setWindowTitle(QStringLiteral("输入查询条件"));
    label_->setObjectName(QStringLiteral("Label1"));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setBuddy(text_);
    text_->setObjectName(QStringLiteral("Text1"));
    shownRowsOnly_->setObjectName(QStringLiteral("Check1"));
    caseSensitive_->setObjectName(QStringLiteral("Check2"));
    caseSensitive_->hide();
    auto* ok = new QPushButton(QStringLiteral("确认[&O]"));
    ok->setObjectName(QStringLiteral("Command1"));
    auto* cancel = new QPushButton(QStringLiteral("取消[&C]"));
    cancel->setObjectName(QStringLiteral("Command2"));
    ok->setDefault(true);

    QFont font = this->font();
    font.setPointSize(FontPoints);
    for (QWidget* w :
         std::initializer_list<QWidget*>{label_, text_, shownRowsOnly_, caseSensitive_})
        w->setFont(font);

    auto* line = new QHBoxLayout;
    line->addWidget(label_);
    line->addWidget(text_, 1);
    // The case box stands where the third comparison stands for fields
    // other than Text and Memo.
    auto* choices = new QGridLayout;
    // Radio buttons with the same parent exclude each other by default, so checking one unchecks
    // the others. Object names count from 1, indexes from 0.
    for (int i = 0; i < 3; ++i) {
        options_[i] = new QRadioButton;
        options_[i]->setObjectName(QStringLiteral("Option%1").arg(i + 1));
        options_[i]->setFont(font);
        choices->addWidget(options_[i], 0, i);
    }
    choices->addWidget(caseSensitive_, 0, 2);
    auto* range = new QHBoxLayout;
    range->addStretch();
    range->addWidget(shownRowsOnly_);
    range->addStretch();
    // The widgets above were made without a parent; joining the dialog's own layout makes them its
    // children, so they are deleted with it.
    auto* all = new QVBoxLayout(this);
    all->addLayout(line);
    all->addLayout(choices);
    all->addLayout(range);
    all->addLayout(buttonRow(ok, cancel));

    // The design size counts the title bar, which Qt keeps outside.
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    setFixedSize(units::twipsToPixels(5745), units::twipsToPixels(3390) - titleBar);

    connect(ok, &QPushButton::clicked, this, &QueryDialog::confirm);
    // Escape and the title bar's close button do not pass through here; after them confirmed_ is
    // still false because confirm() never ran.
    connect(cancel, &QPushButton::clicked, this, [this] {
        confirmed_ = false;
        reject();
    });
    // This must follow the layouts: setVisible(true) on a widget that has no parent yet would open
    // it as a window of its own.
    setFieldType(0);
}

void QueryDialog::setFieldName(const QString& name) {
    fieldName_ = name;
    label_->setText(name + QStringLiteral("："));
}

void QueryDialog::setFieldType(int type) {
    fieldType_ = type;
    const bool text = query::hasTextComparisons(type);
    options_[2]->setVisible(!text);
    caseSensitive_->setVisible(text);
    options_[0]->setText(QStringLiteral("等于"));
    options_[1]->setText(text ? QStringLiteral("包含") : QStringLiteral("大于等于"));
    options_[2]->setText(QStringLiteral("小于等于"));
    // Going back to the first comparison keeps a third option that has just been hidden from
    // staying checked.
    options_[0]->setChecked(true);
}

void QueryDialog::setQueryText(const QString& text) {
    queryText_ = text;
    text_->setText(text);
}

// The third option is what remains when the first two are unchecked. On a Text field the second
// option with the case box ticked gives ContainsCase (6). On other types a tick left in the hidden
// case box has no effect.
int QueryDialog::operatorCode() const {
    const int option = options_[0]->isChecked() ? 0 : options_[1]->isChecked() ? 1 : 2;
    return query::operatorCode(fieldType_, option, caseSensitive_->isChecked());
}

int QueryDialog::searchRange() const {
    return shownRowsOnly_->isChecked() ? query::ShownRows : query::WholeTable;
}

// A blank text leaves the dialog open and unconfirmed, while "  ab " is accepted as "ab".
void QueryDialog::confirm() {
    queryText_ = query::conditionText(text_->text());
    if (queryText_.isEmpty())
        return;
    confirmed_ = true;
    accept();
}

// The screen's own left and top are added because a second monitor need not start at 0.
void QueryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* s = screen()) {
        const QRect area = s->geometry();
        const QSize size = frameGeometry().size();
        move(area.left() + (area.width() - size.width()) / 2 + units::twipsToPixels(3000),
             area.top() + (area.height() - size.height()) / 2);
    }
}

std::optional<QueryDialog::Condition> QueryDialog::ask(QWidget* owner, const QString& fieldName,
                                                       int fieldType) {
    QueryDialog dialog(owner);
    dialog.setFieldName(fieldName);
    dialog.setFieldType(fieldType);
    dialog.setQueryText(QString());
    dialog.exec();
    if (!dialog.confirmed())
        return std::nullopt;
    return Condition{dialog.queryText(), dialog.operatorCode(), dialog.searchRange()};
}

} // namespace morvane
