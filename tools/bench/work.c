/* What run mode does with no delay, and nothing more, written plainly: show
   the run window's template and, while it is being created, read the six
   settings, unprotect the password, write the logon values and the secret,
   report the event of the apply, say so when the secret cannot be stored
   (always, under Wine), and end. The measure for run mode's own overhead.
   Built with -DCONSOLE it is the same work in a console program without a
   window, after asking Windows whether the account logs on (LogonUserW), and
   saying so on standard error: the measure for "kestrovecfg apply". Both
   first take the writer lock as Kestrove does: shell32 loaded from the
   system folder for Program Files, the owner and DACL of Program Files, its
   Kestrove folder and the lock's file read back, the file opened and a byte
   of it locked, the holder's record written; unlocked after the writes. */
#include <windows.h>
#include <aclapi.h>
#include <ntsecapi.h>
#include <wincrypt.h>

static const char szSettings[] = "Software\\Halvenmark\\Kestrove";
static const char szLogon[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

static void ReadText(HKEY hKey, const char* pszName, char* pszText)
{
    DWORD cb = 500;
    ZeroMemory(pszText, 500);
    RegQueryValueExA(hKey, pszName, NULL, NULL, (BYTE*)pszText, &cb);
    pszText[499] = 0;
}

static void WriteText(HKEY hKey, const char* pszName, const char* pszText)
{
    RegSetValueExA(hKey, pszName, 0, REG_SZ, (const BYTE*)pszText, (DWORD)lstrlenA(pszText) + 1);
}

static BOOL StoreSecret(const char* pszPassword, int cchPassword)
{
    static WCHAR szName[] = L"DefaultPassword";
    WCHAR szWide[256];
    LSA_OBJECT_ATTRIBUTES attributes;
    LSA_HANDLE hPolicy;
    LSA_UNICODE_STRING name, data;
    NTSTATUS status;
    int cch = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pszPassword, cchPassword, szWide, 256);
    ZeroMemory(&attributes, sizeof(attributes));
    if (LsaOpenPolicy(NULL, &attributes, POLICY_CREATE_SECRET, &hPolicy) != 0)
        return FALSE;
    name.Buffer = szName;
    name.Length = sizeof(szName) - sizeof(WCHAR);
    name.MaximumLength = sizeof(szName);
    data.Buffer = szWide;
    data.Length = data.MaximumLength = (USHORT)(cch * sizeof(WCHAR));
    status = LsaStorePrivateData(hPolicy, &name, &data);
    LsaClose(hPolicy);
    return status == 0;
}

/* The apply's event, 1000 or (the secret not stored) 1001. */
static void ReportApply(const char* pszUser, BOOL bStored)
{
    WCHAR szUser[500];
    LPCWSTR strings[3] = { szUser, L"the password cannot be stored as the logon secret DefaultPassword",
                           L"File not found." };
    HANDLE hSource = RegisterEventSourceW(NULL, L"Kestrove");
    if (hSource == NULL)
        return;
    MultiByteToWideChar(CP_ACP, 0, pszUser, -1, szUser, 500);
    ReportEventW(hSource, bStored ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_ERROR_TYPE, 0,
                 bStored ? 0x400003E8 : 0xC00003E9, NULL, bStored ? 1 : 3, 0, strings, NULL);
    DeregisterEventSource(hSource);
}
#ifdef CONSOLE
static BOOL LogsOn(const char* pszUser, const char* pszDomain, const char* pszPassword, int cchPassword)
{
    WCHAR szUserW[500], szDomainW[500], szPasswordW[256];
    HANDLE hToken;
    BOOL bTaken;
    MultiByteToWideChar(CP_ACP, 0, pszUser, -1, szUserW, 500);
    MultiByteToWideChar(CP_ACP, 0, pszDomain, -1, szDomainW, 500);
    szPasswordW[MultiByteToWideChar(CP_ACP, 0, pszPassword, cchPassword, szPasswordW, 255)] = 0;
    bTaken = LogonUserW(szUserW, szDomainW[0] ? szDomainW : NULL, szPasswordW, LOGON32_LOGON_INTERACTIVE,
                        LOGON32_PROVIDER_DEFAULT, &hToken);
    if (bTaken)
        CloseHandle(hToken);
    SecureZeroMemory(szPasswordW, sizeof(szPasswordW));
    return bTaken;
}
#endif

