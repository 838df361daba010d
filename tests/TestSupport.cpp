#include "TestSupport.h"

#include "../registry/WriterLock.h"
#include "../setup/SetupDlg.h"

#include <sddl.h>

#include <algorithm>
#include <wincrypt.h>

CTestApp theApp;

void CTestApp::WinHelp(DWORD_PTR dwData, UINT)
{
    m_helpRequests.emplace_back(std::string(m_strHelpFilePath), dwData);
}

bool KeySnapshot::operator==(const KeySnapshot& other) const
{
    return exists == other.exists && values == other.values && subkeys == other.subkeys;
}

// ---- registry sandbox ----

static HKEY OpenOrDie(const char* path, REGSAM sam = KEY_READ | KEY_WRITE)
{
    HKEY hKey = NULL;
    LONG lRes = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, sam, NULL, &hKey, NULL);
    EXPECT_EQ(ERROR_SUCCESS, lRes) << "creating " << path;
    return hKey;
}

static RegistrySandbox* s_pSandbox = NULL;

RegistrySandbox::RegistrySandbox()
{
    Open();
}

RegistrySandbox::~RegistrySandbox()
{
    Close();
}

// The system's keys that the sandbox copies in, which no test changes.
static const char* const s_systemKeys[] = { "Software\\Microsoft\\Cryptography",
                                            "System\\CurrentControlSet\\Control\\ComputerName" };

// Deletes everything under hKey (at PATH) but the system's keys and the keys
// on the way to them.
static void DeleteAllButTheSystemKeys(HKEY hKey, const std::string& path)
{
    std::vector<std::string> names;
    char szName[256];
    for (DWORD i = 0;; i++) {
        DWORD cchName = sizeof(szName);
        if (RegEnumKeyExA(hKey, i, szName, &cchName, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        names.push_back(szName);
    }
    for (const std::string& name : names) {
        const std::string child = path.empty() ? name : path + "\\" + name;
        bool bKept = false, bOnTheWay = false;
        for (const char* pszKept : s_systemKeys) {
            bKept = bKept || child == pszKept;
            bOnTheWay = bOnTheWay || std::string(pszKept).compare(0, child.size() + 1, child + "\\") == 0;
        }
        if (bKept)
            continue;
        if (!bOnTheWay) {
            RegDeleteTreeA(hKey, name.c_str());
            continue;
        }
        HKEY hChild = NULL;
        if (RegOpenKeyExA(hKey, name.c_str(), 0, KEY_ALL_ACCESS, &hChild) == ERROR_SUCCESS) {
            DeleteAllButTheSystemKeys(hChild, child);
            RegCloseKey(hChild);
        }
    }
    for (;;) {
        DWORD cchName = sizeof(szName);
        if (RegEnumValueA(hKey, 0, szName, &cchName, NULL, NULL, NULL, NULL) != ERROR_SUCCESS
            || RegDeleteValueA(hKey, szName) != ERROR_SUCCESS)
            break;
    }
}

void RegistrySandbox::Renew()
{
    // HKEY_LOCAL_MACHINE is the innermost sandbox's key: only it can start again.
    if (s_pSandbox != this) {
        ADD_FAILURE() << "a sandbox renewed while another one is inside it";
        return;
    }
    // As a new sandbox would be, without copying the system's keys again
    // unless a test took them away.
    OpenUp();
    DeleteAllButTheSystemKeys(m_hScratch, "");
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_pOuter != NULL ? m_pOuter->m_hScratch : NULL);
    CopySystemKeys();
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_hScratch);
    CreateKey(LOGON_KEY);
}

// Data protection finds its provider through HKEY_LOCAL_MACHINE, and Wine's
// GetComputerNameW the computer's name: copied from the enclosing one into
// the scratch key, where they are not there yet.
void RegistrySandbox::CopySystemKeys()
{
    for (const char* pszSystemKey : s_systemKeys) {
        HKEY hFrom = NULL, hTo = NULL;
        if (RegOpenKeyExA(m_hScratch, pszSystemKey, 0, KEY_READ, &hTo) == ERROR_SUCCESS) {
            RegCloseKey(hTo);
            continue;
        }
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszSystemKey, 0, KEY_READ, &hFrom) != ERROR_SUCCESS)
            continue;
        if (RegCreateKeyExA(m_hScratch, pszSystemKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hTo, NULL) == ERROR_SUCCESS) {
            RegCopyTreeA(hFrom, NULL, hTo);
            RegCloseKey(hTo);
        }
        RegCloseKey(hFrom);
    }
}

void RegistrySandbox::Open()
{
    m_pOuter = s_pSandbox;
    static int s_nSandbox = 0;
    char szPath[96];
    wsprintfA(szPath, "Software\\KestroveTests\\%lu-%d", GetCurrentProcessId(), ++s_nSandbox);
    m_scratchPath = szPath;
    RegDeleteTreeA(HKEY_CURRENT_USER, szPath);
    LONG lRes = RegCreateKeyExA(HKEY_CURRENT_USER, szPath, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &m_hScratch, NULL);
    if (lRes != ERROR_SUCCESS)
        ADD_FAILURE() << "cannot create the scratch key: " << lRes;
    CopySystemKeys();
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_hScratch);
    s_pSandbox = this;
    CreateKey(LOGON_KEY);
}

// Keys given a narrow DACL must be opened up again before they can go.
void RegistrySandbox::OpenUp()
{
    for (auto it = m_securedPaths.rbegin(); it != m_securedPaths.rend(); ++it) {
        HKEY hKey = NULL;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, it->c_str(), 0, WRITE_DAC, &hKey) == ERROR_SUCCESS) {
            PSECURITY_DESCRIPTOR pSD = NULL;
            ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;CI;KA;;;WD)", SDDL_REVISION_1, &pSD, NULL);
            RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pSD);
            LocalFree(pSD);
            RegCloseKey(hKey);
        }
    }
    m_securedPaths.clear();
}

void RegistrySandbox::Close()
{
    OpenUp();
    // Back to the enclosing sandbox's key, or to the real one.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_pOuter != NULL ? m_pOuter->m_hScratch : NULL);
    s_pSandbox = m_pOuter;
    if (m_hScratch != NULL)
        RegCloseKey(m_hScratch);
    m_hScratch = NULL;
    m_securedPaths.clear();
    RegDeleteTreeA(HKEY_CURRENT_USER, m_scratchPath.c_str());
}

void RegistrySandbox::CreateKey(const char* path)
{
    RegCloseKey(OpenOrDie(path));
}

void RegistrySandbox::Delete(const char* path, const char* name)
{
    HKEY hKey = OpenOrDie(path);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(hKey, name)) << name;
    RegCloseKey(hKey);
}

void RegistrySandbox::SetBytes(const char* path, const char* name, DWORD type, const std::string& data)
{
    HKEY hKey = OpenOrDie(path);
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(hKey, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                            static_cast<DWORD>(data.size())));
    RegCloseKey(hKey);
}

void RegistrySandbox::SetString(const char* path, const char* name, const std::string& text, DWORD type)
{
    SetBytes(path, name, type, std::string(text.c_str(), text.size() + 1));
}

void RegistrySandbox::SetDword(const char* path, const char* name, DWORD value)
{
    SetBytes(path, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof(value)));
}

RegValue RegistrySandbox::Get(const char* path, const char* name) const
{
    RegValue value;
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return value;
    DWORD cb = 0;
    if (RegQueryValueExA(hKey, name, NULL, &value.type, NULL, &cb) == ERROR_SUCCESS) {
        value.data.resize(cb);
        if (RegQueryValueExA(hKey, name, NULL, &value.type, reinterpret_cast<BYTE*>(&value.data[0]), &cb)
            == ERROR_SUCCESS) {
            value.exists = true;
            value.data.resize(cb);
        }
    }
    RegCloseKey(hKey);
    return value;
}

