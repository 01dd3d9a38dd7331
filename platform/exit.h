// Ending the process through the normal exit path: functions registered for
// exit and static destructors run first.
#pragma once

namespace platform {

[[noreturn]] void ExitProcess(int code);

}  // namespace platform
