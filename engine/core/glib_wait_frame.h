// One frame step of the running application, for every loop that waits by
// letting frames pass (its quit exception passes through).
#pragma once

void GLibWaitFrame();
