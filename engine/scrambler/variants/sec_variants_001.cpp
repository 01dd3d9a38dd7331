// The 252 variants whose first addresser is number 1.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures001(IGSecureMng* mng) { SecRegisterFirstAddresser<1>(mng); }
