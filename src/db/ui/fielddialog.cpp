/*
 * Runs the modal form in which one field definition is edited. The constructor fills the boxes
 * from the initial FieldEdit, and whether that carries a check decides for the dialog's whole life
 * if the check rows are shown and a check is handed back. The confirm button reads the boxes
 * through fieldEdit, has the result checked, and only then sets confirmed_ and accepts. The static
 * edit reads the same boxes again once exec has returned, so the caller gets the values that
 * passed.
 */
#include "db/ui/fielddialog.h"

#include "common/prompt.h"
#include "common/units.h"
#include "db/fieldtypes.h"
#include "ui/placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace morvane {

namespace {

constexpr double RightEdgeMm = 30;

} // namespace

FieldDialog::FieldDialog(const FieldEdit& initial, Prompt& prompt, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      prompt_(prompt), name_(new QLineEdit(initial.name)), type_(new QComboBox),
      size_(new QLineEdit(QString::number(initial.size))),
      description_(new QLineEdit(initial.description)),
      dictionary_(new QLineEdit(initial.dictionary)), file_(new QCheckBox),
      editsCheck_(initial.check.has_value()),
      minimum_(new QLineEdit(initial.check ? initial.check->minimum : QString())),
      maximum_(new QLineEdit(initial.check ? initial.check->maximum : QString())),
      required_(new QCheckBox), legal_(new QCheckBox),
      pattern_(new QLineEdit(initial.check ? initial.check->pattern : QString())),
      ok_(new QPushButton(QStringLiteral("确认[&O]"))),
      cancel_(new QPushButton(QStringLiteral("取消[&C]"))) {
    setObjectName(QStringLiteral("FieldDefFrm"));
    setWindowTitle(QStringLiteral("字段定义"));

    // The user may type a type that is not in the list; NoInsert keeps Enter from adding that text
    // as a new item.
    type_->setEditable(true);
    type_->setInsertPolicy(QComboBox::NoInsert);
    type_->addItems(offeredFieldTypeNames());
    // Must follow addItems, which makes the first item current and puts its name in the edit line.
    type_->setEditText(initial.type);
    // Only Text has a size to choose; the other types have theirs.
    size_->setEnabled(fieldSizeEditable(fieldTypeCode(initial.type)));
    file_->setChecked(initial.fileChecked);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("字段名称："), name_);
    form->addRow(QStringLiteral("字段类型："), type_);
    form->addRow(QStringLiteral("字段长度："), size_);
    form->addRow(QStringLiteral("字段说明："), description_);
    form->addRow(QStringLiteral("输入字典表："), dictionary_);
    form->addRow(QStringLiteral("是否文件名称："), file_);
    minimum_->setObjectName(QStringLiteral("CheckMinimum"));
    maximum_->setObjectName(QStringLiteral("CheckMaximum"));
    required_->setObjectName(QStringLiteral("CheckRequired"));
    legal_->setObjectName(QStringLiteral("CheckLegal"));
    pattern_->setObjectName(QStringLiteral("CheckPattern"));
    if (editsCheck_) {
        required_->setChecked(initial.check->required);
        legal_->setChecked(initial.check->legal);
        minimum_->setPlaceholderText(QStringLiteral("数值、日期或 today"));
        maximum_->setPlaceholderText(QStringLiteral("数值、日期或 today"));
        pattern_->setPlaceholderText(QStringLiteral("正则表达式，如 [A-Z]\\d{3}"));
        form->addRow(QStringLiteral("最小值："), minimum_);
        form->addRow(QStringLiteral("最大值："), maximum_);
        form->addRow(QStringLiteral("必须填写："), required_);
        form->addRow(QStringLiteral("只取字典中的值："), legal_);
        form->addRow(QStringLiteral("文本格式："), pattern_);
    } else {
        // These boxes get no form row, so no layout would adopt them. The dialog is made their
        // parent so that they are deleted with it and the accessors stay valid; hiding them keeps
        // them from appearing in its top left corner.
        for (QWidget* w :
             std::initializer_list<QWidget*>{minimum_, maximum_, required_, legal_, pattern_}) {
            w->setParent(this);
            w->hide();
        }
    }
    auto* buttons = buttonRow(ok_, cancel_);
    auto* all = new QVBoxLayout(this);
    // The form had no widget while its rows were added. Nesting it in the dialog's own layout is
    // what makes the dialog the parent of the labels and boxes.
    all->addLayout(form);
    all->addLayout(buttons);
    // The window follows the layout's size hint, so it is taller when the check rows are present.
    all->setSizeConstraint(QLayout::SetFixedSize);
    name_->setMinimumWidth(units::twipsToPixels(3000));
    ok_->setDefault(true);

    // activated: only a choice from the list sets the size; typing does not.
    connect(type_, &QComboBox::activated, this, &FieldDialog::typeChosen);
    connect(ok_, &QPushButton::clicked, this, &FieldDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<FieldEdit> FieldDialog::edit(const FieldEdit& initial, Prompt& prompt,
                                           QWidget* owner) {
    FieldDialog dialog(initial, prompt, owner);
    // Closing or cancelling leaves confirmed_ false and yields nothing; the boxes are read while
    // the local dialog still exists.
    if (dialog.exec() != QDialog::Accepted || !dialog.confirmed())
        return std::nullopt;
    return dialog.fieldEdit();
}

// Placing waits for the show because it needs the outer frame's size. If the margin comes to 113
// pixels on a 1920 x 1080 screen at 0,0, a 400 x 500 frame has its right edge at 1807 and moves to
// 1407,290.
void FieldDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* s = screen()) {
        const QRect area = s->geometry();
        const QSize outer = frameGeometry().size();
        const int right =
            area.left() + area.width() - units::twipsToPixels(units::mmToTwips(RightEdgeMm));
        move(right - outer.width(), area.top() + (area.height() - outer.height()) / 2);
    }
}

