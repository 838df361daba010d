#include "Arguments.h"

#include "Console.h"
#include "Report.h"
#include "../registry/Texts.h"

#include <string.h>

// "/name:value" or "-name:value"; the name in any letter case.
BOOL IsOption(LPCSTR pszArg, LPCSTR pszName, LPCSTR* ppszValue)
{
    if (pszArg[0] != '/' && pszArg[0] != '-')
        return FALSE;
    size_t cchName = strlen(pszName);
    if (_strnicmp(pszArg + 1, pszName, cchName) != 0)
        return FALSE;
    LPCSTR pszRest = pszArg + 1 + cchName;
    if (ppszValue == NULL)
        return *pszRest == 0;
    if (*pszRest != ':')
        return FALSE;
    *ppszValue = pszRest + 1;
    return TRUE;
}

int UnknownOption(LPCSTR pszArg)
{
    // Never what may be a password typed by mistake: of an option only its
    // name, of anything else nothing.
    if (pszArg[0] == '/' || pszArg[0] == '-') {
        CString strName(pszArg, static_cast<int>(strcspn(pszArg, ":")));
        char szText[160];
        Format(szText, sizeof(szText), szUnknownOption, static_cast<LPCSTR>(strName));
        WriteErr("kestrovecfg: ");
        WriteErr(szText);
    } else {
        WriteErr("kestrovecfg: ");
        WriteErr(szArgumentNoOption);
    }
    WriteErr("\r\n\r\n");
    WriteErr(szUsage);
    return EXIT_USAGE;
}
