#include "WholeNumber.h"

const char szPromptWholeNumber[] = "Please enter a whole number.";

BOOL ParseWholeNumber(LPCSTR psz, int* pnValue)
{
    while (*psz == ' ' || *psz == '\t')
        psz++;
    BOOL bNegative = FALSE;
    if (*psz == '+' || *psz == '-')
        bNegative = (*psz++ == '-');
    if (*psz < '0' || *psz > '9')
        return FALSE;
    unsigned int nValue = 0;
    for (; *psz >= '0' && *psz <= '9'; psz++)
        nValue = nValue * 10 + (*psz - '0');
    *pnValue = static_cast<int>(bNegative ? 0u - nValue : nValue);
    return TRUE;
}
