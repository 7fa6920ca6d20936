#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

class Prompt;
struct Settings;

// Starts programs without waiting for them. The program and its argument are
// handed over separately, never through a shell, so no file name can change
// what is run.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Returns false when the program could not be started (an empty or wrong
    // path, a missing program).
    virtual bool start(const QString& program, const QStringList& arguments) = 0;
};

// The launcher of the program: QProcess::startDetached.
class DetachedLauncher final : public ProgramLauncher {
public:
    bool start(const QString& program, const QStringList& arguments) override;
};

// The desktop's opener: what opens documents and text files while the
// settings name no word processor or text editor.
inline const QString DesktopOpener = QStringLiteral("xdg-open");

// The configured word processor and text editor, or the desktop's opener.
QString wordProcessorProgram(const Settings& settings);
QString textEditorProgram(const Settings& settings);

// What opening a linked file gave (the old codes 1, 0 and -1).
enum class OpenFileResult {
    Started,    // a program was started
    NotStarted, // no program for the kind of file, or handed to the word processor
    Failed,     // starting the program failed
};

// Opens a file with the program the settings give for its extension (ignoring
// case): the device programs for .dmx, .hltpsg, .yh/.y03/.y12, the text editor
// for .txt, the word processor for .doc, the picture program for pictures.
// Tells the user through the prompt when there is no program for the kind
// ("没有定义程序！") or it cannot be started ("打开失败！", "打开DOC文件错误。").
// Was DoMyApp.
OpenFileResult openLinkedFile(const QString& fileName, const Settings& settings,
                              ProgramLauncher& launcher, Prompt& prompt);

// What handing a document to the word processor gave (the old codes 1, 0 and -1).
enum class WordDocumentResult {
    Opened,
    NotStarted, // the word processor could not be started
    Missing,    // the file is missing or not longer than 1 byte
};

// Starts the word processor with the document. Every call starts one more
// process, which the program neither waits for nor closes.
// Was OpenWordDocument (module WordOleBas).
WordDocumentResult openWordDocument(const QString& path, const Settings& settings,
                                    ProgramLauncher& launcher);

// The path of an existing file (not a folder) of at least minLength bytes that
// a name typed in a cell stands for, or an empty text. A name without a dot is
// none; a relative name is taken in the folder; a name holding "*" or "?"
// names no file.
// Was ResolveExistingFile.
QString resolveExistingFile(const QString& name, const QString& folder, qint64 minLength);

} // namespace morvane
