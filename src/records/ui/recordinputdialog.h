#pragma once

#include "checks/recordchecker.h"
#include "records/recordcommands.h"

#include <QDialog>
#include <QList>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace morvane {

namespace engine {
class Database;
}
class FileDialog;
class Prompt;
struct Settings;

// RecordInputDialog: the record input form. One caption and one box per field, built when
// the form is made, on a sheet that scrolls with its bar or by dragging; the
// properties of the field being edited; the values of its dictionary table in
// a list; typed dates normalised when a date box is left (a text that is no
// date stays as typed); a hint beside each Yes/No box; for file fields a
// double-click opens the viewer on the record's linked files and the box takes
// their count. Enter and Down move to the next box, Up to the previous one;
// Enter never confirms. The confirm button closes the form only when the
// record can be stored: otherwise it says which field and why, and the form
// stays open with everything typed. The table's checks run when a box is
// left and when the record is confirmed: a failed check shows beside its box
// in the field's words, and a record failing any is not confirmed, except
// that rules allowing exceptions can be confirmed with "确认后仍然保存".
class RecordInputDialog : public QDialog {
    Q_OBJECT
public:
    // The database gives the dictionary tables; the settings, prompt and file
    // dialog serve the viewer.
    RecordInputDialog(const RecordFormRequest& request, engine::Database* db,
                      const Settings& settings, Prompt& prompt, FileDialog& fileDialog,
                      QWidget* owner);

    // Shows the form modally; the box texts when confirmed, nothing when
    // cancelled or closed.
    static std::optional<QStringList> ask(const RecordFormRequest& request, engine::Database* db,
                                          const Settings& settings, Prompt& prompt,
                                          FileDialog& fileDialog, QWidget* owner);

    bool confirmed() const { return confirmed_; }
    QStringList texts() const;

    // The controls, by their form names: boxes "Text1" and captions "Label1"
    // in field order.
    const QList<QLineEdit*>& boxes() const { return boxes_; }
    const QList<QLabel*>& captions() const { return captions_; }
    QWidget* sheet() const { return sheet_; }
    QWidget* panel() const { return panel_; }
    QScrollBar* scrollBar() const { return scroll_; }
    QListWidget* dictionaryList() const { return list_; }
    QLabel* propertiesLabel() const { return properties_; }
    // The failed check beside each box ("CheckMessage"; empty when it passed),
    // and the button that confirms a record breaking only confirmable rules.
    const QList<QLabel*>& checkMessages() const { return checkMessages_; }
    QPushButton* confirmAnywayButton() const { return confirmAnyway_; }
    // The box whose properties are shown and which the dictionary list writes
    // into (was CurrentBox); how often a dictionary table was read.
    int currentBox() const { return currentBox_; }
    int dictionaryReads() const { return dictionaryReads_; }

    // What a click on box i does: its properties and its dictionary.
    void boxClicked(int i);
    // What a double-click on box i does: the viewer on the record's files.
    void boxDoubleClicked(int i);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void confirm();
    void confirmAnyway();
    // Shows each failure beside its box; the boxes without one are cleared.
    void showFailures(const QList<CheckFailure>& failures);
    void checkLeftBox(int i);
    FormUse use() const { return request_.modify ? FormUse::Modify : FormUse::Add; }
    void buildBoxes(const RecordFormRequest& request);
    void layoutControls();
    void updateScrollBar();
    void showDictionary(int i);
    bool handleKey(int i, int key);
    void dragSheet(QPoint pos);

    RecordFormRequest request_;
    engine::Database* db_;
    const Settings& settings_;
    Prompt& prompt_;
    FileDialog& fileDialog_;

    QWidget* panel_;
    QScrollBar* scroll_;
    QWidget* sheet_;
    QListWidget* list_;
    QLabel* properties_;
    QPushButton* confirm_;
    QPushButton* cancel_;
    QList<QLabel*> captions_;
    QList<QLineEdit*> boxes_;
    std::optional<RecordChecker> checker_;
    QString checksProblem_; // why the table's checks could not be read
    QList<QLabel*> checkMessages_;
    QPushButton* confirmAnyway_;
    QStringList pendingConfirmations_; // the confirmable rules the record breaks
    QString listDictionary_;           // the dictionary the list holds (was its tag)
    int currentBox_ = -1;
    int dictionaryReads_ = 0;
    QPoint dragStart_;
    bool confirmed_ = false;
};

} // namespace morvane
