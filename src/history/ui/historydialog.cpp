/*
 * Shows history lines, already read and put in order by the caller, in a read-only table whose
 * only button closes it.
 */
#include "history/ui/historydialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morvane {

RecordHistoryDialog::RecordHistoryDialog(const QString& caption, const QList<HistoryLine>& lines,
                                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("RecordHistoryDialog"));
    setWindowTitle(caption);
    auto* table = new QTableWidget(int(lines.size()), 7, this);
    table->setObjectName(QStringLiteral("historyTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("用户"),
                                      QStringLiteral("操作"), QStringLiteral("关键字"),
                                      QStringLiteral("字段"), QStringLiteral("原值"),
                                      QStringLiteral("新值")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // Rows keep the order of the list, so newest first holds only if the caller passes the lines
    // that way. An empty list gives a table with headings alone.
    for (int r = 0; r < lines.size(); ++r) {
        const HistoryLine& l = lines[r];
        // The order here must match the headings above, and their number the column count of 7.
        // The program of a line is not shown.
        const QStringList cells{l.time, l.user, l.action, l.key, l.field, l.oldText, l.newText};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    table->resizeColumnsToContents();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(buttons);
    resize(760, 420);
}

} // namespace morvane
