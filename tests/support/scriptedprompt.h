#pragma once

#include "common/filedialog.h"
#include "common/prompt.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace morvane::test {

// Stands in for the message boxes: answers questions from a script and keeps
// every message and question in the order they came.
class ScriptedPrompt final : public Prompt {
public:
    struct Shown {
        bool question = false;
        QString title;
        QString text;
        Icon icon = Icon::None;
    };

    QList<Shown> shown;
    // Answers for the coming questions, first first; when they run out, the
    // answer is fallbackAnswer.
    QList<bool> answers;
    bool fallbackAnswer = false;

    void inform(const QString& title, const QString& text, Icon icon) override {
        shown.append({false, title, text, icon});
    }
    bool ask(const QString& title, const QString& text, Icon icon) override {
        shown.append({true, title, text, icon});
        return answers.isEmpty() ? fallbackAnswer : answers.takeFirst();
    }

    QStringList texts() const {
        QStringList t;
        for (const Shown& s : shown)
            t << s.text;
        return t;
    }
};

// Stands in for the file dialog: each show takes the next scripted path (an
// empty one is a cancel) and records the settings it was shown with.
class ScriptedFileDialog final : public FileDialog {
public:
    struct Shown {
        bool save = false;
        QString filter;
        int filterIndex = 0;
        QString initDir;
        QString title;
        bool cancelError = false;
        QStringList hiddenFiles;
    };

    QList<Shown> shown;
    QStringList choices;
    // File types the user picks, first first; none: the one offered.
    QList<int> filterChoices;

protected:
    QString choose(Mode mode) override {
        shown.append({mode == Mode::Save, filter, filterIndex, initDir, dialogTitle, cancelError,
                      hiddenFiles});
        if (!filterChoices.isEmpty())
            filterIndex = filterChoices.takeFirst();
        return choices.isEmpty() ? QString() : choices.takeFirst();
    }
};

} // namespace morvane::test
