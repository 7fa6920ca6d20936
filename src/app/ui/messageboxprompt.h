#pragma once

#include "common/prompt.h"

class QWidget;

namespace morvane {

// The prompt service of the desktop program: modal message boxes over the
// window the user is working in.
class MessageBoxPrompt final : public Prompt {
public:
    // fallbackParent: the owner when no window of the program is active.
    explicit MessageBoxPrompt(QWidget* fallbackParent) : fallback_(fallbackParent) {}

    void inform(const QString& title, const QString& text, Icon icon = Icon::Information) override;
    bool ask(const QString& title, const QString& text, Icon icon = Icon::Question) override;

private:
    QWidget* owner() const;
    QWidget* fallback_;
};

} // namespace morvane
