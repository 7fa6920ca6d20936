/*
 * Runs one modal file dialog from the settings it inherits and hands back the chosen path, or an
 * empty text when the user cancels. The title, start directory, filters, file name and hidden
 * files are read before the dialog runs. An accepted choice also writes the selected filter back
 * to filterIndex, so the next call starts from it.
 */
#include "app/ui/qtfiledialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <algorithm>

namespace morvane {

namespace {

// Leaves the hidden files out of the dialog's lists.
class HiddenFilesFilter final : public QSortFilterProxyModel {
public:
    HiddenFilesFilter(const QStringList& hidden, QObject* parent) : QSortFilterProxyModel(parent) {
        for (const QString& path : hidden)
            hidden_ << QFileInfo(path);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        // The row is turned into a full path through the source model, and QFileInfo equality then
        // decides, so a file is hidden by its path and not by its bare name.
        const QModelIndex i = sourceModel()->index(row, 0, parent);
        const QFileInfo file(i.data(QFileSystemModel::FilePathRole).toString());
        return !hidden_.contains(file);
    }

private:
    QList<QFileInfo> hidden_;
};

} // namespace

QString QtFileDialog::choose(Mode mode) {
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : owner_;
    QFileDialog dialog(parent, dialogTitle, initDir);
    // Qt's own dialog on every desktop, so the case-insensitive patterns and the
    // "no extension added" rule hold the same everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(mode == Mode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(mode == Mode::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(QString());
    // The dialog is the parent of the proxy model and deletes it when this call returns.
    if (!hiddenFiles.isEmpty())
        dialog.setProxyModel(new HiddenFilesFilter(hiddenFiles, &dialog));

    QStringList qtFilters;
    for (const FileFilter& f : parseFileFilter(filter)) {
        QStringList patterns;
        for (const QString& p : f.patterns)
            patterns << caseInsensitivePattern(p);
        qtFilters << QStringLiteral("%1 (%2)").arg(f.description, patterns.join(u' '));
    }
    if (!qtFilters.isEmpty()) {
        dialog.setNameFilters(qtFilters);
        // filterIndex counts from 1 and may be out of range: with three filters 0 becomes 1 and 7
        // becomes 3, and one is taken off to index the list.
        const int index = std::clamp(filterIndex, 1, int(qtFilters.size()));
        dialog.selectNameFilter(qtFilters[index - 1]);
    }
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // With no filters, or a text not in the list, the search gives -1 and filterIndex keeps its
    // value.
    const qsizetype chosenFilter = qtFilters.indexOf(dialog.selectedNameFilter());
    if (chosenFilter >= 0)
        filterIndex = int(chosenFilter) + 1;
    return dialog.selectedFiles().first();
}

} // namespace morvane
