#pragma once

#include <windows.h>

// What the code relies on and no input can change (an entry read only
// after it was added): when it does not hold, the program ends at once, by
// Windows' fail-fast road (its error report, no handler run), never going
// on from a state no line of it was written for.
void AfxInvariantBroken();

inline void AfxCrashIf(BOOL bBroken)
{
    if (bBroken)
        AfxInvariantBroken();
}