bool RegistrySandbox::KeyExists(const char* path) const
{
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

std::vector<std::string> RegistrySandbox::ValueNames(const char* path) const
{
    std::vector<std::string> names;
    for (const auto& value : Snapshot(path).values)
        names.push_back(value.first);
    return names;
}

static KeySnapshot SnapshotOf(HKEY hParent, const std::string& path)
{
    KeySnapshot snapshot;
    HKEY hKey = NULL;
    if (RegOpenKeyExA(hParent, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return snapshot;
    snapshot.exists = true;
    for (DWORD i = 0;; i++) {
        char szName[16384];
        DWORD cchName = sizeof(szName);
        DWORD type = 0;
        DWORD cb = 0;
        if (RegEnumValueA(hKey, i, szName, &cchName, NULL, &type, NULL, &cb) != ERROR_SUCCESS)
            break;
        std::string data(cb, '\0');
        cchName = sizeof(szName);
        RegEnumValueA(hKey, i, szName, &cchName, NULL, &type, reinterpret_cast<BYTE*>(&data[0]), &cb);
        data.resize(cb);
        snapshot.values[szName] = { true, type, data };
    }
    for (DWORD i = 0;; i++) {
        char szName[256];
        DWORD cchName = sizeof(szName);
        if (RegEnumKeyExA(hKey, i, szName, &cchName, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        snapshot.subkeys[szName] = SnapshotOf(hKey, szName);
    }
    RegCloseKey(hKey);
    return snapshot;
}

KeySnapshot RegistrySandbox::Snapshot(const char* path) const
{
    return SnapshotOf(HKEY_LOCAL_MACHINE, path);
}

void RegistrySandbox::SetSecurity(const char* path, const char* sddl)
{
    CreateKey(path);
    HKEY hKey = OpenOrDie(path, WRITE_DAC);
    PSECURITY_DESCRIPTOR pSD = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &pSD, NULL));
    EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, pSD));
    LocalFree(pSD);
    RegCloseKey(hKey);
    m_securedPaths.push_back(path);
}

// ---- data ----

std::vector<std::string> AllBut(const std::vector<std::string>& names, const std::string& left)
{
    std::vector<std::string> rest;
    for (const auto& name : names) {
        if (name != left)
            rest.push_back(name);
    }
    return rest;
}

std::string SystemText(LONG error)
{
    static const struct { LONG error; const char* text; } words[] = {
        { ERROR_FILE_NOT_FOUND, "File not found." },
        { ERROR_ACCESS_DENIED, "Access denied." },
        { ERROR_WRITE_FAULT, "Write fault." },
        { ERROR_INVALID_PARAMETER, "Invalid parameter." },
        { ERROR_NO_LOGON_SERVERS, "No logon servers available." },
        { ERROR_LOGON_FAILURE, "Logon failure." },
        { ERROR_PASSWORD_EXPIRED, "Password expired." },
        { ERROR_ACCOUNT_DISABLED, "Account disabled." },
        { ERROR_LOGON_TYPE_NOT_GRANTED, "Logon type not granted." },
        { ERROR_ACCOUNT_LOCKED_OUT, "Account locked out." },
        { ERROR_ENCRYPTION_FAILED, NULL },
        { 2140, NULL },     // NERR_InternalError: Wine has no words for the network codes
        { NERR_UserNotFound, "The username could not be found." },
        { ERROR_INVALID_DATA, "Invalid data." },
        { ERROR_TIMEOUT, "Timeout." },
        { RPC_S_SERVER_UNAVAILABLE, "RPC server unavailable." },
        { ERROR_EVT_CHANNEL_NOT_FOUND, NULL },
    };
    for (const auto& w : words) {
        if (w.error == error)
            return w.text != NULL ? w.text : "error " + std::to_string(error) + ".";
    }
    ADD_FAILURE() << "no words known for error " << error << ": add the system's";
    return std::string();
}

std::string Protect(const std::string& text)
{
    DATA_BLOB in = { static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data())) };
    DATA_BLOB out = { 0, NULL };
    EXPECT_TRUE(CryptProtectData(&in, NULL, NULL, NULL, NULL,
                                 CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out));
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return result;
}

std::string Resource(LPCSTR type, LPCSTR name)
{
    HRSRC hRes = FindResourceA(NULL, name, type);
    if (hRes == NULL)
        return std::string();
    return std::string(static_cast<const char*>(LockResource(LoadResource(NULL, hRes))), SizeofResource(NULL, hRes));
}

BYTE TemplateReader::Byte()
{
    return m_pos < m_data.size() ? static_cast<BYTE>(m_data[m_pos++]) : 0;
}

WORD TemplateReader::Word()
{
    WORD low = Byte();
    return static_cast<WORD>(low | (Byte() << 8));
}

DWORD TemplateReader::Dword()
{
    DWORD low = Word();
    return low | (static_cast<DWORD>(Word()) << 16);
}

std::string TemplateReader::Text()
{
    std::string text;
    for (WORD c = Word(); c != 0; c = Word())
        text += c < 0x80 ? static_cast<char>(c) : '?';
    return text;
}

std::string TemplateReader::NameOrOrdinal()
{
    WORD first = 0;
    if (m_pos + 2 <= m_data.size())
        memcpy(&first, m_data.data() + m_pos, 2);
    if (first == 0) {
        m_pos += 2;
        return "";
    }
    if (first != 0xFFFF)
        return Text();
    m_pos += 2;
    switch (WORD ordinal = Word()) {
    case 0x80: return "button";
    case 0x81: return "edit";
    case 0x82: return "static";
    default: return "#" + std::to_string(ordinal);
    }
}

void TemplateReader::Align()
{
    m_pos = (m_pos + 3) & ~static_cast<size_t>(3);
}

// ---- windows ----

RECT WorkArea()
{
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    const POINT origin = { 0, 0 };     // the primary monitor's top left corner
    EXPECT_TRUE(GetMonitorInfoA(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &info));
    return info.rcWork;
}

std::string WindowText(HWND hWnd)
{
    int cch = GetWindowTextLengthA(hWnd);
    std::string text(cch + 1, '\0');
    GetWindowTextA(hWnd, &text[0], cch + 1);
    text.resize(strlen(text.c_str()));
    return text;
}

std::string ItemText(HWND hDlg, int nID)
{
    return WindowText(GetDlgItem(hDlg, nID));
}

static bool IsMessageBox(HWND hWnd)
{
    char szClass[16];
    return GetClassNameA(hWnd, szClass, sizeof(szClass)) && strcmp(szClass, "#32770") == 0
        && GetDlgItem(hWnd, 0xFFFF) != NULL;
}

int TakeQuitMessage()
{
    MSG msg;
    if (PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE))
        return static_cast<int>(msg.wParam);
    return -1;
}

BOOL RunApp(const char* commandLine)
{
    theApp.m_lpCmdLine = commandLine;
    return theApp.InitInstance();
}

// ---- timers ----

static TimerRecorder* s_pTimerRecorder = NULL;

TimerRecorder::TimerRecorder() : m_pfnSaved(g_pfnSetTimer), m_pOuter(s_pTimerRecorder)
{
    s_pTimerRecorder = this;
    g_pfnSetTimer = SetTimer;
}

TimerRecorder::~TimerRecorder()
{
    g_pfnSetTimer = m_pfnSaved;
    s_pTimerRecorder = m_pOuter;
}

UINT_PTR WINAPI TimerRecorder::SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, TIMERPROC pfnTimer)
{
    TimerRecorder* p = s_pTimerRecorder;
    p->timers.emplace_back(nIDEvent, nElapse);
    if (std::find(p->refuse.begin(), p->refuse.end(), nIDEvent) != p->refuse.end())
        return 0;
    return p->m_pfnSaved(hWnd, nIDEvent, nElapse, pfnTimer);
}

// ---- message boxes ----

static MessageBoxRecorder* s_pBoxRecorder = NULL;

MessageBoxRecorder::MessageBoxRecorder() : m_pOuter(s_pBoxRecorder)
{
    s_pBoxRecorder = this;
    m_hHook = SetWindowsHookExA(WH_CALLWNDPROCRET, CallWndRetProc, NULL, GetCurrentThreadId());
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    UnhookWindowsHookEx(m_hHook);
    s_pBoxRecorder = m_pOuter;
}

std::vector<std::string> MessageBoxRecorder::Texts() const
{
    std::vector<std::string> texts;
    for (const auto& box : boxes)
        texts.push_back(box.text);
    return texts;
}

