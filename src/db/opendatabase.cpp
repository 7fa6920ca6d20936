#include "db/opendatabase.h"

#include "common/filedialog.h"
#include "common/prompt.h"
#include "db/databasestate.h"

namespace morvane {

namespace {

void setUpDialog(FileDialog& dialog, const QString& title, const QString& appDir) {
    dialog.Filter = DatabaseFilter;
    dialog.FilterIndex = 1;
    dialog.InitDir = appDir;
    dialog.DialogTitle = title;
    dialog.CancelError = true;
}

} // namespace

bool OpenDB(DatabaseState& state, bool fromCommandLine, const QString& commandLinePath,
            FileDialog& dialog, Prompt& prompt, const QString& appDir) {
    QString path;
    if (fromCommandLine) {
        path = commandLinePath;
    } else {
        setUpDialog(dialog, OpenDatabaseTitle, appDir);
        if (!dialog.ShowOpen())
            return false;
        path = dialog.FileName;
    }
    if (path.isEmpty())
        return false;
    const int r = state.OpenDatabaseFile(path);
    if (r > 0)
        return true;
    prompt.inform(titles::Notice, OpenFailureMessage(r), Prompt::Icon::Information);
    return false;
}

bool NewDatabase(DatabaseState& state, FileDialog& dialog, Prompt& prompt, const QString& appDir) {
    setUpDialog(dialog, NewDatabaseTitle, appDir);
    if (!dialog.ShowSave())
        return false;
    const QString path = dialog.FileName;
    if (path.isEmpty())
        return false;
    const int r = state.CreateDatabaseFile(path);
    if (r > 0)
        return true;
    prompt.inform(titles::Notice, CreateFailureMessage(r), Prompt::Icon::Information);
    return false;
}

} // namespace morvane
