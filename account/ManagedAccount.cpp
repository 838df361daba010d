#include "ManagedAccount.h"

#include "NetBuffer.h"

#include "../framework/base/Holders.h"
#include "../framework/base/Unicode.h"
#include "../registry/LogonValues.h"
#include "../registry/RegistryApi.h"

#include <bcrypt.h>
#include <lm.h>
#include <sddl.h>
#include <string.h>

const char szManagedComment[] =
    "Kiosk account managed by Kestrove, which makes and changes its password: no person knows it.";

const char szPasswordUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char szPasswordLower[] = "abcdefghijklmnopqrstuvwxyz";
const char szPasswordDigits[] = "0123456789";
// No blank, quote, backtick or backslash: nothing a script or a shell could
// take for something else, should a person ever have to type it.
const char szPasswordSymbols[] = "!#$%&()*+,-./:;<=>?@[]^_{|}~";

static const char s_szAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                   "!#$%&()*+,-./:;<=>?@[]^_{|}~";

static BOOL HasOneOf(LPCSTR pszPassword, LPCSTR pszKind)
{
    return strpbrk(pszPassword, pszKind) != NULL;
}

LONG MakePassword(CString& rPassword)
{
    const int nAlphabet = static_cast<int>(sizeof(s_szAlphabet)) - 1;
    // Seven bits a draw, and a draw outside the alphabet is drawn again:
    // every character equally likely, as a modulo could not make them.
    const BYTE MASK = 0x7F;
    BYTE pool[64];
    size_t nNext = sizeof(pool);
    LONG lResult = ERROR_SUCCESS;
    // A password without one of the four kinds is drawn anew whole, which
    // keeps the draws of the others unbiased; one in some fourteen is.
    for (int nAttempt = 0; nAttempt < 200; nAttempt++) {
        LPSTR psz = rPassword.GetBuffer(MANAGED_PASSWORD_LENGTH);
        for (int i = 0; i < MANAGED_PASSWORD_LENGTH && lResult == ERROR_SUCCESS;) {
            if (nNext == sizeof(pool)) {
                NTSTATUS status = g_registryApi.pfnBCryptGenRandom(NULL, pool, sizeof(pool),
                                                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG);
                if (status != 0) {
                    lResult = static_cast<LONG>(LsaNtStatusToWinError(status));
                    break;
                }
                nNext = 0;
            }
            BYTE bDraw = pool[nNext++] & MASK;
            if (bDraw < nAlphabet)
                psz[i++] = s_szAlphabet[bDraw];
        }
        psz[MANAGED_PASSWORD_LENGTH] = 0;
        rPassword.ReleaseBuffer(MANAGED_PASSWORD_LENGTH);
        if (lResult != ERROR_SUCCESS)
            break;
        if (HasOneOf(rPassword, szPasswordUpper) && HasOneOf(rPassword, szPasswordLower)
            && HasOneOf(rPassword, szPasswordDigits) && HasOneOf(rPassword, szPasswordSymbols)) {
            SecureZeroMemory(pool, sizeof(pool));
            return ERROR_SUCCESS;
        }
    }
    SecureZeroMemory(pool, sizeof(pool));
    rPassword.Empty();
    return lResult != ERROR_SUCCESS ? lResult : ERROR_INTERNAL_ERROR;
}

ULONGLONG PasswordSetNow()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The name of a well-known group of this computer, as Windows of any
// language calls it.
static BOOL GroupName(LPCWSTR pwszSid, WCHAR (&wszName)[GNLEN + 1])
{
    CLocalMemory sid;
    if (!ConvertStringSidToSidW(pwszSid, sid.Receive<void>()))
        return FALSE;
    WCHAR wszDomain[DNLEN + 1];
    DWORD cchName = ARRAYSIZE(wszName);
    DWORD cchDomain = ARRAYSIZE(wszDomain);
    SID_NAME_USE use;
    return g_registryApi.pfnLookupAccountSidW(NULL, sid.Get(), wszName, &cchName, wszDomain, &cchDomain, &use);
}

