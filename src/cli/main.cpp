// morvane-cli: the program's commands without a window, for batch work and for
// checking the program from outside. Each subsystem registers its verbs.

#include "cli/context.h"
#include "cli/invocation.h"
#include "cli/verbs.h"
#include "common/timezone.h"

#include <QCoreApplication>
#include <cstdio>
#include <string>

using namespace morvane::cli;

namespace {

QList<Verb> allVerbs() {
    return databaseVerbs() + recordVerbs() + queryVerbs() + fileVerbs() + settingsVerbs() +
           exportVerbs() + importVerbs() + historyVerbs() + checkVerbs();
}

std::string usage() {
    std::string text = "usage: morvane-cli [--app-dir DIR] [--jet3-codepage NAME] VERB "
                       "ARGUMENTS...\nverbs:\n";
    for (const Verb& v : allVerbs())
        text += v.usage;
    text += "\"--\" ends the options: every argument after it is positional.\n";
    return text;
}

int run(const Invocation& invocation) {
    for (const Verb& v : allVerbs()) {
        if (v.name != invocation.verb)
            continue;
        Context context(invocation);
        const int status = v.run(context);
        // A declined question leaves things as they were; a script must not
        // take that for success.
        return status == 0 && context.prompt().declined ? 1 : status;
    }
    throw UsageError();
}

} // namespace

int main(int argc, char** argv) {
    morvane::cacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    try {
        return run(parse(app.arguments(), QCoreApplication::applicationDirPath()));
    } catch (const UsageError&) {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
}
