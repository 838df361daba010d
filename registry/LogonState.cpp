#include "LogonState.h"

const char szSystemPolicyKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

static const struct
{
    LogonStateValue nValue;
    LPCSTR pszName;
    BOOL bPolicy;       // in the policy key, not the logon key
} s_stateValues[] = {
    { STATE_USER_NAME, szValueUserName, FALSE },
    { STATE_DOMAIN, szValueDomain, FALSE },
    { STATE_DOMAIN_NAME, szValueDomainName, FALSE },
    { STATE_AUTO_ADMIN_LOGON, szValueAutoAdminLogon, FALSE },
    { STATE_FORCE_KESTROVE, szValueForceKestrove, FALSE },
    { STATE_DONT_DISPLAY_LAST_USER_NAME, szValueDontDisplayLastUserName, FALSE },
    { STATE_PLAIN_PASSWORD, szValuePassword, FALSE },
    { STATE_AUTO_LOGON_COUNT, "AutoLogonCount", FALSE },
    { STATE_LEGAL_NOTICE_CAPTION, "LegalNoticeCaption", FALSE },
    { STATE_LEGAL_NOTICE_TEXT, "LegalNoticeText", FALSE },
    { STATE_POLICY_LEGAL_NOTICE_CAPTION, "legalnoticecaption", TRUE },
    { STATE_POLICY_LEGAL_NOTICE_TEXT, "legalnoticetext", TRUE },
    { STATE_CACHED_LOGONS_COUNT, "CachedLogonsCount", FALSE },
    { STATE_IGNORE_SHIFT_OVERRIDE, "IgnoreShiftOverride", FALSE },
};

void ReadStateValue(HKEY hKey, LONG lOpenResult, StateValue& value, BOOL bTextWanted)
{
    value.dwType = REG_NONE;
    value.strText.Empty();
    value.dwNumber = 0;
    value.lResult = lOpenResult;
    if (lOpenResult != ERROR_SUCCESS)
        return;
    DWORD cbData = 0;
    value.lResult = RegQueryValueExA(hKey, value.pszName, NULL, &value.dwType, NULL, &cbData);
    if (value.lResult != ERROR_SUCCESS)
        return;
    if (value.dwType == REG_DWORD && cbData == sizeof(DWORD)) {
        value.lResult = RegQueryValueExA(hKey, value.pszName, NULL, NULL, reinterpret_cast<LPBYTE>(&value.dwNumber),
                                         &cbData);
    } else if (bTextWanted && (value.dwType == REG_SZ || value.dwType == REG_EXPAND_SZ)) {
        LPSTR psz = value.strText.GetBuffer(static_cast<int>(cbData));
        value.lResult = RegQueryValueExA(hKey, value.pszName, NULL, NULL, reinterpret_cast<LPBYTE>(psz), &cbData);
        psz[value.lResult == ERROR_SUCCESS ? cbData : 0] = 0;
        value.strText.ReleaseBuffer();
    }
}

void ReadLogonState(LogonState& state, const CString* pstrPassword)
{
    CRegKey logonKey;
    CRegKey policyKey;
    state.lOpenResult = logonKey.Open(HKEY_LOCAL_MACHINE, szLogonKey, KEY_READ | KEY_WOW64_64KEY);
    state.lPolicyOpenResult = policyKey.Open(HKEY_LOCAL_MACHINE, szSystemPolicyKey, KEY_READ | KEY_WOW64_64KEY);
    for (size_t i = 0; i < ARRAYSIZE(s_stateValues); i++) {
        StateValue& value = state.values[s_stateValues[i].nValue];
        value.pszName = s_stateValues[i].pszName;
        BOOL bPolicy = s_stateValues[i].bPolicy;
        ReadStateValue(bPolicy ? policyKey : logonKey, bPolicy ? state.lPolicyOpenResult : state.lOpenResult, value,
                       s_stateValues[i].nValue != STATE_PLAIN_PASSWORD);
    }
    state.nSecret = QueryLogonSecret(pstrPassword, &state.bSecretIsPassword);
}
