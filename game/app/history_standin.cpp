// Until the real backlog lands: the engine's own.
#include "game/app/avg_director.h"

HRESULT AvgDirector::ShowHistory(IGCDBNode* history, int32_t flags) {
  return GLibScDirector::ShowHistory(history, flags);
}
