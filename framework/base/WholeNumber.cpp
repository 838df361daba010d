#include "WholeNumber.h"

WholeNumber ParseWholeNumber(LPCSTR psz, int* pnValue, LPCSTR* ppszEnd)
{
    while (*psz == ' ' || *psz == '\t')
        psz++;
    BOOL bNegative = FALSE;
    if (*psz == '+' || *psz == '-')
        bNegative = (*psz++ == '-');
    if (*psz < '0' || *psz > '9')
        return WHOLE_NUMBER_NONE;
    // Counted in 64 bits and capped, so that no count of digits wraps round.
    const LONGLONG nLimit = bNegative ? 2147483648LL : 2147483647LL;
    LONGLONG nValue = 0;
    for (; *psz >= '0' && *psz <= '9'; psz++) {
        if (nValue <= nLimit)
            nValue = nValue * 10 + (*psz - '0');
    }
    if (ppszEnd != NULL)
        *ppszEnd = psz;
    if (nValue > nLimit)
        return WHOLE_NUMBER_TOO_LARGE;
    *pnValue = static_cast<int>(bNegative ? -nValue : nValue);
    return WHOLE_NUMBER;
}