// Every box gets WM_INITDIALOG; it need not become the active window (another
// process may hold the foreground).
LRESULT CALLBACK MessageBoxRecorder::CallWndRetProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* pMsg = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (nCode == HC_ACTION && s_pBoxRecorder != NULL && pMsg->message == WM_INITDIALOG) {
        HWND hWnd = pMsg->hwnd;
        if (IsMessageBox(hWnd) && GetPropA(hWnd, "KestroveTestSeen") == NULL) {
            SetPropA(hWnd, "KestroveTestSeen", hWnd);
            RecordedBox box;
            box.text = ItemText(hWnd, 0xFFFF);
            box.caption = WindowText(hWnd);
            box.hWndOwner = GetWindow(hWnd, GW_OWNER);
            HICON hExclamation = LoadIconA(NULL, IDI_EXCLAMATION);
            box.exclamation = false;
            for (HWND hChild = GetWindow(hWnd, GW_CHILD); hChild != NULL; hChild = GetWindow(hChild, GW_HWNDNEXT)) {
                if (reinterpret_cast<HICON>(SendMessageA(hChild, STM_GETICON, 0, 0)) == hExclamation)
                    box.exclamation = true;
            }
            box.okOnly = GetDlgItem(hWnd, IDOK) != NULL && GetDlgItem(hWnd, IDCANCEL) == NULL
                && GetDlgItem(hWnd, IDYES) == NULL && GetDlgItem(hWnd, IDNO) == NULL;
            s_pBoxRecorder->boxes.push_back(box);
            if (s_pBoxRecorder->onBox)
                s_pBoxRecorder->onBox(hWnd);
            PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(NULL, nCode, wParam, lParam);
}

// ---- dialog script ----

static DialogScript* s_pScript = NULL;
static const UINT WM_SCRIPT_STEP = WM_APP + 0x3A1;
// Generous: the dialogs of these tests end or take their next step within
// a few seconds even when the machine is busy.
static const UINT DIALOG_STUCK_MS = 30000;

DialogScript::DialogScript(std::vector<std::function<void(HWND)>> steps)
    : m_steps(std::move(steps)), m_pOuter(s_pScript)
{
    s_pScript = this;
    m_hRetHook = SetWindowsHookExA(WH_CALLWNDPROCRET, CallWndRetProc, NULL, GetCurrentThreadId());
    m_hMsgHook = SetWindowsHookExA(WH_GETMESSAGE, GetMsgProc, NULL, GetCurrentThreadId());
}

DialogScript::~DialogScript()
{
    UnhookWindowsHookEx(m_hRetHook);
    UnhookWindowsHookEx(m_hMsgHook);
    if (m_nStuckTimer != 0)
        KillTimer(NULL, m_nStuckTimer);
    s_pScript = m_pOuter;
    MSG msg;
    while (PeekMessageA(&msg, NULL, WM_SCRIPT_STEP, WM_SCRIPT_STEP, PM_REMOVE))
        ;
}

// Starts the count towards giving up again: a timer for a loop that waits,
// the time for one kept busy (posted messages come before timers).
void DialogScript::Watch()
{
    if (m_nStuckTimer != 0)
        KillTimer(NULL, m_nStuckTimer);
    m_nStuckTimer = SetTimer(NULL, 0, DIALOG_STUCK_MS, NULL);
    m_dwProgress = GetTickCount();
}

static BOOL CALLBACK EndMessageBox(HWND hWnd, LPARAM)
{
    if (IsMessageBox(hWnd))
        EndDialog(hWnd, IDOK);
    return TRUE;
}

void DialogScript::GiveUp()
{
    if (m_nStuckTimer != 0)
        KillTimer(NULL, m_nStuckTimer);
    m_nStuckTimer = 0;
    if (!IsWindow(m_hDlg))
        return;     // it ended; the test goes on with other work
    ADD_FAILURE() << "the dialog made no progress for " << DIALOG_STUCK_MS / 1000 << " s, after " << m_next << " of "
                  << m_steps.size() << " steps: ended";
    // A box still open holds the dialog's loop inside its own.
    EnumThreadWindows(GetCurrentThreadId(), EndMessageBox, 0);
    if (IsWindow(m_hDlg))
        EndDialog(m_hDlg, -1);
}

LRESULT CALLBACK DialogScript::CallWndRetProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* p = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (nCode == HC_ACTION && s_pScript != NULL && s_pScript->m_hDlg == NULL && p->message == WM_INITDIALOG
        && !IsMessageBox(p->hwnd)) {
        s_pScript->m_hDlg = p->hwnd;
        s_pScript->Watch();
        PostThreadMessageA(GetCurrentThreadId(), WM_SCRIPT_STEP, 0, 0);
    }
    return CallNextHookEx(NULL, nCode, wParam, lParam);
}

LRESULT CALLBACK DialogScript::GetMsgProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    MSG* pMsg = reinterpret_cast<MSG*>(lParam);
    if (nCode == HC_ACTION && wParam == PM_REMOVE && pMsg->hwnd == NULL && pMsg->message == WM_TIMER) {
        for (DialogScript* pScript = s_pScript; pScript != NULL; pScript = pScript->m_pOuter) {
            if (pScript->m_nStuckTimer != 0 && pMsg->wParam == pScript->m_nStuckTimer) {
                pMsg->message = WM_NULL;
                pScript->GiveUp();
                break;
            }
        }
    }
    if (nCode == HC_ACTION && wParam == PM_REMOVE && s_pScript != NULL && pMsg->hwnd == NULL
        && pMsg->message == WM_SCRIPT_STEP) {
        s_pScript->m_loopRan = true;
        pMsg->message = WM_NULL;
        if (IsWindow(s_pScript->m_hDlg) && !IsWindowEnabled(s_pScript->m_hDlg)) {
            // A modal box of the dialog is up (a step's posted key opened
            // it): the next step waits behind what the box has queued.
            if (GetTickCount() - s_pScript->m_dwProgress > DIALOG_STUCK_MS)
                s_pScript->GiveUp();
            else
                PostThreadMessageA(GetCurrentThreadId(), WM_SCRIPT_STEP, 0, 0);
        } else if (s_pScript->m_next < s_pScript->m_steps.size() && IsWindow(s_pScript->m_hDlg)) {
            DialogScript* pScript = s_pScript;
            pScript->Watch();
            pScript->m_steps[pScript->m_next++](pScript->m_hDlg);
            pScript->Watch();
            PostThreadMessageA(GetCurrentThreadId(), WM_SCRIPT_STEP, 0, 0);
        }
    }
    return CallNextHookEx(NULL, nCode, wParam, lParam);
}

// ---- texts ----

static TextRecorder* s_pTextRecorder = NULL;

TextRecorder::TextRecorder(int nIDControl) : m_nIDControl(nIDControl), m_pOuter(s_pTextRecorder)
{
    s_pTextRecorder = this;
    m_hHook = SetWindowsHookExA(WH_CALLWNDPROC, CallWndProc, NULL, GetCurrentThreadId());
}

TextRecorder::~TextRecorder()
{
    UnhookWindowsHookEx(m_hHook);
    s_pTextRecorder = m_pOuter;
}

LRESULT CALLBACK TextRecorder::CallWndProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* p = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (nCode == HC_ACTION && s_pTextRecorder != NULL && p->message == WM_SETTEXT
        && GetDlgCtrlID(p->hwnd) == s_pTextRecorder->m_nIDControl && (GetWindowLongA(p->hwnd, GWL_STYLE) & WS_CHILD)
        && GetWindowLongPtrA(GetParent(p->hwnd), DWLP_USER) != 0) {     // not the template's own text
        s_pTextRecorder->texts.emplace_back(reinterpret_cast<const char*>(p->lParam), GetTickCount());
    }
    return CallNextHookEx(NULL, nCode, wParam, lParam);
}

// ---- the seam ----

static RegistryApiRecorder* s_pApiRecorder = NULL;

// One call of the seam at a time, whatever thread makes it; a writer started
// on a thread of its own (startBefore) begins before the call it is given.
static CRITICAL_SECTION* SeamLock()
{
    static CRITICAL_SECTION s_lock;
    static bool s_bMade = false;
    if (!s_bMade) {
        InitializeCriticalSection(&s_lock);
        s_bMade = true;
    }
    return &s_lock;
}

class SeamGuard
{
public:
    SeamGuard()
    {
        RegistryApiRecorder* p = s_pApiRecorder;
        if (p != NULL && p->beforeCall && p->hookThread == GetCurrentThreadId())
            p->beforeCall();
        EnterCriticalSection(SeamLock());
    }
    ~SeamGuard() { LeaveCriticalSection(SeamLock()); }
};

