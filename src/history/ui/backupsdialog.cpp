/*
 * Builds the backups window and turns a click on one of its action buttons into a recorded choice.
 * No backup is made, restored or configured here: the click handler fills choice_ and accepts the
 * dialog, and ask() hands that value to its caller, which has to act on it. Closing the window
 * leaves choice_ empty. Table rows and backups_ share one order, so a row number is also the index
 * of its backup.
 */
#include "history/ui/backupsdialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morvane {

// Keeps its own copy of the list in backups_, because the handlers connected below look backups up
// after the constructor has returned.
BackupsDialog::BackupsDialog(const QString& database, const QList<BackupInfo>& backups,
                             const BackupPolicy& policy, QWidget* parent)
    : QDialog(parent), backups_(backups) {
    setObjectName(QStringLiteral("BackupsDialog"));
    setWindowTitle(QStringLiteral("备份与恢复"));
    auto* caption =
        new QLabel(QStringLiteral("数据库 %1 的备份（从新到旧）：").arg(database), this);
    table_ = new QTableWidget(int(backups.size()), 4, this);
    table_->setObjectName(QStringLiteral("backupsTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("原因"),
                                       QStringLiteral("检查"), QStringLiteral("文件")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    // Row r must stay backups[r]: the handlers index backups_ by table row, so letting the table
    // sort itself would make them pick another backup.
    for (int r = 0; r < backups.size(); ++r) {
        const BackupInfo& b = backups[r];
        const QStringList cells{b.time.toString(u"yyyy-MM-dd hh:mm:ss"), b.reason, b.check, b.path};
        for (int c = 0; c < cells.size(); ++c)
            table_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    table_->resizeColumnsToContents();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* now = buttons->addButton(QStringLiteral("立即备份"), QDialogButtonBox::ActionRole);
    now->setObjectName(QStringLiteral("backupNow"));
    QPushButton* restore = buttons->addButton(QStringLiteral("恢复"), QDialogButtonBox::ActionRole);
    restore->setObjectName(QStringLiteral("restore"));
    restore->setEnabled(false);
    // currentRow() is -1 while no cell is current, hence the lower bound; a backup not marked
    // sound keeps the button off.
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this, restore] {
        const int row = table_->currentRow();
        restore->setEnabled(row >= 0 && row < backups_.size() && backups_[row].sound);
    });
    connect(now, &QPushButton::clicked, this, [this] {
        choice_ = BackupsChoice{BackupsChoice::BackupNow, {}, {}};
        accept();
    });
    // Repeats the test of the selection handler, so a path enters choice_ only for a sound backup;
    // otherwise the window stays open.
    connect(restore, &QPushButton::clicked, this, [this] {
        const int row = table_->currentRow();
        if (row < 0 || row >= backups_.size() || !backups_[row].sound)
            return;
        choice_ = BackupsChoice{BackupsChoice::Restore, backups_[row].path, {}};
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // BackupFolder and BackupCount of the settings.
    auto* folder = new QLineEdit(policy.folder, this);
    folder->setObjectName(QStringLiteral("backupFolder"));
    folder->setPlaceholderText(QStringLiteral("数据库旁的“备份”文件夹"));
    auto* count = new QSpinBox(this);
    count->setObjectName(QStringLiteral("backupCount"));
    // setValue() clamps to this range: a policy.keep of 0 is shown as 1, and saving then returns
    // 1.
    count->setRange(1, 10000);
    count->setValue(policy.keep);
    auto* keep = new QPushButton(QStringLiteral("保存设置"), this);
    keep->setObjectName(QStringLiteral("saveBackupSettings"));
    // Enter in the folder box must not make a backup or restore one.
    for (QPushButton* b : {now, restore, keep})
        b->setAutoDefault(false);
    // Both settings travel together, even if only one was edited. A folder of nothing but spaces
    // is trimmed to an empty one, the case the placeholder text describes.
    connect(keep, &QPushButton::clicked, this, [this, folder, count] {
        choice_ = BackupsChoice{
            BackupsChoice::Settings, {}, BackupPolicy{folder->text().trimmed(), count->value()}};
        accept();
    });
    auto* settings = new QHBoxLayout;
    settings->addWidget(new QLabel(QStringLiteral("备份文件夹："), this));
    settings->addWidget(folder, 1);
    settings->addWidget(new QLabel(QStringLiteral("保留份数："), this));
    settings->addWidget(count);
    settings->addWidget(keep);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(table_);
    layout->addLayout(settings);
    layout->addWidget(buttons);
    resize(760, 360);
}

std::optional<BackupsChoice> BackupsDialog::ask(const QString& database,
                                                const QList<BackupInfo>& backups,
                                                const BackupPolicy& policy, QWidget* parent) {
    // exec() blocks until the window is closed; choice_ is copied out before the dialog is
    // destroyed.
    BackupsDialog dialog(database, backups, policy, parent);
    dialog.exec();
    return dialog.choice_;
}

} // namespace morvane
