#include "cmd/framehold/server_url.h"

namespace framehold {

// FRAMEHOLD_SERVER_URL is the CMake cache variable of the same name.
std::string ServerURL() { return FRAMEHOLD_SERVER_URL; }

}  // namespace framehold
