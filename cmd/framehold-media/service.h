// The HTTP routes of the local media service.
#pragma once

#include <memory>

#include "cmd/framehold-media/auth.h"
#include "cmd/framehold-media/options.h"
#include "cmd/framehold-media/store.h"

namespace httplib {
class Server;
}

namespace framehold::media {

class Service {
 public:
  Service(const Options& options, std::unique_ptr<Store> store);

  // Adds the routes, the credential check and the request log to srv. The
  // Service must outlive srv's listening.
  void Install(httplib::Server& srv);

 private:
  const Options options_;
  const std::unique_ptr<Store> store_;
  const KeyCheck keys_;
};

}  // namespace framehold::media
