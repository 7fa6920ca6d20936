/*
 * Runs a modal form with one row for each field of a record and hands back the typed texts, or
 * nothing when the user did not confirm. ask() builds the dialog, runs it and reads it; the
 * constructor loads the table's checks and lays out the panel before it creates the rows.
 * Captions, boxes and check messages are appended in field order, so one index serves for a field,
 * its box and its message. Events of the boxes and of the sheet under them arrive through
 * eventFilter(), which drives the side list, the focus, the dragging and the check of a box that
 * is left. confirm() then judges the record as a whole and keeps the form open until it passes or
 * its exceptions are accepted.
 */
#include "records/ui/recordinputdialog.h"

#include "checks/entrychecks.h"
#include "common/prompt.h"
#include "common/units.h"
#include "engine/engine.h"
#include "files/ui/pictureviewerwindow.h"
#include "records/inputform.h"
#include "ui/waitcursor.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace morvane {

namespace {

constexpr double FontPoints = 10;
const int CaptionWidth = units::twipsToPixels(1335);
const int BoxWidth = units::twipsToPixels(2535);
const int BoxHeight = units::twipsToPixels(450);
const int ListWidth = units::twipsToPixels(2055);
// The room beside the boxes for their failed checks, in forms of tables with checks.
const int CheckWidth = units::twipsToPixels(3000);

void setPointSize(QWidget* w) {
    QFont f = w->font();
    f.setPointSizeF(FontPoints);
    w->setFont(f);
}

// A kind without a colour of its own leaves the switch and gets black.
QColor captionColour(CaptionKind kind) {
    switch (kind) {
    case CaptionKind::Dictionary:
        return QColor(255, 0, 0);
    case CaptionKind::File:
        return QColor(160, 0, 192);
    case CaptionKind::Plain:
        break;
    }
    return Qt::black;
}

} // namespace

