// The verbs of the program's settings.

#include "cli/context.h"
#include "cli/verbs.h"
#include "settings/adminwords.h"
#include "settings/settings.h"

namespace morvane::cli {

namespace {

int setAdminWords(Context& c) {
    c.expect(2, 2);
    const QString& appDir = c.invocation().appDir;
    // Each outcome prints one message, and only Saved gives status 0. WriteFailed leaves the
    // switch for the shared ending, which names the settings file that could not be written.
    switch (saveAdminWords(appDir, c.args()[0], c.args()[1])) {
    case AdminWordsSaved::Saved:
        c.prompt().inform(titles::Notice, QStringLiteral("管理员口令已更改。"));
        return 0;
    case AdminWordsSaved::EmptyWord:
        c.prompt().inform(titles::Notice, QStringLiteral("管理员口令不能为空。"));
        return 1;
    case AdminWordsSaved::WriteFailed:
        break;
    }
    c.prompt().inform(titles::Notice,
                      QStringLiteral("不能写入设置文件 %1。").arg(settingsFilePath(appDir)));
    return 1;
}

} // namespace

// The usage text is joined to the other verbs' texts without a separator, so it has to end with
// its own line break.
QList<Verb> settingsVerbs() {
    return {
        {QStringLiteral("set-admin-words"),
         "  set-admin-words WORD1 WORD2      set the two words that unlock table changes in the\n"
         "                                   settings dialog (kept hashed in the settings file)\n",
         setAdminWords},
    };
}

} // namespace morvane::cli
