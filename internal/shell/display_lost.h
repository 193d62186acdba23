// What happens when the X server goes away (it was stopped, the session
// ended): GDK's own answer is to end the process at once with status 1, no
// word in the log, whatever was still being uploaded. This runs `onLost`
// instead, on the thread that noticed (the main thread), and then ends the
// process with status 1; onLost does not return to the display code.
#pragma once

#include <functional>

namespace framehold::shell {

// After the display is open. Later calls replace the action.
void OnDisplayLost(std::function<void()> onLost);

}  // namespace framehold::shell
