// The 252 variants whose first addresser is SecAddresser004.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures004(IGSecureMng* mng) { SecRegisterFirstAddresser<4>(mng); }
