#include "WriterLock.h"

#include "RegistryApi.h"
#include "../framework/base/Holders.h"

#include <aclapi.h>
#include <sddl.h>

static const WCHAR s_wszBoundary[] = L"Kestrove";
static const WCHAR s_wszNamespace[] = L"Kestrove";
static const WCHAR s_wszMutex[] = L"Kestrove\\Writer";               // in the namespace
static const WCHAR s_wszGlobalMutex[] = L"Global\\Kestrove writer";  // where there are no namespaces
// Only SYSTEM and Administrators may open either; Administrators own them.
static const char s_szLockSecurity[] = "O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

static ULONG s_nTakes = 0;

CWriterLock::CWriterLock()
    : m_hBoundary(NULL), m_hNamespace(NULL), m_hMutex(NULL), m_bHeld(FALSE), m_bTakenOver(FALSE), m_nTake(0)
{
}

static BOOL OwnedByTheMachine(HANDLE hMutex)
{
    PSID pOwner = NULL;
    CLocalMemory sd;
    if (GetSecurityInfo(hMutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner, NULL, NULL, NULL,
                        sd.Receive<void>())
        != ERROR_SUCCESS)
        return FALSE;
    return IsWellKnownSid(pOwner, WinBuiltinAdministratorsSid) || IsWellKnownSid(pOwner, WinLocalSystemSid);
}

LONG CWriterLock::Open()
{
    CLocalMemory sd;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(s_szLockSecurity, SDDL_REVISION_1, sd.Receive<void>(),
                                                              NULL))
        return static_cast<LONG>(GetLastError());
    SECURITY_ATTRIBUTES sa = { sizeof(sa), sd.Get(), FALSE };

    m_hBoundary = g_registryApi.pfnCreateBoundaryDescriptorW(s_wszBoundary, 0);
    if (m_hBoundary == NULL) {
        LONG lResult = static_cast<LONG>(GetLastError());
        if (lResult != ERROR_PROC_NOT_FOUND)
            return lResult != ERROR_SUCCESS ? lResult : ERROR_INVALID_HANDLE;
        m_hMutex = g_registryApi.pfnCreateMutexW(&sa, FALSE, s_wszGlobalMutex);
        if (m_hMutex == NULL)
            return static_cast<LONG>(GetLastError());
        // Anyone may make a name there first: only the machine's own counts.
        if (GetLastError() == ERROR_ALREADY_EXISTS && !OwnedByTheMachine(m_hMutex))
            return ERROR_INVALID_OWNER;
        return ERROR_SUCCESS;
    }
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD cbSid = sizeof(sid);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, sid, &cbSid)
        || !g_registryApi.pfnAddSIDToBoundaryDescriptor(&m_hBoundary, sid))
        return static_cast<LONG>(GetLastError());
    // Made by the first writer, opened by the others; one that its last
    // holder closed between the two is made again.
    for (int nTry = 0; nTry < 3 && m_hNamespace == NULL; nTry++) {
        m_hNamespace = g_registryApi.pfnCreatePrivateNamespaceW(&sa, m_hBoundary, s_wszNamespace);
        if (m_hNamespace != NULL)
            break;
        LONG lResult = static_cast<LONG>(GetLastError());
        if (lResult != ERROR_ALREADY_EXISTS)
            return lResult;
        m_hNamespace = g_registryApi.pfnOpenPrivateNamespaceW(m_hBoundary, s_wszNamespace);
        lResult = static_cast<LONG>(GetLastError());
        if (m_hNamespace == NULL && lResult != ERROR_PATH_NOT_FOUND && lResult != ERROR_FILE_NOT_FOUND)
            return lResult;
    }
    if (m_hNamespace == NULL)
        return ERROR_PATH_NOT_FOUND;
    m_hMutex = g_registryApi.pfnCreateMutexW(&sa, FALSE, s_wszMutex);
    return m_hMutex != NULL ? ERROR_SUCCESS : static_cast<LONG>(GetLastError());
}

LONG CWriterLock::Take(DWORD dwWaitMs)
{
    Release();
    LONG lResult = Open();
    if (lResult == ERROR_SUCCESS) {
        DWORD dwWait = g_registryApi.pfnWaitForSingleObject(m_hMutex, dwWaitMs);
        m_bHeld = dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
        m_bTakenOver = dwWait == WAIT_ABANDONED;
        if (m_bHeld)
            m_nTake = ++s_nTakes;
        lResult = m_bHeld ? ERROR_SUCCESS : dwWait == WAIT_TIMEOUT ? ERROR_TIMEOUT : static_cast<LONG>(GetLastError());
    }
    if (lResult != ERROR_SUCCESS)
        Release();
    return lResult;
}

void CWriterLock::Release()
{
    if (m_bHeld)
        ReleaseMutex(m_hMutex);
    m_bHeld = FALSE;
    if (m_hMutex != NULL)
        CloseHandle(m_hMutex);
    m_hMutex = NULL;
    if (m_hNamespace != NULL)
        g_registryApi.pfnClosePrivateNamespace(m_hNamespace, 0);
    m_hNamespace = NULL;
    if (m_hBoundary != NULL)
        g_registryApi.pfnDeleteBoundaryDescriptor(m_hBoundary);
    m_hBoundary = NULL;
}

BOOL WriterAtWork()
{
    // Held for no longer than the look itself.
    CWriterLock lock;
    return lock.Take(0) == ERROR_TIMEOUT;
}
