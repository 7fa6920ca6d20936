#pragma once

class QCoreApplication;

namespace morvane {

// Makes Qt's own texts speak the program's language: loads Qt's Simplified
// Chinese translation (qtbase_zh_CN from Qt's translations folder, Debian
// package qt6-translations-l10n) into the application, so standard buttons
// read 是, 否, 确定, 取消 and the file dialog is Chinese throughout, and makes
// Chinese (China) the default locale. Returns false when the translation
// cannot be loaded; Qt's texts then stay English.
bool loadQtChineseTexts(QCoreApplication& app);

} // namespace morvane
