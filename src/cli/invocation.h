#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace morvane::cli {

// One option after the verb with its values, in the order given.
struct Option {
    QString name;
    QStringList values;
};

// A command line taken apart: the options before the verb, the verb, its
// positional arguments and its options.
struct Invocation {
    QString appDir;
    QString jet3Codepage;
    QString verb;
    QStringList args;
    QList<Option> options;
};

// A command line the verbs do not understand: the usage is printed.
class UsageError {};

// Takes argv apart (argv[0] is the program). "--" ends the options: every
// argument after it is positional, the verb too when it comes before the verb.
// Raises UsageError.
Invocation parse(const QStringList& argv, const QString& defaultAppDir);

} // namespace morvane::cli
