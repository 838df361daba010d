#include "AccountSid.h"

#include "NetBuffer.h"

#include "../framework/base/Unicode.h"

#include <lm.h>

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
