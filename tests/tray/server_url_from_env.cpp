// The end-to-end build of framehold takes the service base URL from
// FRAMEHOLD_TEST_SERVER_URL, so that its test can run the media service on a
// free port. Only that test's build links this file; the program that is
// installed has the URL fixed at build time (cmd/framehold/server_url.cpp).
#include <cstdlib>

#include "cmd/framehold/server_url.h"

namespace framehold {

std::string ServerURL() {
  const char* url = std::getenv("FRAMEHOLD_TEST_SERVER_URL");
  return url != nullptr ? url : "";
}

}  // namespace framehold
