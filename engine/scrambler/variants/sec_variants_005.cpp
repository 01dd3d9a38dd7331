// The 252 variants whose first addresser is number 5.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures005(IGSecureMng* mng) { SecRegisterFirstAddresser<5>(mng); }
