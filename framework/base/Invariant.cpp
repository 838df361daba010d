#include "Invariant.h"

void AfxInvariantBroken()
{
    RaiseFailFastException(NULL, NULL, FAIL_FAST_GENERATE_EXCEPTION_ADDRESS);
    // Documented never to return; should it, the program ends all the same,
    // with the exit code of that road (STATUS_FAIL_FAST_EXCEPTION).
    ExitProcess(0xC0000602);
}