RegistryApiRecorder::RegistryApiRecorder() : m_saved(g_registryApi), m_pOuter(s_pApiRecorder)
{
    s_pApiRecorder = this;
    g_registryApi = RegistryApi{ SetValue, DeleteValue, DeleteKey, SetKeySecurity, CreateKey,
                                 ProtectData, UnprotectData, OpenPolicy, StorePrivateData, GetConsoleModeFake, SetConsoleModeFake,
                                 ReportEventFake, LogonUser, RetrievePrivateData,
                                 NetUserGetInfoFake, NetUserModalsGetFake, NetGetJoinInformationFake,
                                 NetApiBufferFreeFake, NetUserAddFake,
                                 NetUserSetInfoFake, NetUserDelFake, NetLocalGroupAddMembersFake, NetUserGetLocalGroupsFake,
                                 LookupAccountSidFake, LookupAccountNameFake, GenRandomFake, TickCountFake, SleepFake,
                                 ReadScheduledTaskFake, DeleteScheduledTaskFake, ProgramFilesFake, ReadSecurityFake,
                                 QueryEventRecordsFake };
}

RegistryApiRecorder::~RegistryApiRecorder()
{
    for (const RecordedLogon& logon : logons) {
        if (logon.hKept != NULL)
            CloseHandle(logon.hKept);
    }
    g_registryApi = m_saved;
    s_pApiRecorder = m_pOuter;
}

std::vector<std::string> RegistryApiRecorder::Names() const
{
    std::vector<std::string> names;
    for (const auto& write : writes)
        names.push_back(write.name);
    return names;
}

// What a call of each kind says when it fails: an NTSTATUS for the LSA and
// bcrypt, a logon refused for LogonUserW, access denied for the rest.
static LONG FailureOf(const std::string& call)
{
    if (call.compare(0, 3, "Lsa") == 0)
        return static_cast<LONG>(0xC0000022);       // STATUS_ACCESS_DENIED
    if (call == "BCryptGenRandom")
        return static_cast<LONG>(0xC0000001);       // STATUS_UNSUCCESSFUL
    if (call == "LogonUserW")
        return ERROR_LOGON_FAILURE;
    return ERROR_ACCESS_DENIED;
}

const Fault* RegistryApiRecorder::Failing(const char* call, const std::string& name)
{
    log.push_back(name.empty() ? std::string(call) : std::string(call) + " " + name);
    if (log.size() == failCall || (stopAfter != 0 && log.size() > stopAfter)) {
        m_made = { call, name, FailureOf(call) };
        return &m_made;
    }
    for (const Fault& fault : faults) {
        if (fault.call == call && (fault.name.empty() || fault.name == name))
            return &fault;
    }
    return NULL;
}

bool RegistryApiRecorder::FailsWithLastError(const char* call, const std::string& name)
{
    const Fault* fault = Failing(call, name);
    if (fault != NULL)
        SetLastError(static_cast<DWORD>(fault->error));
    return fault != NULL;
}

// The calls go to the innermost recorder; what it lets through goes on to the
// recorder it replaced, and from the outermost to the system.

LONG WINAPI RegistryApiRecorder::SetValue(HKEY hKey, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cb)
{
    SeamGuard guard;
    return s_pApiRecorder->OnSetValue(hKey, name, reserved, type, data, cb);
}

LONG RegistryApiRecorder::OnSetValue(HKEY hKey, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cb)
{
    writes.push_back({ name, { true, type, std::string(reinterpret_cast<const char*>(data), data ? cb : 0) } });
    calls.push_back(name);
    if (const Fault* fault = Failing("RegSetValueExA", name))
        return fault->error;
    return m_pOuter != NULL ? m_pOuter->OnSetValue(hKey, name, reserved, type, data, cb)
                            : m_saved.pfnRegSetValueExA(hKey, name, reserved, type, data, cb);
}

LONG WINAPI RegistryApiRecorder::DeleteValue(HKEY hKey, LPCSTR name)
{
    SeamGuard guard;
    return s_pApiRecorder->OnDeleteValue(hKey, name);
}

LONG RegistryApiRecorder::OnDeleteValue(HKEY hKey, LPCSTR name)
{
    if (const Fault* fault = Failing("RegDeleteValueA", name))
        return fault->error;
    return m_pOuter != NULL ? m_pOuter->OnDeleteValue(hKey, name) : m_saved.pfnRegDeleteValueA(hKey, name);
}

LONG WINAPI RegistryApiRecorder::DeleteKey(HKEY hKey, LPCSTR name)
{
    SeamGuard guard;
    return s_pApiRecorder->OnDeleteKey(hKey, name);
}

LONG RegistryApiRecorder::OnDeleteKey(HKEY hKey, LPCSTR name)
{
    if (const Fault* fault = Failing("RegDeleteKeyA", name))
        return fault->error;
    return m_pOuter != NULL ? m_pOuter->OnDeleteKey(hKey, name) : m_saved.pfnRegDeleteKeyA(hKey, name);
}

LONG WINAPI RegistryApiRecorder::SetKeySecurity(HKEY hKey, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR pSD)
{
    SeamGuard guard;
    return s_pApiRecorder->OnSetKeySecurity(hKey, info, pSD);
}

LONG RegistryApiRecorder::OnSetKeySecurity(HKEY hKey, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR pSD)
{
    if (const Fault* fault = Failing("RegSetKeySecurity", ""))
        return fault->error;
    return m_pOuter != NULL ? m_pOuter->OnSetKeySecurity(hKey, info, pSD)
                            : m_saved.pfnRegSetKeySecurity(hKey, info, pSD);
}

LONG WINAPI RegistryApiRecorder::CreateKey(HKEY hKey, LPCSTR name, DWORD reserved, LPSTR cls, DWORD options,
                                           REGSAM sam, LPSECURITY_ATTRIBUTES sa, PHKEY phKey, LPDWORD pdwDisposition)
{
    SeamGuard guard;
    return s_pApiRecorder->OnCreateKey(hKey, name, reserved, cls, options, sam, sa, phKey, pdwDisposition);
}

LONG RegistryApiRecorder::OnCreateKey(HKEY hKey, LPCSTR name, DWORD reserved, LPSTR cls, DWORD options, REGSAM sam,
                                      LPSECURITY_ATTRIBUTES sa, PHKEY phKey, LPDWORD pdwDisposition)
{
    if (const Fault* fault = Failing("RegCreateKeyExA", name))
        return fault->error;
    return m_pOuter != NULL ? m_pOuter->OnCreateKey(hKey, name, reserved, cls, options, sam, sa, phKey, pdwDisposition)
                            : m_saved.pfnRegCreateKeyExA(hKey, name, reserved, cls, options, sam, sa, phKey,
                                                         pdwDisposition);
}

BOOL WINAPI RegistryApiRecorder::ProtectData(DATA_BLOB* in, LPCWSTR descr, DATA_BLOB* entropy, PVOID reserved,
                                             CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out)
{
    SeamGuard guard;
    return s_pApiRecorder->OnProtectData(in, descr, entropy, reserved, prompt, flags, out);
}

BOOL RegistryApiRecorder::OnProtectData(DATA_BLOB* in, LPCWSTR descr, DATA_BLOB* entropy, PVOID reserved,
                                        CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out)
{
    if (const Fault* fault = Failing("CryptProtectData", "")) {
        SetLastError(fault->error);
        return FALSE;
    }
    return m_pOuter != NULL ? m_pOuter->OnProtectData(in, descr, entropy, reserved, prompt, flags, out)
                            : m_saved.pfnCryptProtectData(in, descr, entropy, reserved, prompt, flags, out);
}

BOOL WINAPI RegistryApiRecorder::UnprotectData(DATA_BLOB* in, LPWSTR* descr, DATA_BLOB* entropy, PVOID reserved,
                                               CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out)
{
    SeamGuard guard;
    return s_pApiRecorder->OnUnprotectData(in, descr, entropy, reserved, prompt, flags, out);
}

BOOL RegistryApiRecorder::OnUnprotectData(DATA_BLOB* in, LPWSTR* descr, DATA_BLOB* entropy, PVOID reserved,
                                          CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out)
{
    if (const Fault* fault = Failing("CryptUnprotectData", "")) {
        SetLastError(fault->error);
        return FALSE;
    }
    return m_pOuter != NULL ? m_pOuter->OnUnprotectData(in, descr, entropy, reserved, prompt, flags, out)
                            : m_saved.pfnCryptUnprotectData(in, descr, entropy, reserved, prompt, flags, out);
}

