#pragma once

#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace morvane {

// QueryDialog: one condition on one field of a browser's table: the text, the
// comparison (equal, not less, not more; for Text and Memo equal or contains,
// with or without letter case) and whether to look only in the shown rows.
// The controls keep their form names as object names ("Label1", "Text1",
// "Option1" to "Option3", "Check1", "Check2", "Command1", "Command2").
class QueryDialog : public QDialog {
    Q_OBJECT
public:
    explicit QueryDialog(QWidget* owner);

    // The label shows the name followed by "：". Was QryFieldName.
    void setFieldName(const QString& name);
    QString fieldName() const { return fieldName_; }
    // Offers the comparisons of that engine type code. Was QryFieldType.
    void setFieldType(int type);
    int fieldType() const { return fieldType_; }
    // The condition text: written into the text box; after confirming, the
    // box's text without leading and trailing spaces. Was QryString.
    void setQueryText(const QString& text);
    QString queryText() const { return queryText_; }
    // True only when the user confirmed a text that is not blank. Was OK.
    bool confirmed() const { return confirmed_; }
    // The chosen comparison as an operator code.
    int operatorCode() const;
    // 1 when only the shown rows are searched, else 0. Was SearchRange.
    int searchRange() const;

    struct Condition {
        QString text;
        int op = 0;
        int range = 0;
    };
    // Asks for a condition on a field, the dialog placed 3000 twips right of
    // the screen's centre; nothing when cancelled or closed.
    static std::optional<Condition> ask(QWidget* owner, const QString& fieldName, int fieldType);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirm();

    QLabel* label_;
    QLineEdit* text_;
    QRadioButton* options_[3];
    QCheckBox* shownRowsOnly_;
    QCheckBox* caseSensitive_;
    QString fieldName_;
    int fieldType_ = 0;
    bool confirmed_ = false;
    QString queryText_;
};

} // namespace morvane
