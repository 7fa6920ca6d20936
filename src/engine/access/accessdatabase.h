#pragma once

#include "engine/engine.h"

namespace morvane::engine {

// Read-only Access (.mdb) files. Raises NotADatabase when they cannot be read.
std::unique_ptr<Database> openAccessDatabase(const QString& path);

} // namespace morvane::engine
