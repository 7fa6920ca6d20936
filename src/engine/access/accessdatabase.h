#pragma once

#include "engine/engine.h"

namespace morvane::engine {

// Read-only Access (.mdb) files, read by the helper program morvane-mdb-reader
// beside the program. Raises NotADatabase when they cannot be read (the reader
// fails, dies or falls silent). Every write raises ReadOnly.
std::unique_ptr<Database> openAccessDatabase(const QString& path);

// The code page that decodes the text of Jet 3 files (an iconv name such as
// "GBK" or "CP936"); empty: what each file's header names. A Jet 3 file says
// which code page wrote it, and may say it wrongly.
void setJet3Codepage(const QString& name);
QString jet3Codepage();
// Whether the code page can be used (empty is).
bool isKnownCodepage(const QString& name);

} // namespace morvane::engine
