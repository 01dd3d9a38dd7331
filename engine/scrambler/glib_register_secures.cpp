/*
 * Registers every variant by calling the seven per-file registration functions in order.
 */
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures(IGSecureMng* mng) {
  GLibRegisterSecures001(mng);
  GLibRegisterSecures002(mng);
  GLibRegisterSecures003(mng);
  GLibRegisterSecures004(mng);
  GLibRegisterSecures005(mng);
  GLibRegisterSecures006(mng);
  GLibRegisterSecures007(mng);
}
