#pragma once

#include "history/backups.h"

#include <QDialog>
#include <optional>

class QTableWidget;

namespace morvane {

// What the user chose in the backups window.
struct BackupsChoice {
    enum Kind { BackupNow, Restore, Settings } kind = BackupNow;
    QString path;        // the backup to restore
    BackupPolicy policy; // the settings to keep
};

// "备份与恢复": the database's backups with their times, reasons and checks;
// the user makes one now, picks a sound one to restore, or sets where
// backups go and how many are kept.
class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    BackupsDialog(const QString& database, const QList<BackupInfo>& backups,
                  const BackupPolicy& policy, QWidget* parent = nullptr);
    // Shows the window; nothing when it was closed.
    static std::optional<BackupsChoice> ask(const QString& database,
                                            const QList<BackupInfo>& backups,
                                            const BackupPolicy& policy, QWidget* parent);
    const std::optional<BackupsChoice>& choice() const { return choice_; }

private:
    QTableWidget* table_;
    QList<BackupInfo> backups_;
    std::optional<BackupsChoice> choice_;
};

} // namespace morvane
