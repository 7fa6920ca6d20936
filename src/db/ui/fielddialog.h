#pragma once

#include "db/tabledesigner.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace morvane {

class Prompt;

// FieldDialog: the dialog that defines one field of the table designer. It
// takes the row's texts and hands back what the user confirmed; the designer
// decides what reaches the grid and the database. For a field of a table that
// exists it edits the field's checks too: a range (a number, a date or
// "today"), must-enter, legal values only, a pattern.
class FieldDialog : public QDialog {
    Q_OBJECT
public:
    // prompt tells the user why a confirmed definition cannot be taken.
    FieldDialog(const FieldEdit& initial, Prompt& prompt, QWidget* owner);

    // Shows the dialog modally, 30 mm from the screen's right edge; the
    // confirmed edit, or nothing when the user cancelled.
    static std::optional<FieldEdit> edit(const FieldEdit& initial, Prompt& prompt, QWidget* owner);

    // What the boxes hold now, read as the confirm button reads them.
    FieldEdit fieldEdit() const;
    // Was okselect.
    bool confirmed() const { return confirmed_; }

    QLineEdit* nameBox() const { return name_; }
    QComboBox* typeBox() const { return type_; }
    QLineEdit* sizeBox() const { return size_; }
    QLineEdit* descriptionBox() const { return description_; }
    QLineEdit* dictionaryBox() const { return dictionary_; }
    QCheckBox* fileBox() const { return file_; }
    // The check boxes, shown when the field's checks are edited.
    QLineEdit* minimumBox() const { return minimum_; }
    QLineEdit* maximumBox() const { return maximum_; }
    QCheckBox* requiredBox() const { return required_; }
    QCheckBox* legalBox() const { return legal_; }
    QLineEdit* patternBox() const { return pattern_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void typeChosen(int index);
    void confirm();

    Prompt& prompt_;
    QLineEdit* name_;
    QComboBox* type_;
    QLineEdit* size_;
    QLineEdit* description_;
    QLineEdit* dictionary_;
    QCheckBox* file_;
    bool editsCheck_;
    QLineEdit* minimum_;
    QLineEdit* maximum_;
    QCheckBox* required_;
    QCheckBox* legal_;
    QLineEdit* pattern_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool confirmed_ = false;
};

} // namespace morvane
