#pragma once

#include <windows.h>

enum WholeNumber
{
    WHOLE_NUMBER,           // *pnValue holds it
    WHOLE_NUMBER_NONE,      // no digits where the number should start
    WHOLE_NUMBER_TOO_LARGE, // digits, but beyond an int; *pnValue is left alone
};

// Reads, after blanks, an optional sign and at least one digit; *ppszEnd (if
// given) points after the digits, at whatever follows them.
WholeNumber ParseWholeNumber(LPCSTR psz, int* pnValue, LPCSTR* ppszEnd = NULL);
