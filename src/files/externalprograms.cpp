/*
 * Picks a program for a linked file by its extension and starts it through the ProgramLauncher
 * passed in, telling the user through the Prompt when no program fits or the start fails.
 * Documents take a path of their own: openLinkedFile hands .doc to openWordDocument, which checks
 * the file before it starts anything. resolveExistingFile stands apart and turns a typed name into
 * the path of an existing file.
 */
#include "files/externalprograms.h"

#include "common/prompt.h"
#include "db/paths.h"
#include "settings/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace morvane {

bool DetachedLauncher::start(const QString& program, const QStringList& arguments) {
    return !program.trimmed().isEmpty() && QProcess::startDetached(program, arguments);
}

QString wordProcessorProgram(const Settings& s) {
    return s.wordProcessor.trimmed().isEmpty() ? DesktopOpener : s.wordProcessor;
}

QString textEditorProgram(const Settings& s) {
    return s.textEditor.trimmed().isEmpty() ? DesktopOpener : s.textEditor;
}

OpenFileResult openLinkedFile(const QString& fileName, const Settings& s, ProgramLauncher& launcher,
                              Prompt& prompt) {
    const QString ext = splitFilePath(fileName).extension.toLower();
    QString program;
    if (ext == u".dmx") {
        program = s.damicsExeFile;
    } else if (ext == u".hltpsg") {
        program = s.psgExeFile;
    } else if (ext == u".yh" || ext == u".y03" || ext == u".y12") {
        program = s.yhhExeFile;
    } else if (ext == u".txt") {
        program = textEditorProgram(s);
    } else if (ext == u".doc") {
        // A missing file and a failed start give the same message. The result is NotStarted even
        // when the document was opened, so Started covers only the programs launched at the end.
        if (openWordDocument(fileName, s, launcher) != WordDocumentResult::Opened)
            prompt.inform(titles::Notice, QStringLiteral("打开DOC文件错误。"));
        return OpenFileResult::NotStarted;
    } else if (ext == u".jpg" || ext == u".jpeg" || ext == u".bmp" || ext == u".tif" ||
               ext == u".pcx" || ext == u".tga" || ext == u".gif") {
        program = s.pictureExeFile;
    } else {
        prompt.inform(titles::Notice, fileName + QStringLiteral("没有定义程序！"));
        return OpenFileResult::NotStarted;
    }
    // Device and picture programs have no fallback: a blank setting is refused by DetachedLauncher
    // and ends here as Failed.
    if (!launcher.start(program, {fileName})) {
        prompt.inform(titles::Notice, fileName + QStringLiteral("打开失败！"));
        return OpenFileResult::Failed;
    }
    return OpenFileResult::Started;
}

WordDocumentResult openWordDocument(const QString& path, const Settings& s,
                                    ProgramLauncher& launcher) {
    if (!fileExistsLongerThan(path, 1))
        return WordDocumentResult::Missing;
    return launcher.start(wordProcessorProgram(s), {path}) ? WordDocumentResult::Opened
                                                           : WordDocumentResult::NotStarted;
}

QString resolveExistingFile(const QString& name, const QString& folder, qint64 minLength) {
    if (!name.contains(u'.') || name.contains(u'*') || name.contains(u'?'))
        return {};
    QString path = name;
    // On Unix, Qt counts "C:\a.jpg" as relative, so a name with a colon or backslash is kept as
    // typed instead of being joined to the folder.
    if (QDir::isRelativePath(name) && !name.contains(u':') && !name.contains(u'\\'))
        path = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < minLength)
        return {};
    return path;
}

} // namespace morvane