NTSTATUS NTAPI RegistryApiRecorder::OpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes,
                                               ACCESS_MASK access, PLSA_HANDLE phPolicy)
{
    SeamGuard guard;
    return s_pApiRecorder->OnOpenPolicy(system, attributes, access, phPolicy);
}

NTSTATUS RegistryApiRecorder::OnOpenPolicy(PLSA_UNICODE_STRING system, PLSA_OBJECT_ATTRIBUTES attributes,
                                           ACCESS_MASK access, PLSA_HANDLE phPolicy)
{
    if (const Fault* fault = Failing("LsaOpenPolicy", ""))
        return fault->error;
    return m_pOuter != NULL ? m_pOuter->OnOpenPolicy(system, attributes, access, phPolicy)
                            : m_saved.pfnLsaOpenPolicy(system, attributes, access, phPolicy);
}

NTSTATUS NTAPI RegistryApiRecorder::StorePrivateData(LSA_HANDLE hPolicy, PLSA_UNICODE_STRING name,
                                                     PLSA_UNICODE_STRING data)
{
    SeamGuard guard;
    return s_pApiRecorder->OnStorePrivateData(hPolicy, name, data);
}

NTSTATUS RegistryApiRecorder::OnStorePrivateData(LSA_HANDLE hPolicy, PLSA_UNICODE_STRING name,
                                                 PLSA_UNICODE_STRING data)
{
    RecordedSecret secret;
    secret.name.assign(name->Buffer, name->Length / sizeof(WCHAR));
    secret.cleared = data == NULL;
    if (data != NULL)
        secret.data.assign(data->Buffer, data->Length / sizeof(WCHAR));
    secrets.push_back(secret);
    calls.push_back("secret");
    if (const Fault* fault = Failing("LsaStorePrivateData", secret.cleared ? "clear" : "store"))
        return fault->error;
    if (systemSecretStore) {
        RegistryApiRecorder* pOutermost = this;
        while (pOutermost->m_pOuter != NULL)
            pOutermost = pOutermost->m_pOuter;
        return pOutermost->m_saved.pfnLsaStorePrivateData(hPolicy, name, data);
    }
    secretHeld = !secret.cleared;
    heldSecret = secret.data;
    return 0;
}

BOOL WINAPI RegistryApiRecorder::LogonUser(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD type,
                                           DWORD provider, PHANDLE phToken)
{
    SeamGuard guard;
    return s_pApiRecorder->OnLogonUser(user, domain, password, type, provider, phToken);
}

BOOL RegistryApiRecorder::OnLogonUser(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD type, DWORD provider,
                                      PHANDLE phToken)
{
    RecordedLogon logon = { user, domain != NULL ? domain : L"(null)", password, type, provider, NULL, NULL };
    if (const Fault* fault = Failing("LogonUserW", "")) {
        logons.push_back(logon);
        SetLastError(fault->error);
        return FALSE;
    }
    if (logonsByAccounts) {
        const FakeAccount* pAccount = Account(user);
        DWORD dwRefusal = pAccount == NULL || pAccount->password != password ? ERROR_LOGON_FAILURE
            : (pAccount->flags & UF_ACCOUNTDISABLE) != 0                     ? ERROR_ACCOUNT_DISABLED
            : (pAccount->flags & UF_LOCKOUT) != 0                            ? ERROR_ACCOUNT_LOCKED_OUT
                                                                             : ERROR_SUCCESS;
        if (dwRefusal != ERROR_SUCCESS) {
            logons.push_back(logon);
            SetLastError(dwRefusal);
            return FALSE;
        }
    }
    // An event stands in for the token: whether it was closed can be told.
    logon.hToken = CreateEventA(NULL, TRUE, FALSE, NULL);
    DuplicateHandle(GetCurrentProcess(), logon.hToken, GetCurrentProcess(), &logon.hKept, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    logons.push_back(logon);
    *phToken = logon.hToken;
    return TRUE;
}

// A closed handle's value is soon given to another object: the token is
// still open only when its value still names the event behind it, which is
// told by setting and resetting it through the recorder's own handle.
size_t RegistryApiRecorder::OpenTokens() const
{
    size_t count = 0;
    for (const RecordedLogon& logon : logons) {
        DWORD flags = 0;
        if (logon.hToken == NULL || !GetHandleInformation(logon.hToken, &flags))
            continue;
        ResetEvent(logon.hKept);
        bool bUnset = WaitForSingleObject(logon.hToken, 0) == WAIT_TIMEOUT;
        SetEvent(logon.hKept);
        bool bSet = WaitForSingleObject(logon.hToken, 0) == WAIT_OBJECT_0;
        ResetEvent(logon.hKept);
        if (bUnset && bSet)
            count++;
    }
    return count;
}

NTSTATUS NTAPI RegistryApiRecorder::RetrievePrivateData(LSA_HANDLE hPolicy, PLSA_UNICODE_STRING name,
                                                        PLSA_UNICODE_STRING* data)
{
    SeamGuard guard;
    return s_pApiRecorder->OnRetrievePrivateData(hPolicy, name, data);
}

NTSTATUS RegistryApiRecorder::OnRetrievePrivateData(LSA_HANDLE hPolicy, PLSA_UNICODE_STRING name,
                                                    PLSA_UNICODE_STRING* data)
{
    if (const Fault* fault = Failing("LsaRetrievePrivateData", ""))
        return fault->error;
    if (systemSecretStore) {
        RegistryApiRecorder* pOutermost = this;
        while (pOutermost->m_pOuter != NULL)
            pOutermost = pOutermost->m_pOuter;
        return pOutermost->m_saved.pfnLsaRetrievePrivateData(hPolicy, name, data);
    }
    if (!secretHeld)
        return static_cast<NTSTATUS>(0xC0000034);   // STATUS_OBJECT_NAME_NOT_FOUND
    // LsaFreeMemory frees from the process heap (Wine's does).
    size_t cb = heldSecret.size() * sizeof(WCHAR);
    auto* pString = static_cast<PLSA_UNICODE_STRING>(
        HeapAlloc(GetProcessHeap(), 0, sizeof(LSA_UNICODE_STRING) + cb + sizeof(WCHAR)));
    pString->Buffer = reinterpret_cast<PWSTR>(pString + 1);
    memcpy(pString->Buffer, heldSecret.data(), cb);
    pString->Length = static_cast<USHORT>(cb);
    pString->MaximumLength = static_cast<USHORT>(cb);
    *data = pString;
    return 0;
}

BOOL WINAPI RegistryApiRecorder::GetConsoleModeFake(HANDLE hConsole, LPDWORD pdwMode)
{
    SeamGuard guard;
    return s_pApiRecorder->OnGetConsoleMode(hConsole, pdwMode);
}

BOOL RegistryApiRecorder::OnGetConsoleMode(HANDLE hConsole, LPDWORD pdwMode)
{
    if (hConsole != NULL && hConsole == console) {
        *pdwMode = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
        return TRUE;
    }
    return m_pOuter != NULL ? m_pOuter->OnGetConsoleMode(hConsole, pdwMode)
                            : m_saved.pfnGetConsoleMode(hConsole, pdwMode);
}

BOOL WINAPI RegistryApiRecorder::SetConsoleModeFake(HANDLE hConsole, DWORD dwMode)
{
    SeamGuard guard;
    return s_pApiRecorder->OnSetConsoleMode(hConsole, dwMode);
}

BOOL RegistryApiRecorder::OnSetConsoleMode(HANDLE hConsole, DWORD dwMode)
{
    if (const Fault* fault = Failing("SetConsoleMode", "")) {
        SetLastError(fault->error);
        return FALSE;
    }
    return m_pOuter != NULL ? m_pOuter->OnSetConsoleMode(hConsole, dwMode)
                            : m_saved.pfnSetConsoleMode(hConsole, dwMode);
}

BOOL WINAPI RegistryApiRecorder::ReportEventFake(HANDLE hSource, WORD type, WORD category, DWORD id, PSID sid,
                                                 WORD count, DWORD cbData, LPCWSTR* strings, LPVOID data)
{
    SeamGuard guard;
    return s_pApiRecorder->OnReportEvent(hSource, type, category, id, sid, count, cbData, strings, data);
}

BOOL RegistryApiRecorder::OnReportEvent(HANDLE hSource, WORD type, WORD category, DWORD id, PSID sid, WORD count,
                                        DWORD cbData, LPCWSTR* strings, LPVOID data)
{
    RecordedEvent event{ type, id, {} };
    for (WORD i = 0; i < count; i++)
        event.strings.push_back(strings[i]);
    events.push_back(event);
    if (const Fault* fault = Failing("ReportEventW", "")) {
        SetLastError(fault->error);
        return FALSE;
    }
    return m_pOuter != NULL ? m_pOuter->OnReportEvent(hSource, type, category, id, sid, count, cbData, strings, data)
                            : m_saved.pfnReportEventW(hSource, type, category, id, sid, count, cbData, strings, data);
}

// ---- the accounts ----

static std::wstring LowerCase(std::wstring text)
{
    for (auto& c : text)
        c = towlower(c);
    return text;
}

FakeAccount* RegistryApiRecorder::Account(const std::wstring& name)
{
    // "COMPUTER\name" and ".\name" name a local account too.
    std::wstring bare = name.substr(name.find(L'\\') == std::wstring::npos ? 0 : name.find(L'\\') + 1);
    for (auto& entry : accounts) {
        if (LowerCase(entry.first) == LowerCase(bare))
            return &entry.second;
    }
    return NULL;
}

// One block from the process heap, as netapi32 hands its buffers out: a
// structure T, then the texts and the SID that its members point at.
template <class T>
class NetBlock
{
public:
    explicit NetBlock(size_t cbAfter)
        : m_p(static_cast<LPBYTE>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(T) + cbAfter))),
          m_pNext(m_p + sizeof(T))
    {
    }
    T* operator->() const { return reinterpret_cast<T*>(m_p); }
    LPWSTR Text(const std::wstring& text)
    {
        return static_cast<LPWSTR>(Copy(text.c_str(), (text.size() + 1) * sizeof(WCHAR)));
    }
    void* Copy(const void* pData, size_t cb)
    {
        void* pAt = m_pNext;
        memcpy(pAt, pData, cb);
        m_pNext += cb;
        return pAt;
    }
    LPBYTE Get() const { return m_p; }

