// The engine's factory table.
#pragma once

#include "platform/types.h"

// Registers one factory per engine class into the process manager, in the
// table's fixed order; always 0. Classes already registered keep their
// factory.
HRESULT GLibRegisterEngineFactories();

// Makes the interface manager's Init (and the module entry) run the table.
// Call once before the manager is created.
void GLibInstallEngineFactories();
