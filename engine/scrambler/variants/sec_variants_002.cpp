// The 252 variants whose first addresser is number 2.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures002(IGSecureMng* mng) { SecRegisterFirstAddresser<2>(mng); }
