// Where the media service lives: fixed when the program is built.
#pragma once

#include <string>

namespace framehold {

// The service base URL handed to the tray service, as the build gives it.
std::string ServerURL();

}  // namespace framehold