private:
    LPBYTE m_p;
    LPBYTE m_pNext;
};

static std::string SidBytes(const FakeAccount& account)
{
    std::wstring sddl = account.sid.empty() ? L"S-1-5-21-1000-2000-3000-" + std::to_wstring(account.rid) : account.sid;
    PSID pSid = NULL;
    std::string bytes;
    if (ConvertStringSidToSidW(sddl.c_str(), &pSid)) {
        bytes.assign(static_cast<const char*>(pSid), GetLengthSid(pSid));
        LocalFree(pSid);
    }
    return bytes;
}

DWORD WINAPI RegistryApiRecorder::NetUserGetInfoFake(LPCWSTR, LPCWSTR user, DWORD level, LPBYTE* ppBuffer)
{
    SeamGuard guard;
    return s_pApiRecorder->OnNetUserGetInfo(user, level, ppBuffer);
}

DWORD RegistryApiRecorder::OnNetUserGetInfo(LPCWSTR user, DWORD level, LPBYTE* ppBuffer)
{
    *ppBuffer = NULL;
    if (const Fault* fault = Failing("NetUserGetInfo", ""))
        return fault->error;
    const FakeAccount* pAccount = Account(user);
    if (pAccount == NULL)
        return NERR_UserNotFound;
    const std::wstring name = user;
    const size_t cbTexts = (name.size() + pAccount->comment.size() + 2) * sizeof(WCHAR);
    if (level == 1) {
        NetBlock<USER_INFO_1> info(cbTexts);
        info->usri1_name = info.Text(name);
        info->usri1_comment = info.Text(pAccount->comment);
        info->usri1_password_age = pAccount->passwordAge;
        info->usri1_priv = USER_PRIV_USER;
        info->usri1_flags = pAccount->flags;
        *ppBuffer = info.Get();
        return NERR_Success;
    }
    if (level == 23) {
        const std::string sid = SidBytes(*pAccount);
        NetBlock<USER_INFO_23> info(cbTexts + sid.size());
        info->usri23_name = info.Text(name);
        info->usri23_comment = info.Text(pAccount->comment);
        info->usri23_flags = pAccount->flags;
        info->usri23_user_sid = info.Copy(sid.data(), sid.size());
        *ppBuffer = info.Get();
        return NERR_Success;
    }
    return ERROR_INVALID_LEVEL;
}

DWORD WINAPI RegistryApiRecorder::NetUserModalsGetFake(LPCWSTR, DWORD level, LPBYTE* ppBuffer)
{
    SeamGuard guard;
    return s_pApiRecorder->OnNetUserModalsGet(level, ppBuffer);
}

DWORD RegistryApiRecorder::OnNetUserModalsGet(DWORD level, LPBYTE* ppBuffer)
{
    *ppBuffer = NULL;
    if (const Fault* fault = Failing("NetUserModalsGet", ""))
        return fault->error;
    if (modalsResult != 0)
        return modalsResult;
    if (level != 0)
        return ERROR_INVALID_LEVEL;
    auto* pInfo = static_cast<USER_MODALS_INFO_0*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(USER_MODALS_INFO_0)));
    pInfo->usrmod0_max_passwd_age = maxPasswordAge;
    pInfo->usrmod0_min_passwd_len = minPasswordLength;
    *ppBuffer = reinterpret_cast<LPBYTE>(pInfo);
    return NERR_Success;
}

DWORD WINAPI RegistryApiRecorder::NetGetJoinInformationFake(LPCWSTR, LPWSTR* ppName, DWORD* pStatus)
{
    SeamGuard guard;
    RegistryApiRecorder* p = s_pApiRecorder;
    *ppName = NULL;
    *pStatus = 0;
    if (p->joinResult != NERR_Success)
        return static_cast<DWORD>(p->joinResult);
    const std::wstring name = p->joinStatus == NetSetupDomainName ? L"CORP" : L"WORKGROUP";
    *ppName = static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), 0, (name.size() + 1) * sizeof(WCHAR)));
    lstrcpyW(*ppName, name.c_str());
    *pStatus = p->joinStatus;
    return NERR_Success;
}

DWORD WINAPI RegistryApiRecorder::NetApiBufferFreeFake(LPVOID pBuffer)
{
    SeamGuard guard;
    if (pBuffer != NULL)
        HeapFree(GetProcessHeap(), 0, pBuffer);
    return NERR_Success;
}

DWORD WINAPI RegistryApiRecorder::NetUserAddFake(LPCWSTR, DWORD level, LPBYTE pBuffer, LPDWORD pdwError)
{
    SeamGuard guard;
    if (pdwError != NULL)
        *pdwError = 0;
    return s_pApiRecorder->OnNetUserAdd(level, pBuffer);
}

DWORD RegistryApiRecorder::OnNetUserAdd(DWORD level, LPBYTE pBuffer)
{
    if (const Fault* fault = Failing("NetUserAdd", ""))
        return fault->error;
    if (level != 1)
        return ERROR_INVALID_LEVEL;
    const USER_INFO_1* pInfo = reinterpret_cast<const USER_INFO_1*>(pBuffer);
    if (Account(pInfo->usri1_name) != NULL)
        return NERR_UserExists;
    FakeAccount account;
    account.password = pInfo->usri1_password;
    account.flags = pInfo->usri1_flags;
    account.comment = pInfo->usri1_comment != NULL ? pInfo->usri1_comment : L"";
    for (const auto& entry : accounts)
        account.rid = std::max(account.rid, entry.second.rid + 1);
    accounts[pInfo->usri1_name] = account;
    return NERR_Success;
}

DWORD WINAPI RegistryApiRecorder::NetUserSetInfoFake(LPCWSTR, LPCWSTR user, DWORD level, LPBYTE pBuffer,
                                                      LPDWORD pdwError)
{
    SeamGuard guard;
    if (pdwError != NULL)
        *pdwError = 0;
    return s_pApiRecorder->OnNetUserSetInfo(user, level, pBuffer);
}

