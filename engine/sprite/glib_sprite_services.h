// Hooks by which the application (in the foundation) reaches the root job and
// the default text styles that live in this library. Called once at start-up,
// before the application's Init.
#pragma once

void GLibInstallSpriteServices();
