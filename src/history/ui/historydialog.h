#pragma once

#include "history/history.h"

#include <QDialog>

namespace morvane {

// "修改历史": the changes of one record, newest first, one line per field
// changed: time, user, action, key, field, old value, new value.
class RecordHistoryDialog : public QDialog {
    Q_OBJECT
public:
    RecordHistoryDialog(const QString& caption, const QList<HistoryLine>& lines,
                        QWidget* parent = nullptr);
};

} // namespace morvane