// Initialisers run in the order in which the class declares its members, so panel_ has to be
// declared before scroll_ and sheet_, which take it as their parent.
RecordInputDialog::RecordInputDialog(const RecordFormRequest& request, engine::Database* db,
                                     const Settings& settings, Prompt& prompt,
                                     FileDialog& fileDialog, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      request_(request), db_(db), settings_(settings), prompt_(prompt), fileDialog_(fileDialog),
      panel_(new QWidget(this)), scroll_(new QScrollBar(Qt::Vertical, panel_)),
      sheet_(new QWidget(panel_)), list_(new QListWidget(this)), properties_(new QLabel(this)),
      confirm_(new QPushButton(request.confirmCaption, this)),
      cancel_(new QPushButton(QStringLiteral("取消[&C]"), this)),
      confirmAnyway_(new QPushButton(ConfirmAnyway, this)) {
    setObjectName(QStringLiteral("InputFrm"));
    setWindowTitle(request.caption.isEmpty() ? QStringLiteral("记录输入或修改") : request.caption);
    panel_->setObjectName(QStringLiteral("Picture2"));
    scroll_->setObjectName(QStringLiteral("VScroll1"));
    sheet_->setObjectName(QStringLiteral("Picture1"));
    list_->setObjectName(QStringLiteral("List1"));
    properties_->setObjectName(QStringLiteral("Label2"));
    confirm_->setObjectName(QStringLiteral("Command1"));
    cancel_->setObjectName(QStringLiteral("Command2"));
    confirmAnyway_->setObjectName(QStringLiteral("ConfirmAnyway"));
    confirmAnyway_->setAutoDefault(false);
    confirmAnyway_->hide();
    connect(confirmAnyway_, &QPushButton::clicked, this, &RecordInputDialog::confirmAnyway);
    if (db_ && !request.table.isEmpty()) {
        // Failing to load the checks does not stop the form from opening. The message is kept, and
        // confirm() shows it and refuses to go on, so no record is confirmed with its checks
        // unread.
        try {
            checker_ = RecordChecker::forTable(*db_, request.table, request.fields);
        } catch (const engine::Error& e) {
            checksProblem_ = e.message();
        }
    }

    panel_->setAutoFillBackground(true);
    QPalette grey = panel_->palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    panel_->setPalette(grey);
    QPalette yellow = list_->palette();
    yellow.setColor(QPalette::Base, QColor(255, 255, 192));
    list_->setPalette(yellow);
    setPointSize(list_);
    list_->hide();
    properties_->setWordWrap(true);
    properties_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Enter moves between the boxes; only the button confirms.
    confirm_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    sheet_->installEventFilter(this);
    // The sheet and the scroll bar are siblings inside the panel and overlap at its right edge;
    // this order keeps the bar on top, where the mouse can reach it.
    sheet_->lower();
    scroll_->raise();

    connect(confirm_, &QPushButton::clicked, this, &RecordInputDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        confirmed_ = false;
        reject();
    });
    // The bar's value is the number of pixels hidden above the panel, hence the minus sign. The x
    // position is kept because the sheet can also be dragged sideways.
    connect(scroll_, &QScrollBar::valueChanged, this,
            [this](int value) { sheet_->move(sheet_->x(), -value); });
    // Writes the picked value into the box that boxClicked() or showDictionary() last made
    // current. The range test covers a pick made when no box is current.
    auto choose = [this](QListWidgetItem* item) {
        if (item && currentBox_ >= 0 && currentBox_ < boxes_.size())
            boxes_[currentBox_]->setText(item->text());
    };
    connect(list_, &QListWidget::itemClicked, this, choose);
    connect(list_, &QListWidget::itemActivated, this, choose);

    const bool checked = checker_ && !checker_->isEmpty();
    resize(units::twipsToPixels(6720) + (checked ? CheckWidth : 0), units::twipsToPixels(7125));
    // A hidden widget gets its resize event only when it is shown, so the layout is called
    // directly here. buildBoxes() comes last because it takes the sheet's width as it stands and
    // compares the sheet's height with the panel's.
    layoutControls();
    sheet_->resize(std::max(1, panel_->width() - 1), panel_->height());
    buildBoxes(request);
}

// The answer rests on confirmed_, so leaving the form by its close button yields nullopt. That
// keeps a cancelled form distinct from a confirmed one whose boxes are all blank.
std::optional<QStringList> RecordInputDialog::ask(const RecordFormRequest& request,
                                                  engine::Database* db, const Settings& settings,
                                                  Prompt& prompt, FileDialog& fileDialog,
                                                  QWidget* owner) {
    RecordInputDialog form(request, db, settings, prompt, fileDialog, owner);
    form.exec();
    if (!form.confirmed())
        return std::nullopt;
    return form.texts();
}

// Works in stages: what the fields themselves refuse, then a failure to load the checks, then the
// table's checks. Each stage that objects returns before accept(), and the typed texts stay in the
// boxes. For a modification the old texts go along, so that the new ones can be compared with
// them.
void RecordInputDialog::confirm() {
    // A record that cannot be stored keeps the form open with what was typed,
    // the refused box in focus.
    const auto refusal =
        refusedBox(request_.fields, texts(), request_.modify ? FormUse::Modify : FormUse::Add,
                   request_.modify ? request_.texts : QStringList());
    if (refusal) {
        prompt_.inform(titles::Notice, refusal->message);
        if (refusal->box >= 0 && refusal->box < boxes_.size())
            boxes_[refusal->box]->setFocus();
        return;
    }
    if (!checksProblem_.isEmpty()) {
        prompt_.inform(titles::Notice, checksProblem_);
        return;
    }
    if (checker_) {
        const QList<CheckFailure> failures =
            checker_->checkBoxes(texts(), use(), request_.modify ? request_.texts : QStringList());
        showFailures(failures);
        QStringList messages;
        bool refused = false;
        // Rules gathered by an earlier press of the button must not be added to those of this one.
        pendingConfirmations_.clear();
        for (const CheckFailure& f : failures) {
            messages << f.message;
            // One failure that cannot be confirmed refuses the whole record, whatever else could
            // be. With a confirmable failure on box 2 and a plain one on box 4, the message names
            // both, and the focus goes to box 4 because the loop below skips the confirmable one.
            refused = refused || !f.confirmable;
            if (f.confirmable)
                pendingConfirmations_ << f.rule;
        }
        if (refused) {
            prompt_.inform(titles::Notice, messages.join(u'\n'));
            for (const CheckFailure& f : failures)
                if (!f.confirmable && f.field >= 0 && f.field < boxes_.size()) {
                    boxes_[f.field]->setFocus();
                    break;
                }
            return;
        }
        if (!pendingConfirmations_.isEmpty()) {
            // Rules that allow exceptions: the user looks, then confirms.
            confirmAnyway_->show();
            confirmAnyway_->setFocus();
            return;
        }
    }
    confirmed_ = true;
    accept();
}

