#include "AccountSid.h"

#include "../framework/base/Unicode.h"
#include "../registry/RegistryApi.h"

#include <lmcons.h>

LONG ReadAccountSid(LPCSTR pszUserName, BYTE (&sid)[SECURITY_MAX_SID_SIZE])
{
    CWideText user(pszUserName);
    if (!user.IsValid())
        return ERROR_NO_UNICODE_TRANSLATION;
    WCHAR wszDomain[DNLEN + 1];
    WCHAR wszComputer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD cbSid = sizeof(sid);
    DWORD cchDomain = ARRAYSIZE(wszDomain);
    DWORD cchComputer = ARRAYSIZE(wszComputer);
    SID_NAME_USE use;
    // A local account comes before any other of its name; its domain is
    // this computer's name.
    if (!g_registryApi.pfnLookupAccountNameW(NULL, user.Get(), sid, &cbSid, wszDomain, &cchDomain, &use))
        return static_cast<LONG>(GetLastError());
    return use == SidTypeUser && GetComputerNameW(wszComputer, &cchComputer) && lstrcmpiW(wszDomain, wszComputer) == 0
        ? ERROR_SUCCESS
        : ERROR_NONE_MAPPED;
}
