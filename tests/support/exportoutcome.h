#pragma once

#include "exchange/exportgrid.h"
#include "support/qtprint.h"

// A writer's outcome as one text, so that a failed expectation shows the
// reason: "written", "nothing to write", or the failure's message.
inline QString outcome(const morvane::Result<morvane::GridExport>& result) {
    if (!result)
        return result.error();
    return *result == morvane::GridExport::Written ? QStringLiteral("written")
                                                   : QStringLiteral("nothing to write");
}
