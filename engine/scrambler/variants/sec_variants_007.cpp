// The 252 variants whose first addresser is number 7.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures007(IGSecureMng* mng) { SecRegisterFirstAddresser<7>(mng); }