static BOOL IsRunningAccount(PSID pSid)
{
    HANDLE hToken = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return FALSE;
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD cb = 0;
    BOOL bSame = GetTokenInformation(hToken, TokenUser, buffer, sizeof(buffer), &cb)
        && EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, pSid);
    CloseHandle(hToken);
    return bSame;
}

// Whether one of the account's local groups, direct or through another, is
// Administrators: a Win32 result.
static LONG IsAdministrator(LPCWSTR pwszUser, BOOL* pbAdministrator)
{
    *pbAdministrator = FALSE;
    WCHAR wszAdministrators[GNLEN + 1];
    if (!GroupName(L"S-1-5-32-544", wszAdministrators)) {
        DWORD dwError = GetLastError();
        return dwError != ERROR_SUCCESS ? static_cast<LONG>(dwError) : ERROR_NONE_MAPPED;
    }
    CNetBuffer groups;
    DWORD dwRead = 0, dwTotal = 0;
    LONG lResult = static_cast<LONG>(g_registryApi.pfnNetUserGetLocalGroups(
        NULL, pwszUser, 0, LG_INCLUDE_INDIRECT, groups.Receive(), MAX_PREFERRED_LENGTH, &dwRead, &dwTotal));
    if (lResult != NERR_Success)
        return lResult;
    const LOCALGROUP_USERS_INFO_0* pGroups = reinterpret_cast<const LOCALGROUP_USERS_INFO_0*>(groups.Get());
    for (DWORD i = 0; i < dwRead; i++) {
        if (lstrcmpiW(pGroups[i].lgrui0_name, wszAdministrators) == 0)
            *pbAdministrator = TRUE;
    }
    return ERROR_SUCCESS;
}

ManagedAccount LookUpManagedAccount(const Settings& settings)
{
    ManagedAccount account = { ERROR_SUCCESS, MANAGED_ACCEPTED, FALSE };
    CWideText user(settings.strUserName);
    if (!user.IsValid()) {
        account.lResult = ERROR_NO_UNICODE_TRANSLATION;
        return account;
    }
    CNetBuffer info;
    account.lResult = static_cast<LONG>(g_registryApi.pfnNetUserGetInfo(NULL, user.Get(), 23, info.Receive()));
    if (account.lResult != NERR_Success)
        return account;
    const USER_INFO_23* pInfo = reinterpret_cast<const USER_INFO_23*>(info.Get());
    CWideText comment(szManagedComment);
    account.bMadeByKestrove = pInfo->usri23_comment != NULL && lstrcmpW(pInfo->usri23_comment, comment.Get()) == 0;
    PSID pSid = pInfo->usri23_user_sid;
    DWORD dwRid = 0;
    if (pSid != NULL && IsValidSid(pSid) && *GetSidSubAuthorityCount(pSid) > 0)
        dwRid = *GetSidSubAuthority(pSid, *GetSidSubAuthorityCount(pSid) - 1);
    if (pSid != NULL && IsRunningAccount(pSid)) {
        account.nRefusal = MANAGED_RUNNING_ACCOUNT;
    } else if (dwRid == DOMAIN_USER_RID_ADMIN || dwRid == DOMAIN_USER_RID_GUEST) {
        account.nRefusal = MANAGED_BUILT_IN;
    } else {
        BOOL bAdministrator = FALSE;
        account.lResult = IsAdministrator(user.Get(), &bAdministrator);
        if (bAdministrator)
            account.nRefusal = MANAGED_ADMINISTRATOR;
    }
    return account;
}

// This computer's name and the account's, as a group member is named.
static BOOL MemberName(const CWideText& user, WCHAR (&wszMember)[MAX_COMPUTERNAME_LENGTH + UNLEN + 2])
{
    DWORD cchComputer = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(wszMember, &cchComputer) || cchComputer + 1 + user.GetLength() >= ARRAYSIZE(wszMember))
        return FALSE;
    wszMember[cchComputer] = L'\\';
    lstrcpyW(wszMember + cchComputer + 1, user.Get());
    return TRUE;
}

