#include "internal/common/version.h"

namespace framehold::common {

// Defined for this file alone, so that a new version recompiles one file.
std::string_view Version() { return FRAMEHOLD_VERSION; }

}  // namespace framehold::common