DWORD RegistryApiRecorder::OnNetUserSetInfo(LPCWSTR user, DWORD level, LPBYTE pBuffer)
{
    if (const Fault* fault = Failing("NetUserSetInfo", ""))
        return fault->error;
    FakeAccount* pAccount = Account(user);
    if (pAccount == NULL)
        return NERR_UserNotFound;
    if (level != 1003)
        return ERROR_INVALID_LEVEL;
    pAccount->password = reinterpret_cast<const USER_INFO_1003*>(pBuffer)->usri1003_password;
    pAccount->passwordAge = 0;
    return NERR_Success;
}

DWORD WINAPI RegistryApiRecorder::NetUserDelFake(LPCWSTR, LPCWSTR user)
{
    SeamGuard guard;
    return s_pApiRecorder->OnNetUserDel(user);
}

DWORD RegistryApiRecorder::OnNetUserDel(LPCWSTR user)
{
    if (const Fault* fault = Failing("NetUserDel", ""))
        return fault->error;
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
        if (LowerCase(it->first) == LowerCase(user)) {
            accounts.erase(it);
            return NERR_Success;
        }
    }
    return NERR_UserNotFound;
}

DWORD WINAPI RegistryApiRecorder::NetLocalGroupAddMembersFake(LPCWSTR, LPCWSTR group, DWORD level, LPBYTE pBuffer,
                                                               DWORD count)
{
    SeamGuard guard;
    return s_pApiRecorder->OnNetLocalGroupAddMembers(group, level, pBuffer, count);
}

DWORD RegistryApiRecorder::OnNetLocalGroupAddMembers(LPCWSTR group, DWORD level, LPBYTE pBuffer, DWORD count)
{
    if (const Fault* fault = Failing("NetLocalGroupAddMembers", ""))
        return fault->error;
    if (level != 3)
        return ERROR_INVALID_LEVEL;
    if (LowerCase(group) != L"users" && LowerCase(group) != L"administrators")
        return ERROR_NO_SUCH_ALIAS;
    const auto* pMembers = reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_3*>(pBuffer);
    for (DWORD i = 0; i < count; i++) {
        FakeAccount* pAccount = Account(pMembers[i].lgrmi3_domainandname);
        if (pAccount == NULL)
            return ERROR_NO_SUCH_MEMBER;
        for (const auto& existing : pAccount->groups) {
            if (LowerCase(existing) == LowerCase(group))
                return ERROR_MEMBER_IN_ALIAS;
        }
        pAccount->groups.push_back(group);
    }
    return NERR_Success;
}

DWORD WINAPI RegistryApiRecorder::NetUserGetLocalGroupsFake(LPCWSTR, LPCWSTR user, DWORD level, DWORD,
                                                             LPBYTE* ppBuffer, DWORD, LPDWORD pdwRead, LPDWORD pdwTotal)
{
    SeamGuard guard;
    *ppBuffer = NULL;
    *pdwRead = *pdwTotal = 0;
    if (level != 0)
        return ERROR_INVALID_LEVEL;
    return s_pApiRecorder->OnNetUserGetLocalGroups(user, ppBuffer, pdwRead, pdwTotal);
}

DWORD RegistryApiRecorder::OnNetUserGetLocalGroups(LPCWSTR user, LPBYTE* ppBuffer, LPDWORD pdwRead, LPDWORD pdwTotal)
{
    if (const Fault* fault = Failing("NetUserGetLocalGroups", ""))
        return fault->error;
    const FakeAccount* pAccount = Account(user);
    if (pAccount == NULL)
        return NERR_UserNotFound;
    size_t cb = pAccount->groups.size() * sizeof(LOCALGROUP_USERS_INFO_0);
    for (const auto& group : pAccount->groups)
        cb += (group.size() + 1) * sizeof(WCHAR);
    auto* p = static_cast<LPBYTE>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cb + 1));
    auto* pInfo = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(p);
    auto* pText = reinterpret_cast<LPWSTR>(p + pAccount->groups.size() * sizeof(LOCALGROUP_USERS_INFO_0));
    for (size_t i = 0; i < pAccount->groups.size(); i++) {
        pInfo[i].lgrui0_name = pText;
        memcpy(pText, pAccount->groups[i].c_str(), (pAccount->groups[i].size() + 1) * sizeof(WCHAR));
        pText += pAccount->groups[i].size() + 1;
    }
    *ppBuffer = p;
    *pdwRead = *pdwTotal = static_cast<DWORD>(pAccount->groups.size());
    return NERR_Success;
}

BOOL WINAPI RegistryApiRecorder::LookupAccountNameFake(LPCWSTR system, LPCWSTR name, PSID pSid, LPDWORD pcbSid,
                                                      LPWSTR domain, LPDWORD pcchDomain, PSID_NAME_USE pUse)
{
    SeamGuard guard;
    return s_pApiRecorder->OnLookupAccountName(system, name, pSid, pcbSid, domain, pcchDomain, pUse);
}

BOOL RegistryApiRecorder::OnLookupAccountName(LPCWSTR system, LPCWSTR name, PSID pSid, LPDWORD pcbSid, LPWSTR domain,
                                              LPDWORD pcchDomain, PSID_NAME_USE pUse)
{
    if (const Fault* fault = Failing("LookupAccountNameW", "")) {
        SetLastError(fault->error);
        return FALSE;
    }
    // An account of the store, as a local account of this computer.
    if (const FakeAccount* pAccount = Account(name)) {
        const std::string sid = SidBytes(*pAccount);
        const std::string computer = ComputerName();
        if (*pcbSid < sid.size() || *pcchDomain <= computer.size()) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        memcpy(pSid, sid.data(), sid.size());
        lstrcpyW(domain, std::wstring(computer.begin(), computer.end()).c_str());
        *pUse = SidTypeUser;
        return TRUE;
    }
    return m_pOuter != NULL ? m_pOuter->OnLookupAccountName(system, name, pSid, pcbSid, domain, pcchDomain, pUse)
                            : m_saved.pfnLookupAccountNameW(system, name, pSid, pcbSid, domain, pcchDomain, pUse);
}

BOOL WINAPI RegistryApiRecorder::LookupAccountSidFake(LPCWSTR system, PSID pSid, LPWSTR name, LPDWORD pcchName,
                                                     LPWSTR domain, LPDWORD pcchDomain, PSID_NAME_USE pUse)
{
    SeamGuard guard;
    return s_pApiRecorder->OnLookupAccountSid(system, pSid, name, pcchName, domain, pcchDomain, pUse);
}

BOOL RegistryApiRecorder::OnLookupAccountSid(LPCWSTR system, PSID pSid, LPWSTR name, LPDWORD pcchName, LPWSTR domain,
                                             LPDWORD pcchDomain, PSID_NAME_USE pUse)
{
    if (const Fault* fault = Failing("LookupAccountSidW", "")) {
        SetLastError(fault->error);
        return FALSE;
    }
    // An account of the store, as a local account of this computer.
    for (const auto& account : accounts) {
        const std::string sid = SidBytes(account.second);
        if (sid.size() == GetLengthSid(pSid) && memcmp(sid.data(), pSid, sid.size()) == 0) {
            const std::string computer = ComputerName();
            if (*pcchName <= account.first.size() || *pcchDomain <= computer.size()) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            lstrcpyW(name, account.first.c_str());
            lstrcpyW(domain, std::wstring(computer.begin(), computer.end()).c_str());
            *pUse = SidTypeUser;
            return TRUE;
        }
    }
    return m_pOuter != NULL ? m_pOuter->OnLookupAccountSid(system, pSid, name, pcchName, domain, pcchDomain, pUse)
                            : m_saved.pfnLookupAccountSidW(system, pSid, name, pcchName, domain, pcchDomain, pUse);
}

NTSTATUS WINAPI RegistryApiRecorder::GenRandomFake(PVOID hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer, ULONG dwFlags)
{
    SeamGuard guard;
    return s_pApiRecorder->OnGenRandom(hAlgorithm, pbBuffer, cbBuffer, dwFlags);
}

NTSTATUS RegistryApiRecorder::OnGenRandom(PVOID hAlgorithm, PUCHAR pbBuffer, ULONG cbBuffer, ULONG dwFlags)
{
    if (const Fault* fault = Failing("BCryptGenRandom", ""))
        return fault->error;
    if (random) {
        random(pbBuffer, cbBuffer);
        return 0;
    }
    return m_pOuter != NULL ? m_pOuter->OnGenRandom(hAlgorithm, pbBuffer, cbBuffer, dwFlags)
                            : m_saved.pfnBCryptGenRandom(hAlgorithm, pbBuffer, cbBuffer, dwFlags);
}

