/*
 * Sets TZ only when absent; a TZ set to empty stays.
 */
#include "common/timezone.h"

#include <QByteArray>
#include <QtGlobal>

namespace morvane {

void cacheLocalTimeZone() {
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}

} // namespace morvane
