// The 252 variants whose first addresser is SecAddresser002.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures002(IGSecureMng* mng) { SecRegisterFirstAddresser<2>(mng); }
