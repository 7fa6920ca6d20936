#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace morvane {

// The one file dialog of the main window, which every command that asks for a
// file borrows. What a caller sets (filter, filter index, folder, title, file
// name, cancel flag) stays for the next caller, so each caller sets what it
// needs before showing it.
class FileDialog {
public:
    virtual ~FileDialog() = default;

    // Pairs of description and patterns separated by "|", for example
    // "Microsoft Access(*.mdb)|*.mdb|All Files(*.*)|*.*".
    QString filter; // was Filter
    // The filter chosen first, counted from 1; after a show, the one the user chose.
    int filterIndex = 1; // was FilterIndex
    QString initDir;     // was InitDir
    QString dialogTitle; // was DialogTitle
    // Before a show, the name offered; after it, the full path chosen.
    QString fileName; // was FileName
    // When set, a cancel makes the show return false; otherwise the show returns
    // true with an empty file name.
    bool cancelError = false; // was CancelError
    // Files the dialog does not list (full paths), for the next show only:
    // every show clears them.
    QStringList hiddenFiles;

    // Returns false when the user cancelled (with cancelError set) or the dialog
    // could not be shown; fileName is then left as it was.
    // Was ShowOpen, ShowSave.
    bool showOpen() { return show(Mode::Open); }
    bool showSave() { return show(Mode::Save); }

protected:
    enum class Mode { Open, Save };

    // Shows the dialog; returns the chosen path, or an empty text on a cancel.
    // Sets filterIndex to the filter in use when the user chose.
    virtual QString choose(Mode mode) = 0;

private:
    bool show(Mode mode);
};

// One entry of a dialog filter.
struct FileFilter {
    QString description;
    QStringList patterns; // as the user wrote them: "*.mdb", "*.*"
};

// Splits a "description|patterns|description|patterns" filter; a pattern part
// holds several patterns separated by ";". An odd last description gets "*".
QList<FileFilter> parseFileFilter(const QString& filter);

// A pattern for a file list that matches names ignoring letter case, the way the
// program's file patterns always matched: "*.mdb" becomes "*.[mM][dD][bB]", and
// "*.*" (every name, with or without a dot) becomes "*".
QString caseInsensitivePattern(const QString& pattern);

} // namespace morvane
