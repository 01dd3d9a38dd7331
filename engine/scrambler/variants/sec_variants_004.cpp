// The 252 variants whose first addresser is number 4.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures004(IGSecureMng* mng) { SecRegisterFirstAddresser<4>(mng); }
