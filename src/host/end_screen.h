// The screen after an end the program reported while the graphics screen was shown (a read
// error while a picture fades in, with the palette still black): the text screen as the DOS
// prompt would show what the program printed, its last 25 lines in light grey on black, the
// cursor on the line after them.
#pragma once

#include "platform/pc.h"

#include <string_view>

// Fills `screen` (a scratch PC) with the text screen of the terminal output `utf8`.
void MakeEndScreen(std::string_view utf8, Pc& screen);