// Accepts a record whose failures allow exceptions. The rules are appended to the caller's list,
// if it gave one, so the caller can tell which exceptions the user agreed to; what the list
// already held stays.
void RecordInputDialog::confirmAnyway() {
    if (pendingConfirmations_.isEmpty())
        return;
    if (request_.confirmedRules)
        *request_.confirmedRules << pendingConfirmations_;
    confirmed_ = true;
    accept();
}

// Rewrites every message label, so a box without a failure has its old message cleared. Several
// failures of one box are joined line by line, and the tooltip repeats them in case the label is
// too small. The extra button is only hidden here; confirm() decides when to show it.
void RecordInputDialog::showFailures(const QList<CheckFailure>& failures) {
    for (int i = 0; i < checkMessages_.size(); ++i) {
        QStringList lines;
        for (const CheckFailure& f : failures)
            if (f.field == i)
                lines << f.message;
        checkMessages_[i]->setText(lines.join(u'\n'));
        checkMessages_[i]->setToolTip(checkMessages_[i]->text());
    }
    bool confirmable = false;
    for (const CheckFailure& f : failures)
        confirmable = confirmable || f.confirmable;
    if (!confirmable)
        confirmAnyway_->hide();
}

// Checks one box as it loses the focus and writes the result beside it, without a message box or a
// move of the focus. What the field itself refuses comes before the table's checks. In a
// modification, a box that holds its old text again gets its message cleared. The labels are made
// in the same loop as the boxes, so the range test on them covers boxes_ too.
void RecordInputDialog::checkLeftBox(int i) {
    if (!checker_ || i < 0 || i >= checkMessages_.size())
        return;
    // A change checks only what it changes, as when it is confirmed.
    QString message;
    const QString text = boxes_[i]->text();
    if (!request_.modify || text != request_.texts.value(i)) {
        QStringList others = texts();
        // With the boxes "7" and "abc" and i = 1, others becomes "7" and "abc\n": box 0 counts as
        // unchanged, and box 1 as changed.
        others[i] = text + u'\n'; // differs, so only box i is read
        QStringList typed = texts();
        if (const auto refusal = refusedBox(request_.fields, typed, use(), others);
            refusal && refusal->box == i)
            message = refusal->message;
        else if (const auto failure = checker_->checkBox(i, text, use()))
            message = failure->message;
    }
    checkMessages_[i]->setText(message);
    checkMessages_[i]->setToolTip(message);
}

// The texts are in field order, as refusedBox() and the checker expect, and are not trimmed.
QStringList RecordInputDialog::texts() const {
    QStringList t;
    for (const QLineEdit* box : boxes_)
        t << box->text();
    return t;
}

