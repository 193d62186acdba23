// One pass over the outbox: every entry that no other process holds, oldest
// capture first, one at a time, under its original game and capture time.
// An entry goes only after the service's 2xx, or once the account's stored
// hashes show that an earlier send (cut off by a crash or a lost reply)
// already reached the service.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/api/client.h"
#include "internal/outbox/store.h"

namespace framehold::outbox {

enum class Outcome {
  Clear,    // nothing left that waiting would help: sent, or held for the user
  Later,    // the service did not take an entry (down, busy): try again later
  NeedKey,  // the key was refused: nothing more until there is a new one
};

struct Pass {
  Outcome outcome = Outcome::Clear;
  int sent = 0;
  int found = 0;                     // already stored by an earlier send: removed, not sent again
  int held = 0;                      // wait for the user
  std::string refused;               // the answer that held entries in this pass, or empty
  std::vector<std::string> damaged;  // a line for each entry moved aside
  std::string error;                 // Later and NeedKey: the service's answer
};

// includeHeld: the user asked, so entries held for the user are tried too.
// stopping: asked between entries; true ends the pass.
Pass SendWaiting(Store& store, const api::Client& client, bool includeHeld,
                 const std::function<bool()>& stopping = {});

}  // namespace framehold::outbox
