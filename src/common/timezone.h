#pragma once

namespace morvane {

// Without TZ in the environment the C library looks at /etc/localtime again
// for every local date it makes, which makes date work many times slower.
// Naming that same file in TZ, when TZ is unset, lets it read the zone once;
// the zone stays the system's. Call first thing in main().
void cacheLocalTimeZone();

} // namespace morvane
