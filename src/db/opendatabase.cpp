/*
 * Runs the open and new database commands: takes a path from the command line or a file dialog,
 * hands it to DatabaseState and shows a notice when that refuses it. True is returned only after
 * the state reports success, so the caller can rely on a new current database.
 */
#include "db/opendatabase.h"

#include "common/filedialog.h"
#include "common/prompt.h"
#include "db/databasestate.h"

namespace morvane {

namespace {

// Sets every property at each call, so a dialog object used for both commands does not keep the
// other one's title or folder.
void setUpDialog(FileDialog& dialog, const QString& title, const QString& appDir) {
    dialog.filter = DatabaseFilter;
    dialog.filterIndex = 1;
    dialog.initDir = appDir;
    dialog.dialogTitle = title;
    dialog.cancelError = true;
}

} // namespace

bool openDatabase(DatabaseState& state, bool fromCommandLine, const QString& commandLinePath,
                  FileDialog& dialog, Prompt& prompt, const QString& appDir) {
    QString path;
    if (fromCommandLine) {
        path = commandLinePath;
    } else {
        setUpDialog(dialog, OpenDatabaseTitle, appDir);
        if (!dialog.showOpen())
            return false;
        path = dialog.fileName;
    }
    if (path.isEmpty())
        return false;
    const OpenResult r = state.openDatabaseFile(path);
    if (r == OpenResult::Opened)
        return true;
    // The reason is read straight after the failed call, since lastError holds only the latest
    // failure.
    prompt.inform(titles::Notice, openFailureMessage(r, state.lastError()),
                  Prompt::Icon::Information);
    return false;
}

bool newDatabase(DatabaseState& state, FileDialog& dialog, Prompt& prompt, const QString& appDir) {
    setUpDialog(dialog, NewDatabaseTitle, appDir);
    if (!dialog.showSave())
        return false;
    const QString path = dialog.fileName;
    if (path.isEmpty())
        return false;
    const CreateResult r = state.createDatabaseFile(path);
    if (r == CreateResult::Created)
        return true;
    prompt.inform(titles::Notice, createFailureMessage(r, state.lastError()),
                  Prompt::Icon::Information);
    return false;
}

} // namespace morvane