// A new account with the password, in the local Users group: a least
// privileged account, as a kiosk's should be. Taken back when it cannot join.
static void CreateAccount(const Settings& settings, const CString& strPassword, CProblems& problems)
{
    CWideText user(settings.strUserName);
    CWideText password(strPassword);
    CWideText comment(szManagedComment);
    USER_INFO_1 info;
    ZeroMemory(&info, sizeof(info));
    info.usri1_name = user.Get();
    info.usri1_password = password.Get();
    info.usri1_priv = USER_PRIV_USER;
    info.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD | UF_PASSWD_CANT_CHANGE;
    info.usri1_comment = comment.Get();
    DWORD dwParameter = 0;
    LONG lResult = static_cast<LONG>(
        g_registryApi.pfnNetUserAdd(NULL, 1, reinterpret_cast<LPBYTE>(&info), &dwParameter));
    if (lResult != NERR_Success) {
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_CREATED, NULL, settings.strUserName, lResult);
        return;
    }
    WCHAR wszUsers[GNLEN + 1];
    WCHAR wszMember[MAX_COMPUTERNAME_LENGTH + UNLEN + 2];
    if (!GroupName(L"S-1-5-32-545", wszUsers)) {
        DWORD dwError = GetLastError();
        lResult = dwError != ERROR_SUCCESS ? static_cast<LONG>(dwError) : ERROR_NONE_MAPPED;
    } else if (!MemberName(user, wszMember)) {
        lResult = ERROR_BUFFER_OVERFLOW;
    } else {
        LOCALGROUP_MEMBERS_INFO_3 member = { wszMember };
        lResult = static_cast<LONG>(g_registryApi.pfnNetLocalGroupAddMembers(NULL, wszUsers, 3,
                                                                             reinterpret_cast<LPBYTE>(&member), 1));
        if (lResult == ERROR_MEMBER_IN_ALIAS)
            lResult = ERROR_SUCCESS;
    }
    if (lResult == ERROR_SUCCESS)
        return;
    problems.AddFailed(PROBLEM_ACCOUNT_NOT_ADDED, NULL, settings.strUserName, lResult);
    problems.AddFailed(PROBLEM_ACCOUNT_NOT_DELETED, NULL, settings.strUserName,
                       static_cast<LONG>(g_registryApi.pfnNetUserDel(NULL, user.Get())));
}

// An administrator's reset: the password before is not needed.
static void ResetPassword(const Settings& settings, const CString& strPassword, CProblems& problems)
{
    CWideText user(settings.strUserName);
    CWideText password(strPassword);
    USER_INFO_1003 info = { password.Get() };
    DWORD dwParameter = 0;
    problems.AddFailed(PROBLEM_ACCOUNT_NOT_CHANGED, NULL, settings.strUserName,
                       static_cast<LONG>(g_registryApi.pfnNetUserSetInfo(NULL, user.Get(), 1003,
                                                                         reinterpret_cast<LPBYTE>(&info),
                                                                         &dwParameter)));
}

// The secret as it was before the change: the password it held, or none.
static LONG RestoreSecret(BOOL bWasSet, const CString& strWas)
{
    return StoreLogonSecret(bWasSet ? &strWas : NULL);
}

static void DropPending(CProblems& problems)
{
    problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValuePendingPassword,
                       DeleteSettingsValue(szValuePendingPassword));
}