// Replaces whatever size was typed before, also for a type whose size box is then disabled, so the
// box shows that type's default.
void FieldDialog::typeChosen(int index) {
    const int code = fieldTypeCode(type_->itemText(index));
    size_->setText(QString::number(defaultFieldSize(code)));
    size_->setEnabled(fieldSizeEditable(code));
}

FieldEdit FieldDialog::fieldEdit() const {
    FieldEdit e;
    e.name = name_->text().trimmed();
    e.type = type_->currentText().trimmed();
    e.size = fieldSizeFromText(size_->text());
    e.description = description_->text().trimmed();
    e.dictionary = dictionary_->text().trimmed();
    e.fileChecked = file_->isChecked();
    // The check takes the name now in the box, so it follows a rename. The pattern alone is not
    // trimmed, since spaces can be part of a regular expression. Without check rows e.check stays
    // empty, which tells the caller to leave checks alone.
    if (editsCheck_)
        e.check = FieldCheck{e.name,
                             minimum_->text().trimmed(),
                             maximum_->text().trimmed(),
                             required_->isChecked(),
                             legal_->isChecked(),
                             pattern_->text()};
    return e;
}

void FieldDialog::confirm() {
    const FieldEdit e = fieldEdit();
    // An empty name is how the user removes a field.
    if (!e.name.isEmpty() && e.type.isEmpty())
        return;
    // Each early return keeps the dialog open with the user's input in place.
    if (!checkFieldEdit(e, prompt_))
        return;
    if (e.check && !e.name.isEmpty()) {
        // The check is tested against the definition in the boxes, not the stored one, because a
        // new type or size has not reached the database yet.
        FieldInfo f;
        f.name = e.name;
        f.type = fieldTypeCode(e.type);
        f.size = e.size;
        f.dictionary = e.dictionary;
        if (const QString problem = checkProblem(*e.check, f); !problem.isEmpty()) {
            prompt_.inform(titles::Notice, problem);
            return;
        }
    }
    confirmed_ = true;
    accept();
}

} // namespace morvane
