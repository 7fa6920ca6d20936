/*
 * Shows a local document in its own top-level window, refusing a path that is not a readable file.
 */
#include "app/ui/helpwindow.h"

#include <QFileInfo>
#include <QUrl>

namespace morvane {

HelpWindow::HelpWindow(QWidget* owner) : QTextBrowser(owner) {
    setWindowFlag(Qt::Window);
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Morvane 使用说明"));
    setOpenExternalLinks(true);
}

bool HelpWindow::load(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    // A file that yields no text counts as a failure too.
    return !toPlainText().isEmpty();
}

} // namespace morvane
