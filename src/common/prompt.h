#pragma once

#include <QString>

namespace morvane {

// How the program tells and asks the user. The core never shows anything by
// itself: commands get a prompt service from their caller (message boxes in
// the desktop program, standard error and options in morvane-cli, a scripted
// stand-in in tests).
class Prompt {
public:
    enum class Icon { None, Information, Question, Warning, Critical };

    virtual ~Prompt() = default;
    // A message with an OK button.
    virtual void inform(const QString& title, const QString& text,
                        Icon icon = Icon::Information) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask(const QString& title, const QString& text, Icon icon = Icon::Question) = 0;
};

// Titles of the program's message boxes.
namespace titles {
inline const QString Notice = QStringLiteral("提示用户");
inline const QString Warning = QStringLiteral("提醒用户");
inline const QString Info = QStringLiteral("信息提示");
inline const QString Version = QStringLiteral("系统版本号");
inline const QString Totals = QStringLiteral("记录统计结果");
} // namespace titles

} // namespace morvane
