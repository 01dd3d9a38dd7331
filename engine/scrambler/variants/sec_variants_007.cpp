// The 252 variants whose first addresser is SecAddresser007.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures007(IGSecureMng* mng) { SecRegisterFirstAddresser<7>(mng); }
