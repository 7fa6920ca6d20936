#pragma once

#include "common/prompt.h"
#include "exchange/import.h"

namespace morvane::bench {

// A prompt that tells nothing and answers no: what an unattended run needs.
class QuietPrompt final : public Prompt {
public:
    void inform(const QString&, const QString&, Icon) override {}
    bool ask(const QString&, const QString&, Icon) override { return false; }
};

// An import that asks nothing: no renames, no partly read tables kept.
class QuietImport final : public ImportHandler {
public:
    bool askRename(const QString&, const QString&) override { return false; }
    QString newTableName(const QString&, const QString&) override { return {}; }
    void reportProgress(float, const QString&) override {}
    void refreshCatalogue() override {}
    bool keepPartial(const QString&, const QString&) override { return false; }
};

} // namespace morvane::bench
