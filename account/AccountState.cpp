#include "AccountState.h"

#include "NetBuffer.h"

#include "../framework/base/Unicode.h"
#include "../registry/LogonValues.h"
#include "../registry/RegistryApi.h"

#include <lm.h>

BOOL IsLocalAccount(const Settings& settings)
{
    return IsLocalAccount(settings.strUserName, settings.strDomain);
}

BOOL IsLocalAccount(const CString& strUserName, const CString& strDomain)
{
    // A user principal name is a domain's, Entra ID's or Microsoft's.
    if (IsUserPrincipalName(strUserName))
        return FALSE;
    if (strDomain.IsEmpty() || strDomain == ".")
        return TRUE;
    CString strComputer;
    return ComputerName(strComputer) == ERROR_SUCCESS && lstrcmpiA(strComputer, strDomain) == 0;
}

AccountState ReadAccountState(const Settings& settings)
{
    AccountState state;
    ZeroMemory(&state, sizeof(state));
    state.dwMaxPasswordAge = TIMEQ_FOREVER;
    CWideText user(settings.strUserName);
    if (!user.IsValid()) {
        state.lResult = ERROR_NO_UNICODE_TRANSLATION;
        return state;
    }
    CNetBuffer info;
    state.lResult = static_cast<LONG>(g_registryApi.pfnNetUserGetInfo(NULL, user.Get(), 1, info.Receive()));
    if (state.lResult == NERR_Success && info.Get() != NULL) {
        const USER_INFO_1* pInfo = reinterpret_cast<const USER_INFO_1*>(info.Get());
        state.dwFlags = pInfo->usri1_flags;
        state.dwPasswordAge = pInfo->usri1_password_age;
    }
    if (state.lResult != NERR_Success || (state.dwFlags & UF_DONT_EXPIRE_PASSWD) != 0)
        return state;

    CNetBuffer modals;
    state.lModalsResult = static_cast<LONG>(g_registryApi.pfnNetUserModalsGet(NULL, 0, modals.Receive()));
    if (state.lModalsResult == NERR_Success && modals.Get() != NULL)
        state.dwMaxPasswordAge = reinterpret_cast<const USER_MODALS_INFO_0*>(modals.Get())->usrmod0_max_passwd_age;
    return state;
}
