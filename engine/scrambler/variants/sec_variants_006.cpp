// The 252 variants whose first addresser is number 6.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures006(IGSecureMng* mng) { SecRegisterFirstAddresser<6>(mng); }
