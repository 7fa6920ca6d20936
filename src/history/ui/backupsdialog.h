#pragma once

#include "history/backups.h"

#include <QDialog>
#include <optional>

class QTableWidget;

namespace morvane {

// What the user chose in the backups window.
struct BackupsChoice {
    enum Kind { BackupNow, Restore } kind = BackupNow;
    QString path; // the backup to restore
};

// "备份与恢复": the database's backups with their times, reasons and checks;
// the user makes one now or picks a sound one to restore.
class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    BackupsDialog(const QString& database, const QList<BackupInfo>& backups,
                  QWidget* parent = nullptr);
    // Shows the window; nothing when it was closed.
    static std::optional<BackupsChoice> ask(const QString& database,
                                            const QList<BackupInfo>& backups, QWidget* parent);

private:
    QTableWidget* table_;
    QList<BackupInfo> backups_;
    std::optional<BackupsChoice> choice_;
};

} // namespace morvane
