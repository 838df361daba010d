#include "AccountSid.h"

#include "NetBuffer.h"

#include "../framework/base/Holders.h"
#include "../framework/base/Unicode.h"

#include <lm.h>
#include <sddl.h>

LONG ReadAccountSid(const Settings& settings, BYTE (&sid)[SECURITY_MAX_SID_SIZE])
{
    CWideText user(settings.strUserName);
    if (!user.IsValid())
        return ERROR_NO_UNICODE_TRANSLATION;
    CNetBuffer info;
    LONG lResult = static_cast<LONG>(g_registryApi.pfnNetUserGetInfo(NULL, user.Get(), 23, info.Receive()));
    if (lResult != NERR_Success)
        return lResult;
    PSID pSid = info.Get() != NULL ? reinterpret_cast<const USER_INFO_23*>(info.Get())->usri23_user_sid : NULL;
    if (pSid == NULL || !IsValidSid(pSid) || !CopySid(sizeof(sid), sid, pSid))
        return ERROR_INVALID_SID;
    return ERROR_SUCCESS;
}

LONG AccountNameOfSid(LPCSTR pszSid, CString& rName)
{
    CLocalMemory sid;
    if (!ConvertStringSidToSidA(pszSid, sid.Receive<void>()))
        return ERROR_NONE_MAPPED;
    WCHAR wszName[UNLEN + 1];
    WCHAR wszDomain[DNLEN + 1];
    DWORD cchName = ARRAYSIZE(wszName);
    DWORD cchDomain = ARRAYSIZE(wszDomain);
    SID_NAME_USE use;
    if (!g_registryApi.pfnLookupAccountSidW(NULL, sid.Get(), wszName, &cchName, wszDomain, &cchDomain, &use))
        return static_cast<LONG>(GetLastError());
    return AnsiFromWide(wszName, lstrlenW(wszName), rName) ? ERROR_SUCCESS : ERROR_NO_UNICODE_TRANSLATION;
}