/* The writer lock's file, locked; INVALID_HANDLE_VALUE when it cannot be. */
static HANDLE TakeLock(void)
{
    static const GUID programFiles = { 0x905e63b6, 0xc1bf, 0x494e, { 0xb2, 0x9c, 0x65, 0xb7, 0x32, 0xd3, 0xd2, 0x1a } };
    typedef HRESULT (WINAPI * GetPath)(REFGUID, DWORD, HANDLE, PWSTR*);
    typedef void (WINAPI * FreePath)(LPVOID);
    WCHAR szSystem[MAX_PATH], szDll[MAX_PATH + 16], szPath[MAX_PATH + 32];
    PWSTR pszFolder = NULL;
    PSID pOwner;
    PACL pDacl;
    PSECURITY_DESCRIPTOR pSD;
    OVERLAPPED range, start;
    char record[64];
    DWORD cb, dwFlags = 0;
    HANDLE hFile;
    GetPath pfnGet;
    FreePath pfnFree;
    int i;
    GetSystemDirectoryW(szSystem, MAX_PATH);
    wsprintfW(szDll, L"%s\\shell32.dll", szSystem);
    pfnGet = (GetPath)(void*)GetProcAddress(LoadLibraryW(szDll), "SHGetKnownFolderPath");
    wsprintfW(szDll, L"%s\\ole32.dll", szSystem);
    pfnFree = (FreePath)(void*)GetProcAddress(LoadLibraryW(szDll), "CoTaskMemFree");
    if (pfnGet == NULL || pfnFree == NULL || FAILED(pfnGet(&programFiles, 0, NULL, &pszFolder)))
        return INVALID_HANDLE_VALUE;
    lstrcpyW(szPath, pszFolder);
    pfnFree(pszFolder);
    szDll[0] = szPath[0], szDll[1] = L':', szDll[2] = L'\\', szDll[3] = 0;
    GetVolumeInformationW(szDll, NULL, 0, NULL, NULL, &dwFlags, NULL, 0);
    for (i = 0; i < 3; i++) {
        if (i == 1)
            lstrcatW(szPath, L"\\Kestrove");
        if (i == 2)
            lstrcatW(szPath, L"\\writer.lock");
        if (i == 1)
            CreateDirectoryW(szPath, NULL);
        if (i == 2) {
            hFile = CreateFileW(szPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (hFile == INVALID_HANDLE_VALUE)
                return hFile;
        }
        if (GetNamedSecurityInfoW(szPath, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &pOwner, NULL, &pDacl, NULL, &pSD) == ERROR_SUCCESS)
            LocalFree(pSD);
    }
    ZeroMemory(&range, sizeof(range));
    range.OffsetHigh = 1;
    ZeroMemory(&start, sizeof(start));
    ZeroMemory(record, sizeof(record));
    if (!LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        CloseHandle(hFile);
        return INVALID_HANDLE_VALUE;
    }
    WriteFile(hFile, record, sizeof(record), &cb, &start);
    return hFile;
}

static void GiveLockBack(HANDLE hFile)
{
    OVERLAPPED range;
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    ZeroMemory(&range, sizeof(range));
    range.OffsetHigh = 1;
    UnlockFileEx(hFile, 0, 1, 0, &range);
    CloseHandle(hFile);
}

static void Report(HWND hWnd, const char* pszText)
{
#ifdef CONSOLE
    DWORD cb;
    (void)hWnd;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), pszText, (DWORD)lstrlenA(pszText), &cb, NULL);
#else
    MessageBoxA(hWnd, pszText, "work", MB_OK | MB_ICONEXCLAMATION);
#endif
}

static void Apply(HWND hWnd)
{
    char szUser[500], szDomain[500], szAuto[500], szForce[500], szComputer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD cchComputer = sizeof(szComputer);
    BYTE blob[1024];
    DWORD cbBlob = sizeof(blob), dwDelay = 0, cbDelay = sizeof(dwDelay);
    DATA_BLOB in, out = { 0, NULL };
    HKEY hKey;
    BOOL bStored;
    HANDLE hLock;

#ifndef CONSOLE
    SetDlgItemTextA(hWnd, 1000, "Getting registry values...");
#endif
    hLock = TakeLock();
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szSettings, 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
        GiveLockBack(hLock);
        return;
    }
    ReadText(hKey, "DefaultUserName", szUser);
    RegQueryValueExA(hKey, "DefaultPassword", NULL, NULL, blob, &cbBlob);
    ReadText(hKey, "DefaultDomain", szDomain);
    ReadText(hKey, "AutoAdminLogon", szAuto);
    ReadText(hKey, "ForceKestrove", szForce);
    RegQueryValueExA(hKey, "DialogDelay", NULL, NULL, (BYTE*)&dwDelay, &cbDelay);
    RegCloseKey(hKey);
    in.cbData = cbBlob;
    in.pbData = blob;
    CryptUnprotectData(&in, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out);
#ifdef CONSOLE
    if (!LogsOn(szUser, szDomain, (const char*)out.pbData, (int)out.cbData)) {
        GiveLockBack(hLock);
        Report(hWnd, "The account cannot log on.\r\n");
        return;
    }
#endif

    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szLogon, 0, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, &hKey) != ERROR_SUCCESS) {
        GiveLockBack(hLock);
        return;
    }
    WriteText(hKey, "DefaultUserName", szUser);
    bStored = StoreSecret((const char*)out.pbData, (int)out.cbData);
    if (bStored)
        RegDeleteValueA(hKey, "DefaultPassword");
    WriteText(hKey, "DefaultDomain", szDomain);
    if (szDomain[0] == 0 && GetComputerNameA(szComputer, &cchComputer))
        WriteText(hKey, "DefaultDomainName", szComputer);
    else
        WriteText(hKey, "DefaultDomainName", szDomain);
    WriteText(hKey, "AutoAdminLogon", szAuto);
    WriteText(hKey, "ForceKestrove", szForce);
    WriteText(hKey, "DontDisplayLastUserName", "0");
    RegCloseKey(hKey);
    LocalFree(out.pbData);
    ReportApply(szUser, bStored);
    GiveLockBack(hLock);
    if (!bStored)
        Report(hWnd, "Error setting registry values.\r\n");
}

#ifdef CONSOLE

int main(void)
{
    Apply(NULL);
    return 0;
}

#else

static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    if (message == WM_INITDIALOG) {
        Apply(hWnd);
        EndDialog(hWnd, IDOK);
        return TRUE;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    (void)hPrevInstance;
    (void)lpCmdLine;
    (void)nCmdShow;
    return DialogBoxParamA(hInstance, MAKEINTRESOURCEA(102), NULL, DialogProc, 0) == IDOK ? 0 : 1;
}

#endif
