/*
 * Decides whether a typed record may be stored, from the failures RecordChecker finds in its
 * boxes. One failure that cannot be confirmed refuses the record without a question. Otherwise the
 * rules not yet confirmed are asked about together, and a Yes covers them all.
 */
#include "checks/entrychecks.h"

#include "checks/recordchecker.h"
#include "common/prompt.h"
#include "engine/engine.h"

namespace morvane {

std::optional<QStringList> checkEntry(engine::Database& db, const QString& table,
                                      const QList<FieldInfo>& fields, const QStringList& texts,
                                      FormUse use, const QStringList& unchanged,
                                      const QStringList& confirmedInForm, Prompt& prompt) {
    QList<CheckFailure> failures;
    try {
        failures = RecordChecker::forTable(db, table, fields).checkBoxes(texts, use, unchanged);
    } catch (const engine::Error& e) {
        prompt.inform(titles::Notice, e.message());
        return std::nullopt;
    }
    bool refused = false;
    QStringList messages;
    QStringList questions;
    QStringList confirmed;
    for (const CheckFailure& f : failures) {
        // Confirmable failures are collected here too, so a refusal lists them beside the ones
        // that caused it.
        messages << f.message;
        if (!f.confirmable)
            refused = true;
        else if (confirmedInForm.contains(f.rule, Qt::CaseInsensitive))
            confirmed << f.rule;
        else
            questions << f.message;
    }
    // A record failing a check that allows no exception is refused, with every
    // reason it fails.
    if (refused) {
        prompt.inform(titles::Notice, messages.join(u'\n'));
        return std::nullopt;
    }
    if (!questions.isEmpty()) {
        if (!prompt.ask(titles::Warning,
                        questions.join(u'\n') + u'\n' + ConfirmAnyway + QStringLiteral("吗？")))
            return std::nullopt;
        // After a Yes the newly confirmed rules join those the form had already confirmed.
        for (const CheckFailure& f : failures)
            if (f.confirmable && !confirmed.contains(f.rule))
                confirmed << f.rule;
    }
    // An empty list means accepted with nothing to confirm, which callers must tell apart from no
    // value, a refusal.
    return confirmed;
}

} // namespace morvane