ULONGLONG WINAPI RegistryApiRecorder::TickCountFake()
{
    SeamGuard guard;
    return s_pApiRecorder->uptime;
}

void WINAPI RegistryApiRecorder::ReadScheduledTaskFake(LPCWSTR pwszName, ScheduledTask* pTask)
{
    SeamGuard guard;
    s_pApiRecorder->log.push_back("ReadScheduledTask " + std::string(pwszName, pwszName + lstrlenW(pwszName)));
    *pTask = s_pApiRecorder->scheduledTask;
}

LONG WINAPI RegistryApiRecorder::DeleteScheduledTaskFake(LPCSTR pszName)
{
    SeamGuard guard;
    RegistryApiRecorder* p = s_pApiRecorder;
    const std::string name = pszName;
    if (const Fault* fault = p->Failing("DeleteScheduledTask", name))
        return fault->error;
    if (p->tasks.erase(std::wstring(name.begin(), name.end())) == 0)
        return ERROR_FILE_NOT_FOUND;
    if (name == szRotationTask)
        p->scheduledTask = { ERROR_FILE_NOT_FOUND, FALSE, FALSE, L"" };
    return ERROR_SUCCESS;
}

LONG WINAPI RegistryApiRecorder::QueryEventRecordsFake(LPCWSTR pwszChannel, LPCWSTR pwszQuery,
                                                       PFN_EVENT_RECORD pfnRecord, void* pContext)
{
    SeamGuard guard;
    RegistryApiRecorder* pRecorder = s_pApiRecorder;
    pRecorder->eventQueries.push_back(std::wstring(pwszChannel) + L": " + pwszQuery);
    pRecorder->eventRecordsGiven.push_back(0);
    auto found = pRecorder->eventLogs.find(pwszChannel);
    if (found == pRecorder->eventLogs.end()) {
        RegistryApiRecorder* pOutermost = pRecorder;
        while (pOutermost->m_pOuter != NULL)
            pOutermost = pOutermost->m_pOuter;
        return pOutermost->m_saved.pfnQueryEventRecords(pwszChannel, pwszQuery, pfnRecord, pContext);
    }
    const FakeEventLog& log = found->second;
    if (log.error != ERROR_SUCCESS)
        return log.error;
    // Newest first, as the reader asks; every record whatever the query, so
    // that the reader's own look at each is what a test holds.
    size_t& given = pRecorder->eventRecordsGiven.back();
    const size_t count = log.records.size() + log.olderCount;
    while (given < count) {
        const std::wstring& record = given < log.records.size() ? log.records[log.records.size() - 1 - given] : log.older;
        given++;
        if (!pfnRecord(record.c_str(), pContext))
            break;
    }
    return ERROR_SUCCESS;
}

VOID WINAPI RegistryApiRecorder::SleepFake(DWORD dwMilliseconds)
{
    bool bReal = false;
    {
        SeamGuard guard;
        s_pApiRecorder->sleeps.push_back(dwMilliseconds);
        s_pApiRecorder->uptime += dwMilliseconds;
        if (s_pApiRecorder->onSleep)
            s_pApiRecorder->onSleep();
        bReal = s_pApiRecorder->realSleeps;
    }
    // Not under the seam's own lock: the writer waited for goes on.
    if (bReal)
        Sleep(dwMilliseconds);
}

LONG WINAPI RegistryApiRecorder::ProgramFilesFake(LPWSTR pwszFolder, DWORD cchFolder)
{
    SeamGuard guard;
    RegistryApiRecorder* p = s_pApiRecorder;
    if (const Fault* fault = p->Failing("ProgramFilesFolder", ""))
        return fault->error;
    return p->m_saved.pfnProgramFilesFolder(pwszFolder, cchFolder);
}

// Which of the lock's paths this is.
static std::string LockPathKind(LPCWSTR pwszPath)
{
    const std::wstring path = pwszPath;
    if (path == TestProgramFiles() || path.find(L"\\Kestrove") == std::wstring::npos)
        return "Program Files";
    return path.size() > 12 && path.compare(path.size() - 12, 12, L"\\writer.lock") == 0 ? "file" : "folder";
}

DWORD WINAPI RegistryApiRecorder::ReadSecurityFake(LPCWSTR pwszPath, PSID* ppOwner, PACL* ppDacl,
                                                   PSECURITY_DESCRIPTOR* ppSD)
{
    SeamGuard guard;
    RegistryApiRecorder* p = s_pApiRecorder;
    const std::string kind = LockPathKind(pwszPath);
    if (const Fault* fault = p->Failing("ReadSecurity", kind))
        return static_cast<DWORD>(fault->error);
    auto found = p->security.find(kind);
    if (found == p->security.end())
        return p->m_saved.pfnReadSecurity(pwszPath, ppOwner, ppDacl, ppSD);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(found->second.c_str(), SDDL_REVISION_1, ppSD, NULL))
        return GetLastError();
    BOOL bPresent = FALSE, bDefaulted = FALSE;
    *ppOwner = NULL;
    *ppDacl = NULL;
    GetSecurityDescriptorOwner(*ppSD, ppOwner, &bDefaulted);
    GetSecurityDescriptorDacl(*ppSD, &bPresent, ppDacl, &bDefaulted);
    return ERROR_SUCCESS;
}

static LONG WINAPI TestProgramFilesFolder(LPWSTR pwszFolder, DWORD cchFolder)
{
    const std::wstring folder = TestProgramFiles();
    if (folder.size() >= cchFolder)
        return ERROR_BUFFER_OVERFLOW;
    lstrcpyW(pwszFolder, folder.c_str());
    return ERROR_SUCCESS;
}

std::wstring TestProgramFiles()
{
    WCHAR wszTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, wszTemp);
    return std::wstring(wszTemp) + L"Kestrove tests " + std::to_wstring(GetCurrentProcessId());
}

namespace {

// The lock's folder, for the whole test program: made before the first
// test, gone after the last.
class LockFolderEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        CreateDirectoryW(TestProgramFiles().c_str(), NULL);
        g_registryApi.pfnProgramFilesFolder = TestProgramFilesFolder;
    }
    void TearDown() override
    {
        const std::wstring folder = TestProgramFiles() + L"\\Kestrove";
        DeleteFileW((folder + L"\\writer.lock").c_str());
        RemoveDirectoryW(folder.c_str());
        RemoveDirectoryW(TestProgramFiles().c_str());
    }
};

::testing::Environment* const s_lockFolder = ::testing::AddGlobalTestEnvironment(new LockFolderEnvironment);

}  // namespace

// ---- handles ----

// GetProcessHandleCount gives 0 under Wine 8, and listing the machine's
// handles there crashes its server whenever a process starts meanwhile; so
// each handle value of this process (a multiple of 4) is asked about
// instead. Wine gives a new handle the lowest free value, so a handle opened
// between two counts always lies before the first long run of free values:
// 256 in a row end the scan (some 10 ms), well past any hole a test leaves.
DWORD HandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    const ULONG_PTR FREE_RUN = 256;
    ULONG_PTR free = 0;
    for (ULONG_PTR value = 4; free < FREE_RUN; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            count++;
            free = 0;
        } else {
            free++;
        }
    }
    return count;
}

void WarmUpForHandleCounts()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    s_bDone = true;
    RegistrySandbox sandbox;
    MessageBoxRecorder recorder;
    Unprotect(Protect("warm-up"));
    // The lock's folder and file made, and shell32 loaded, for good.
    {
        CWriterLock lock;
        lock.Take(0, "warm-up");
        WriterAtWork();
    }
    DialogScript script({ [](HWND hDlg) {
        MessageBoxA(hDlg, "warm-up", "warm-up", MB_OK | MB_ICONEXCLAMATION);   // the icon comes with a sound
        SendMessageA(GetDlgItem(hDlg, IDCANCEL), BM_CLICK, 0, 0);    // the first click sets up input state
    } });
    CSetupDlg dlg;
    dlg.DoModal();
}

// ---- fixture ----

void KestroveTest::SetUp()
{
    theApp.InitApplication("kestrove_tests.exe");
    theApp.m_helpRequests.clear();
}

void KestroveTest::TearDown()
{
    TakeQuitMessage();
}

void KestroveTest::FreshCase()
{
    registry.Renew();
    boxes.boxes.clear();
    boxes.onBox = nullptr;
}
