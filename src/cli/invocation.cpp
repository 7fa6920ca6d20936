/*
 * Splits the command line, in one pass from left to right, into program options, the verb, its
 * arguments and its options. Any form it cannot place ends in a UsageError. Whether an option
 * suits the verb, or the number of arguments is right, is not decided here.
 */
#include "cli/invocation.h"

#include <map>

namespace morvane::cli {

namespace {

// How many values each option after the verb takes.
int optionArity(const QString& name) {
    // An option must be listed here before any verb can accept it, as an unknown name throws.
    static const std::map<QString, int> arity = {
        {QStringLiteral("--yes"), 0},          {QStringLiteral("--overwrite"), 0},
        {QStringLiteral("--sort"), 1},         {QStringLiteral("--hide"), 1},
        {QStringLiteral("--rename"), 1},       {QStringLiteral("--query"), 3},
        {QStringLiteral("--within"), 3},       {QStringLiteral("--row"), 1},
        {QStringLiteral("--keep-partial"), 0}, {QStringLiteral("--data"), 0},
        {QStringLiteral("--confirm"), 0},      {QStringLiteral("--confirmable"), 0},
        {QStringLiteral("--second-entry"), 0}, {QStringLiteral("--native"), 0},
        {QStringLiteral("--history"), 0},
    };
    auto it = arity.find(name);
    if (it == arity.end())
        throw UsageError();
    return it->second;
}

} // namespace

Invocation parse(const QStringList& argv, const QString& defaultAppDir) {
    Invocation inv;
    inv.appDir = defaultAppDir;
    bool optionsEnded = false;
    // Starts at 1 because the first entry is the program's own name.
    qsizetype i = 1;
    for (; i < argv.size(); ++i) {
        const QString& a = argv[i];
        if (a == u"--") {
            // A "--" before the verb also holds after it, so everything following the verb is then
            // an argument.
            optionsEnded = true;
            ++i;
            break;
        }
        if (a == u"--app-dir" || a == u"--jet3-codepage") {
            if (i + 1 >= argv.size())
                throw UsageError();
            (a == u"--app-dir" ? inv.appDir : inv.jet3Codepage) = argv[++i];
        } else if (a.startsWith(u"--")) {
            throw UsageError();
        } else {
            break;
        }
    }
    if (i >= argv.size())
        throw UsageError();
    inv.verb = argv[i++];
    for (; i < argv.size(); ++i) {
        // Only the first "--" is dropped. After it "--sort" is an argument, and so is a second
        // "--".
        if (!optionsEnded && argv[i] == u"--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !argv[i].startsWith(u"--")) {
            inv.args << argv[i];
            continue;
        }
        Option option{argv[i], {}};
        const int n = optionArity(option.name);
        // With --query at index 5, its three values need indexes 6 to 8, so a list of 8 entries is
        // refused. Values are taken as they come, even when they begin with "--".
        if (i + n >= argv.size())
            throw UsageError();
        for (int k = 0; k < n; ++k)
            option.values << argv[++i];
        inv.options << option;
    }
    return inv;
}

} // namespace morvane::cli
