// The system menu.
#pragma once

// Runs the menu modally: at the bottom-right corner, or at the mouse.
void RunSystemMenu(bool atCorner);
