#include "WriterLock.h"

#include "RegistryApi.h"
#include "../framework/base/Holders.h"

#include <sddl.h>

// The file is made with its owner, and lets only SYSTEM and Administrators
// in; the folder takes what Program Files gives it, and the maker's default
// owner (Administrators for an elevated administrator).
static const char s_szFileSecurity[] = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

// TrustedInstaller (NT SERVICE\TrustedInstaller), which owns Program Files.
static const struct
{
    BYTE nRevision;
    BYTE nSubAuthorities;
    BYTE authority[6];
    DWORD subAuthorities[6];
} s_trustedInstaller = { SID_REVISION, 6, { 0, 0, 0, 0, 0, 5 },
                         { 80, 956008885, 3418522649u, 1831038044, 1853292631, 2271478464u } };

// What lets an entry's account change the object, or what it holds.
static const ACCESS_MASK CHANGE_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | FILE_DELETE_CHILD | WRITE_DAC
    | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The holder's record, at the start of the file; the lock is a byte past
// its end, so that the record can be read while the lock is held.
struct LockRecord
{
    DWORD dwMagic;
    LockHolder holder;
};
static const DWORD LOCK_RECORD_MAGIC = 0x314C574B;

static ULONG s_nTakes = 0;

// The record at 0; the lock at 4 GiB (dwOffsetHigh 1), far past it.
static OVERLAPPED At(DWORD dwOffsetHigh)
{
    OVERLAPPED at;
    ZeroMemory(&at, sizeof(at));
    at.OffsetHigh = dwOffsetHigh;
    return at;
}

PSID RunningUser(RunningUserSid& buffer)
{
    HANDLE hToken = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return NULL;
    DWORD cb = 0;
    BOOL bRead = GetTokenInformation(hToken, TokenUser, buffer, sizeof(buffer), &cb);
    CloseHandle(hToken);
    return bRead ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid : NULL;
}

// This process's own user, when its token holds Administrators: an
// administrator trusts what it owns itself. NULL otherwise.
static PSID AdministratorsOwnUser(RunningUserSid& buffer)
{
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD cbAdministrators = sizeof(administrators);
    BOOL bMember = FALSE;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, administrators, &cbAdministrators)
        || !CheckTokenMembership(NULL, administrators, &bMember) || !bMember)
        return NULL;
    return RunningUser(buffer);
}

static BOOL IsTheMachines(PSID pSid, PSID pOwnUser)
{
    return IsWellKnownSid(pSid, WinLocalSystemSid) || IsWellKnownSid(pSid, WinBuiltinAdministratorsSid)
        || EqualSid(pSid, const_cast<void*>(static_cast<const void*>(&s_trustedInstaller)))
        || (pOwnUser != NULL && EqualSid(pSid, pOwnUser));
}