CProblems ChangeManagedPassword(const Settings& settings, BOOL bCreate, const CString& strNew)
{
    CProblems problems;
    CString strBefore;
    BOOL bSecretSet = FALSE;
    LONG lResult = ReadLogonSecret(strBefore, &bSecretSet);
    if (lResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_SECRET_NOT_READ, NULL, szValuePassword, lResult);
        return problems;
    }

    // From here until it is deleted, the settings key holds both passwords.
    lResult = StoreProtectedValue(szValuePendingPassword, strNew);
    if (lResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, szValuePendingPassword, lResult);
        return problems;
    }
    // What is done first is what can always be taken back: a new account is
    // deleted again, a secret is given what it held. So a new account comes
    // before the secret, a reset after it.
    if (bCreate) {
        CreateAccount(settings, strNew, problems);
        if (!problems.IsEmpty()) {
            DropPending(problems);
            return problems;
        }
    }
    lResult = StoreLogonSecret(&strNew);
    if (lResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_SECRET_NOT_STORED, NULL, szValuePassword, lResult);
        if (bCreate) {
            CWideText user(settings.strUserName);
            lResult = static_cast<LONG>(g_registryApi.pfnNetUserDel(NULL, user.Get()));
            problems.AddFailed(PROBLEM_ACCOUNT_NOT_DELETED, NULL, settings.strUserName, lResult);
            // An account that stays has the pending password: the next apply
            // finishes the change.
            if (lResult != NERR_Success)
                return problems;
        }
        DropPending(problems);
        return problems;
    }
    if (!bCreate) {
        ResetPassword(settings, strNew, problems);
        if (!problems.IsEmpty()) {
            // The account kept what it had: so does the secret, or else the
            // settings key keeps both for the next apply to settle.
            lResult = RestoreSecret(bSecretSet, strBefore);
            problems.AddFailed(PROBLEM_SECRET_NOT_RESTORED, NULL, szValuePassword, lResult);
            if (lResult == ERROR_SUCCESS)
                DropPending(problems);
            return problems;
        }
    }
    // The account and the secret hold it: should the settings key not take
    // it now, it keeps it as the pending one, which the next apply finishes.
    lResult = StoreProtectedValue(szValuePassword, strNew);
    if (lResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, szValuePassword, lResult);
        return problems;
    }
    lResult = StoreManagedMark(PasswordSetNow());
    if (lResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, szValueManaged, lResult);
        return problems;
    }
    DropPending(problems);
    return problems;
}

static BOOL AccountTakes(const Settings& settings, const CString& strPassword)
{
    Settings trial = settings;
    trial.strPassword = strPassword;
    BOOL bAsked = FALSE;
    return !strPassword.IsEmpty() && CheckCredentials(trial, &bAsked) == ERROR_SUCCESS;
}

static BOOL AccountMissing(const Settings& settings)
{
    CWideText user(settings.strUserName);
    CNetBuffer info;
    return user.IsValid() && g_registryApi.pfnNetUserGetInfo(NULL, user.Get(), 1, info.Receive()) == NERR_UserNotFound;
}

CProblems SettlePendingPassword(Settings& settings)
{
    CProblems problems;
    if (!settings.bPasswordPending)
        return problems;
    const CString strPending = settings.strPendingPassword;
    if (AccountTakes(settings, strPending)) {
        // The account has it: the rest follows.
        problems.AddFailed(PROBLEM_SECRET_NOT_STORED, NULL, szValuePassword, StoreLogonSecret(&strPending));
        if (problems.IsEmpty())
            problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, szValuePassword,
                               StoreProtectedValue(szValuePassword, strPending));
        if (problems.IsEmpty())
            problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, szValueManaged,
                               StoreManagedMark(PasswordSetNow()));
    } else if (AccountMissing(settings) || AccountTakes(settings, settings.strPassword)) {
        // The account kept the password before, or was never made.
        const CString strBefore = settings.strPassword;
        problems.AddFailed(PROBLEM_SECRET_NOT_STORED, NULL, szValuePassword,
                           StoreLogonSecret(strBefore.IsEmpty() ? NULL : &strBefore));
    } else {
        problems.AddFailed(PROBLEM_CHANGE_NOT_SETTLED, NULL, settings.strUserName, ERROR_LOGON_FAILURE);
        return problems;
    }
    if (problems.IsEmpty())
        problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValuePendingPassword,
                           DeleteSettingsValue(szValuePendingPassword));
    Settings reread;
    ReadSettingsKey(KEY_READ, reread);
    settings = reread;
    return problems;
}

LONG DeleteManagedAccount(const Settings& settings)
{
    ManagedAccount account = LookUpManagedAccount(settings);
    if (account.lResult != NERR_Success)
        return account.lResult;
    if (!account.bMadeByKestrove)
        return ERROR_ACCESS_DENIED;
    CWideText user(settings.strUserName);
    return static_cast<LONG>(g_registryApi.pfnNetUserDel(NULL, user.Get()));
}