void RecordInputDialog::buildBoxes(const RecordFormRequest& request) {
    const int n = int(request.fields.size());
    // Distance from one row to the next. If BoxHeight is 30, rows start 34 pixels apart at y = 2,
    // 36, 70, and ten fields of a modification give a sheet of 340 + 16 = 356 pixels.
    const int p = BoxHeight + 4;
    sheet_->resize(sheet_->width(), p * n + (request.modify ? 16 : 32));
    for (int i = 0; i < n; ++i) {
        const FieldInfo& f = request.fields[i];
        auto* caption = new QLabel(f.name, sheet_);
        auto* box = new QLineEdit(sheet_);
        caption->setObjectName(QStringLiteral("Label1"));
        box->setObjectName(QStringLiteral("Text1"));
        setPointSize(caption);
        setPointSize(box);
        QPalette colour = caption->palette();
        colour.setColor(QPalette::WindowText, captionColour(captionKind(f)));
        caption->setPalette(colour);
        caption->setGeometry(2, p * i + 2, CaptionWidth, BoxHeight);
        // QRect::right() is the last pixel inside the rectangle, so the first +1 steps past the
        // caption and the second leaves a gap of one pixel. A caption at x = 2 that is 89 wide
        // ends at 90, and the box starts at 92.
        box->setGeometry(caption->geometry().right() + 1 + 1, caption->y(), BoxWidth, BoxHeight);
        if (f.type == engine::Boolean) {
            // A Yes/No box needs little room: the rest says what it takes.
            auto* hint = new QLabel(YesNoHint, sheet_);
            hint->setObjectName(QStringLiteral("YesNoHint"));
            hint->setToolTip(QStringLiteral("可以填写：") + YesNoAccepted);
            setPointSize(hint);
            const int hintWidth = hint->sizeHint().width() + 4;
            box->resize(BoxWidth - hintWidth, BoxHeight);
            hint->setGeometry(box->geometry().right() + 4, box->y(), hintWidth, BoxHeight);
            box->setToolTip(hint->toolTip());
        }
        // value() gives an empty text when the request holds fewer texts than fields, as it may
        // for a new record.
        const QString text = request.texts.value(i);
        // A stored value longer than the limit is shown whole, never cut.
        if (const int max = boxMaxLength(f); max > 0)
            box->setMaxLength(std::max(max, int(text.size())));
        // The limit has to be set before the text, since QLineEdit cuts a text to the limit in
        // force. With a limit of 10 and a stored text of 14 characters, the limit becomes 14 and
        // nothing is lost.
        box->setText(text);
        box->installEventFilter(this);
        captions_ << caption;
        boxes_ << box;
        // The condition is the same for all rows, so there is either one message label for each
        // box or none at all; checkLeftBox() and showFailures() rely on this.
        if (checker_ && !checker_->isEmpty()) {
            auto* message = new QLabel(sheet_);
            message->setObjectName(QStringLiteral("CheckMessage"));
            setPointSize(message);
            QPalette red = message->palette();
            red.setColor(QPalette::WindowText, QColor(192, 0, 0));
            message->setPalette(red);
            message->setGeometry(box->geometry().right() + 6, box->y(), CheckWidth - 24, BoxHeight);
            checkMessages_ << message;
        }
    }
    updateScrollBar();
}

void RecordInputDialog::updateScrollBar() {
    // The part of the sheet that does not fit. A sheet of 700 in a panel of 450 gives a range of 0
    // to 250, and at 250 the sheet's bottom edge meets the panel's.
    const int over = sheet_->height() - panel_->height();
    if (over > 0) {
        scroll_->setRange(0, over);
        scroll_->setSingleStep(5);
        scroll_->setPageStep(20);
        scroll_->setValue(0);
        scroll_->show();
    } else {
        scroll_->hide();
    }
}

