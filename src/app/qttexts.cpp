/*
 * Switches the default locale to Chinese and installs Qt's matching translation in the
 * application.
 */
#include "app/qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace morvane {

bool loadQtChineseTexts(QCoreApplication& app) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Set before the load, so the locale is Chinese even when false is returned.
    QLocale::setDefault(chinese);
    // Installing does not hand over ownership, so the application as parent keeps the translator
    // alive and deletes it.
    auto* translator = new QTranslator(&app);
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace morvane
