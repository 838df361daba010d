#include "ManagedAccount.h"

#include "AccountState.h"
#include "NetBuffer.h"

#include "../framework/base/Holders.h"
#include "../framework/base/Unicode.h"
#include "../registry/LogonValues.h"
#include "../registry/RegistryApi.h"
#include "../registry/Texts.h"

#include <bcrypt.h>
#include <lm.h>
#include <sddl.h>
#include <string.h>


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

LONG MakePassword(CString& rPassword, int nLength)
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
        LPSTR psz = rPassword.GetBuffer(nLength);
        for (int i = 0; i < nLength && lResult == ERROR_SUCCESS;) {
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
        psz[nLength] = 0;
        rPassword.ReleaseBuffer(nLength);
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

int ManagedPasswordLength()
{
    // Windows' own limit of a password (PWLEN): a policy never asks for more.
    const DWORD LONGEST = 256;
    CNetBuffer modals;
    DWORD dwMinimum = 0;
    if (g_registryApi.pfnNetUserModalsGet(NULL, 0, modals.Receive()) == NERR_Success && modals.Get() != NULL)
        dwMinimum = reinterpret_cast<const USER_MODALS_INFO_0*>(modals.Get())->usrmod0_min_passwd_len;
    if (dwMinimum > LONGEST)
        dwMinimum = LONGEST;
    return dwMinimum > MANAGED_PASSWORD_LENGTH ? static_cast<int>(dwMinimum) : MANAGED_PASSWORD_LENGTH;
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

// The user of this process's token: its SID into the buffer.
// Whether the running user (pRunning) is the account of that name on this
// computer: asked by name first, so that it is known before the account's
// own record is read (which a computer may not give out).
static BOOL IsRunningAccountName(PSID pRunning, LPCWSTR pwszUser)
{
    WCHAR wszName[UNLEN + 1];
    WCHAR wszDomain[DNLEN + 1];
    WCHAR wszComputer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD cchName = ARRAYSIZE(wszName);
    DWORD cchDomain = ARRAYSIZE(wszDomain);
    DWORD cchComputer = ARRAYSIZE(wszComputer);
    SID_NAME_USE use;
    // A local account's domain is this computer's name.
    return pRunning != NULL
        && g_registryApi.pfnLookupAccountSidW(NULL, pRunning, wszName, &cchName, wszDomain, &cchDomain, &use)
        && GetComputerNameW(wszComputer, &cchComputer) && lstrcmpiW(wszDomain, wszComputer) == 0
        && lstrcmpiW(wszName, pwszUser) == 0;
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

LONG ReadUnderLock(WriterRead& current, DWORD dwWaitMs, LPCSTR pszRoad, PFN_WHILE_WAITING pfnWhileWaiting,
                   void* pContext)
{
    LONG lResult = current.lock.Take(dwWaitMs, pszRoad, pfnWhileWaiting, pContext);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    ReadAgain(current);
    return ERROR_SUCCESS;
}

void ReadAgain(WriterRead& current)
{
    current.settings = Settings();
    current.read = ReadSettingsKey(KEY_READ, current.settings);
    current.nTake = current.lock.TakeNumber();
}

ManagedAccount LookUpManagedAccount(const WriterRead& current, const Settings& settings)
{
    ManagedAccount account = { ERROR_SUCCESS, MANAGED_ACCEPTED, FALSE, current.nTake };
    if (!current.IsCurrent()) {
        account.lResult = ERROR_NOT_OWNER;
        return account;
    }
    if (!IsLocalAccount(settings)) {
        account.nRefusal = MANAGED_NOT_LOCAL;
        return account;
    }
    CWideText user(settings.strUserName);
    if (!user.IsValid()) {
        account.lResult = ERROR_NO_UNICODE_TRANSLATION;
        return account;
    }
    RunningUserSid running;
    PSID pRunning = RunningUser(running);
    if (IsRunningAccountName(pRunning, user.Get())) {
        account.nRefusal = MANAGED_RUNNING_ACCOUNT;
        return account;
    }
    CNetBuffer info;
    account.lResult = static_cast<LONG>(g_registryApi.pfnNetUserGetInfo(NULL, user.Get(), 23, info.Receive()));
    if (account.lResult != NERR_Success)
        return account;
    const USER_INFO_23* pInfo = reinterpret_cast<const USER_INFO_23*>(info.Get());
    CWideText comment(szManagedComment);
    account.bMadeByKestrove = pInfo->usri23_comment != NULL && wcscmp(pInfo->usri23_comment, comment.Get()) == 0;
    PSID pSid = pInfo->usri23_user_sid;
    DWORD dwRid = 0;
    if (pSid != NULL && IsValidSid(pSid) && *GetSidSubAuthorityCount(pSid) > 0)
        dwRid = *GetSidSubAuthority(pSid, *GetSidSubAuthorityCount(pSid) - 1);
    if (pSid != NULL && pRunning != NULL && EqualSid(pRunning, pSid)) {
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

LPCSTR ManagedRefusalText(ManagedRefusal nRefusal)
{
    switch (nRefusal) {
    case MANAGED_NOT_LOCAL: return szManagedNotLocalAccount;
    case MANAGED_ADMINISTRATOR: return szManagedAdministrator;
    case MANAGED_BUILT_IN: return szManagedBuiltIn;
    case MANAGED_RUNNING_ACCOUNT: return szManagedRunningAccount;
    case MANAGED_ACCEPTED:
    default: return "";
    }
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

LONG AddToUsers(const Settings& settings)
{
    CWideText user(settings.strUserName);
    WCHAR wszUsers[GNLEN + 1];
    WCHAR wszMember[MAX_COMPUTERNAME_LENGTH + UNLEN + 2];
    if (!GroupName(L"S-1-5-32-545", wszUsers)) {
        DWORD dwError = GetLastError();
        return dwError != ERROR_SUCCESS ? static_cast<LONG>(dwError) : ERROR_NONE_MAPPED;
    }
    if (!user.IsValid() || !MemberName(user, wszMember))
        return ERROR_BUFFER_OVERFLOW;
    LOCALGROUP_MEMBERS_INFO_3 member = { wszMember };
    LONG lResult = static_cast<LONG>(
        g_registryApi.pfnNetLocalGroupAddMembers(NULL, wszUsers, 3, reinterpret_cast<LPBYTE>(&member), 1));
    return lResult == ERROR_MEMBER_IN_ALIAS ? ERROR_SUCCESS : lResult;
}

void CreateManagedAccount(const Settings& settings, const CString& strPassword, CProblems& problems)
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
    lResult = AddToUsers(settings);
    if (lResult == ERROR_SUCCESS)
        return;
    problems.AddFailed(PROBLEM_ACCOUNT_NOT_ADDED, NULL, settings.strUserName, lResult);
    problems.AddFailed(PROBLEM_ACCOUNT_NOT_DELETED, NULL, settings.strUserName, DeleteNewAccount(settings));
}

LONG ResetManagedPassword(const Settings& settings, const CString& strPassword)
{
    CWideText user(settings.strUserName);
    CWideText password(strPassword);
    USER_INFO_1003 info = { password.Get() };
    DWORD dwParameter = 0;
    return static_cast<LONG>(
        g_registryApi.pfnNetUserSetInfo(NULL, user.Get(), 1003, reinterpret_cast<LPBYTE>(&info), &dwParameter));
}

LONG DeleteNewAccount(const Settings& settings)
{
    CWideText user(settings.strUserName);
    return static_cast<LONG>(g_registryApi.pfnNetUserDel(NULL, user.Get()));
}

LONG DeleteManagedAccount(const WriterRead& current, const Settings& settings)
{
    ManagedAccount account = LookUpManagedAccount(current, settings);
    if (account.lResult != NERR_Success)
        return account.lResult;
    if (!account.bMadeByKestrove)
        return ERROR_ACCESS_DENIED;
    return DeleteNewAccount(settings);
}
