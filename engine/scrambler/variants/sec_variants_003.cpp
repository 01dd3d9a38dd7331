// The 252 variants whose first addresser is number 3.
#include "engine/scrambler/glib_secure_template.h"

void GLibRegisterSecures003(IGSecureMng* mng) { SecRegisterFirstAddresser<3>(mng); }
