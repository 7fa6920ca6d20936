#pragma once

#include <QList>
#include <QString>

namespace morvane::cli {

class Context;

// One verb of morvane-cli: its name, its lines of the usage text and what it
// does. It returns the exit status: 0 done, 1 failed (its message printed); it
// raises UsageError for arguments it does not take.
struct Verb {
    QString name;
    const char* usage;
    int (*run)(Context&);
};

// Each subsystem's verbs, in the order the usage lists them.
QList<Verb> databaseVerbs();
QList<Verb> recordVerbs();
QList<Verb> queryVerbs();
QList<Verb> fileVerbs();
QList<Verb> settingsVerbs();
QList<Verb> exportVerbs();
QList<Verb> importVerbs();
QList<Verb> historyVerbs();
QList<Verb> checkVerbs();

} // namespace morvane::cli