// ERROR_SUCCESS when the machine's accounts own the path and no other may
// change it; ERROR_INVALID_OWNER when not, or when its volume keeps no
// rights; else why they could not be read.
static LONG OnlyTheMachinesChange(LPCWSTR pwszPath, PSID pOwnUser)
{
    PSID pOwner = NULL;
    PACL pDacl = NULL;
    CLocalMemory sd;
    LONG lResult = static_cast<LONG>(g_registryApi.pfnReadSecurity(pwszPath, &pOwner, &pDacl, sd.Receive<void>()));
    if (lResult == ERROR_NOT_SUPPORTED)
        return ERROR_INVALID_OWNER;
    if (lResult != ERROR_SUCCESS)
        return lResult;
    // No DACL lets everyone in.
    if (pOwner == NULL || pDacl == NULL || !IsTheMachines(pOwner, pOwnUser))
        return ERROR_INVALID_OWNER;
    for (DWORD i = 0; i < pDacl->AceCount; i++) {
        ACCESS_ALLOWED_ACE* pAce = NULL;
        if (!GetAce(pDacl, i, reinterpret_cast<LPVOID*>(&pAce)))
            return ERROR_INVALID_OWNER;
        BYTE nType = pAce->Header.AceType;
        // An entry for the children only does not apply here; one that
        // denies grants nothing; any other kind than a plain allow (one on
        // a condition, or on an object type) is not taken on trust.
        if ((pAce->Header.AceFlags & INHERIT_ONLY_ACE) != 0 || nType == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (nType != ACCESS_ALLOWED_ACE_TYPE
            || ((pAce->Mask & CHANGE_RIGHTS) != 0 && !IsTheMachines(&pAce->SidStart, pOwnUser)))
            return ERROR_INVALID_OWNER;
    }
    return ERROR_SUCCESS;
}

LONG CWriterLock::Open(BOOL bWriter)
{
    RunningUserSid ownUser;
    PSID pOwnUser = AdministratorsOwnUser(ownUser);
    WCHAR wszPath[MAX_PATH + 32];
    LONG lResult = g_registryApi.pfnProgramFilesFolder(wszPath, MAX_PATH);
    if (lResult == ERROR_SUCCESS)
        lResult = OnlyTheMachinesChange(wszPath, pOwnUser);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    lstrcatW(wszPath, L"\\Kestrove");
    if (bWriter && !CreateDirectoryW(wszPath, NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
        return static_cast<LONG>(GetLastError());
    lResult = OnlyTheMachinesChange(wszPath, pOwnUser);
    CLocalMemory sd;
    if (lResult == ERROR_SUCCESS
        && !ConvertStringSecurityDescriptorToSecurityDescriptorA(s_szFileSecurity, SDDL_REVISION_1,
                                                                 sd.Receive<void>(), NULL))
        lResult = static_cast<LONG>(GetLastError());
    if (lResult != ERROR_SUCCESS)
        return lResult;
    SECURITY_ATTRIBUTES sa = { sizeof(sa), sd.Get(), FALSE };
    lstrcatW(wszPath, L"\\writer.lock");
    // Never shared for deleting: while it is open it can be neither deleted
    // nor renamed, so every writer meets this very file.
    m_hFile = CreateFileW(wszPath, bWriter ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, bWriter ? OPEN_ALWAYS : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, NULL);
    if (m_hFile == INVALID_HANDLE_VALUE)
        return static_cast<LONG>(GetLastError());
    // Read back once open: what is checked is what is held.
    return OnlyTheMachinesChange(wszPath, pOwnUser);
}


BOOL CWriterLock::TryLock()
{
    OVERLAPPED range = At(1);
    return LockFileEx(m_hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range);
}

LONG CWriterLock::Take(DWORD dwWaitMs, LPCSTR pszRoad, PFN_WHILE_WAITING pfnWhileWaiting, void* pContext)
{
    Release();
    m_bHolderKnown = FALSE;
    LONG lResult = Open(TRUE);
    ULONGLONG nStart = g_registryApi.pfnGetTickCount64();
    LockRecord record;
    OVERLAPPED start = At(0);
    DWORD cb = 0;
    while (lResult == ERROR_SUCCESS && !TryLock()) {
        lResult = static_cast<LONG>(GetLastError());
        if (lResult != ERROR_LOCK_VIOLATION)
            break;
        ULONGLONG nWaited = g_registryApi.pfnGetTickCount64() - nStart;
        if (nWaited >= dwWaitMs) {
            lResult = ERROR_TIMEOUT;
            // Named where its record says who and that process still runs:
            // one that ended without giving it back left its record behind
            // until Windows frees the lock.
            HANDLE hProcess = NULL;
            if (ReadFile(m_hFile, &record, sizeof(record), &cb, &start) && cb == sizeof(record)
                && record.dwMagic == LOCK_RECORD_MAGIC)
                hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record.holder.dwProcessId);
            DWORD dwExitCode = 0;
            if (hProcess != NULL) {
                m_bHolderKnown = GetExitCodeProcess(hProcess, &dwExitCode) && dwExitCode == STILL_ACTIVE;
                CloseHandle(hProcess);
            }
            record.holder.szRoad[sizeof(record.holder.szRoad) - 1] = 0;
            m_holder = record.holder;
        } else if (pfnWhileWaiting != NULL && !pfnWhileWaiting(pContext)) {
            lResult = ERROR_CANCELLED;
        } else {
            ULONGLONG nLeft = dwWaitMs - nWaited;
            g_registryApi.pfnSleep(nLeft < LOCK_PAUSE_MS ? static_cast<DWORD>(nLeft) : static_cast<DWORD>(LOCK_PAUSE_MS));
            lResult = ERROR_SUCCESS;
        }
    }
    if (lResult != ERROR_SUCCESS) {
        Release();
        return lResult;
    }
    m_bHeld = TRUE;
    m_nTake = ++s_nTakes;
    // Over the last holder's: a record is the holder's only while its
    // process runs.
    ZeroMemory(&record, sizeof(record));
    record.dwMagic = LOCK_RECORD_MAGIC;
    lstrcpyA(record.holder.szRoad, pszRoad);       // each road's name is shorter
    record.holder.dwProcessId = GetCurrentProcessId();
    GetLocalTime(&record.holder.stSince);
    WriteFile(m_hFile, &record, sizeof(record), &cb, &start);
    return ERROR_SUCCESS;
}

void CWriterLock::Release()
{
    if (m_bHeld) {
        OVERLAPPED range = At(1);
        UnlockFileEx(m_hFile, 0, 1, 0, &range);
    }
    m_bHeld = FALSE;
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

BOOL WriterAtWork()
{
    // Held for no longer than the look itself.
    CWriterLock lock;
    if (lock.Open(FALSE) != ERROR_SUCCESS)
        return FALSE;
    lock.m_bHeld = lock.TryLock();
    return !lock.m_bHeld && GetLastError() == ERROR_LOCK_VIOLATION;
}