// Places everything from the dialog's current size. A computed size that is not positive is passed
// over and the old one kept, so a very small window never gives a widget a negative size.
void RecordInputDialog::layoutControls() {
    const QSize inner = size();
    const int buttonHeight = confirm_->sizeHint().height();
    panel_->move(1, 1);
    const int buttonTop = inner.height() - buttonHeight - 5;
    if (buttonTop > 0) {
        // The buttons are centred on a quarter and on five eighths of the width: at 448 pixels, on
        // 112 and 280.
        confirm_->move(inner.width() / 4 - confirm_->width() / 2, buttonTop);
        cancel_->move(inner.width() * 5 / 8 - cancel_->width() / 2, buttonTop);
        confirmAnyway_->resize(confirmAnyway_->sizeHint());
        confirmAnyway_->move(inner.width() - confirmAnyway_->width() - 8, buttonTop);
    }
    const int panelWidth = inner.width() - ListWidth - 3;
    const int panelHeight = inner.height() - 10 - buttonHeight;
    panel_->resize(panelWidth > 0 ? panelWidth : panel_->width(),
                   panelHeight > 0 ? panelHeight : panel_->height());
    // The sheet is moved explicitly because setValue(0) sends no signal when the bar already
    // stands at 0, and a dragged sheet would then stay where it was. A resize therefore returns
    // the form to its top.
    sheet_->move(0, 0);
    scroll_->setValue(0);
    list_->setGeometry(panel_->width() + panel_->x() + 1, 1, ListWidth, panel_->height());
    // The properties text and the dictionary list share one rectangle, which is why
    // showDictionary() raises the list whenever it shows it.
    properties_->setGeometry(list_->geometry());
    const int barHeight = panel_->height() - 4;
    scroll_->setGeometry(panel_->width() - 18 - 1, 2, 18,
                         barHeight > 0 ? barHeight : scroll_->height());
}

void RecordInputDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutControls();
    // Before buildBoxes() has run, the sheet's height says nothing about the rows, so the bar is
    // left alone.
    if (!boxes_.isEmpty())
        updateScrollBar();
}

// Puts the form near the right edge of the screen, 20 mm away from it, and centres it vertically.
// On a screen 1920 wide, a frame of 460 and a gap of 76 pixels put it at 1384. The lower bound of
// 0 keeps the title bar reachable when the form is larger than the screen.
void RecordInputDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = this->screen()) {
        const QRect s = screen->availableGeometry();
        const int mm20 = units::twipsToPixels(units::mmToTwips(20));
        move(s.left() + std::max(0, s.width() - frameGeometry().width() - mm20),
             s.top() + std::max(0, (s.height() - frameGeometry().height()) / 2));
    }
    if (!boxes_.isEmpty())
        boxes_[0]->setFocus();
}

void RecordInputDialog::boxClicked(int i) {
    currentBox_ = i;
    if (i >= 0 && i < request_.fields.size())
        properties_->setText(fieldPropertiesText(request_.fields[i]));
    showDictionary(i);
}

// Shows the values of the field's dictionary beside the form. listDictionary_ names the dictionary
// whose values the list now holds, so moving between boxes that share one does not read it again.
void RecordInputDialog::showDictionary(int i) {
    if (i < 0 || i >= request_.fields.size() || request_.fields[i].dictionary.isEmpty()) {
        list_->hide();
        return;
    }
    const QString& dictionary = request_.fields[i].dictionary;
    if (listDictionary_ != dictionary && db_) {
        std::optional<QStringList> values;
        {
            WaitCursor wait;
            values = dictionaryValues(*db_, dictionary);
        }
        if (values) {
            ++dictionaryReads_;
            // The list and listDictionary_ are both left as they were, so they still agree, and a
            // later visit to this box reads the dictionary again.
            if (values->isEmpty()) {
                list_->hide();
                return;
            }
            list_->clear();
            list_->addItems(*values);
            currentBox_ = i;
            listDictionary_ = dictionary;
            list_->show();
            list_->raise();
            return;
        }
    }
    // Reached when the list already holds this dictionary, and also when there is no database or
    // the read failed. In the last two cases the names differ unless the list was filled before,
    // so another field's values are not offered here.
    list_->setVisible(listDictionary_ == dictionary);
    if (list_->isVisible())
        list_->raise();
}

