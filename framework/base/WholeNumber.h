#pragma once

#include <windows.h>

// The prompt for an entry that is not a whole number.
extern const char szPromptWholeNumber[];

// Accepts, after blanks, an optional sign and at least one digit; what
// follows the digits is ignored.
BOOL ParseWholeNumber(LPCSTR psz, int* pnValue);