// Opens the file picker for a file field. The trimmed text of the first box tells the picker which
// record the files belong to, so nothing happens while that box is blank. Without a result the box
// keeps its text.
void RecordInputDialog::boxDoubleClicked(int i) {
    if (i < 0 || i >= request_.fields.size() || !request_.fields[i].isFileField() ||
        boxes_[0]->text().trimmed().isEmpty())
        return;
    const std::optional<QString> count = PictureViewerWindow::pickFiles(
        this, request_.linkedFolder, boxes_[0]->text().trimmed(), request_.fields[i].name,
        settings_, prompt_, fileDialog_, db_ ? db_->name() : QString());
    if (count)
        boxes_[i]->setText(*count);
}

// Moves the focus in a ring. With five boxes, Down on box 4 gives (4 + 1) % 5 = 0, and Up on box 0
// gives (0 + 5 - 1) % 5 = 4; adding n first keeps the remainder from being negative. True makes
// eventFilter() swallow the key. The caller passes an index found in boxes_, so n is at least 1.
bool RecordInputDialog::handleKey(int i, int key) {
    const int n = int(boxes_.size());
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
        boxes_[(i + 1) % n]->setFocus();
        return true;
    }
    if (key == Qt::Key_Up) {
        boxes_[(i + n - 1) % n]->setFocus();
        return true;
    }
    return false;
}

// The positions are in the sheet's own coordinates, which move with it. After a press at x = 100
// and a move to 110, the sheet shifts by 10 and the pointer is at 100 again, so dragStart_ must
// not be updated during the drag.
void RecordInputDialog::dragSheet(QPoint pos) {
    const int innerWidth = panel_->width();
    const int innerHeight = panel_->height();
    if (innerWidth <= 10 || innerHeight <= 10)
        return;
    const int dx = pos.x() - dragStart_.x();
    const int dy = pos.y() - dragStart_.y();
    QPoint at = sheet_->pos();
    // The sheet goes left only while its right edge lies beyond the panel's inner margin, and
    // right only while its left edge has not come 5 pixels in. The test for up and down is the
    // same.
    if ((dx < 0 && sheet_->width() + at.x() > innerWidth - 5) || (dx > 0 && at.x() < 5))
        at.rx() += dx;
    if ((dy < 0 && innerHeight - 5 - at.y() < sheet_->height()) || (dy > 0 && at.y() < 5))
        at.ry() += dy;
    sheet_->move(at);
}

bool RecordInputDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sheet_) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton)
                dragStart_ = e->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->buttons() & Qt::LeftButton)
                dragSheet(e->position().toPoint());
        }
        return QDialog::eventFilter(watched, event);
    }
    // The cast gives null for anything but a line edit, and null is not in boxes_, so other
    // watched objects fall through to the base class.
    const int i = int(boxes_.indexOf(qobject_cast<QLineEdit*>(watched)));
    if (i < 0)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    // A click on a box without the focus brings both events and so calls boxClicked() twice; the
    // press alone covers a click on the box that already has the focus.
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
        boxClicked(i);
        break;
    case QEvent::MouseButtonDblClick:
        boxDoubleClicked(i);
        break;
    case QEvent::KeyPress:
        if (handleKey(i, static_cast<QKeyEvent*>(event)->key()))
            return true;
        break;
    case QEvent::FocusOut:
        // The date is rewritten before checkLeftBox() reads the box, so the check sees the same
        // text that confirm() will. An unchanged text is not set again, as setText() would drop
        // the box's undo history.
        if (request_.fields.value(i).type == engine::Date) {
            const QString d = dateBoxText(boxes_[i]->text());
            if (d != boxes_[i]->text())
                boxes_[i]->setText(d);
        }
        checkLeftBox(i);
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace morvane
