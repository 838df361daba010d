#pragma once

// Shared fixture for the in-process tests: each test gets its own
// HKEY_LOCAL_MACHINE (a scratch key under HKEY_CURRENT_USER), a recorder that
// notes and dismisses every message box, and a driver that runs steps inside
// a dialog's modal loop.

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <lm.h>

#include "../app/KestroveApp.h"
#include "../registry/RegistryApi.h"
#include "TestCommon.h"

// The application object of the test programs; it records help requests
// instead of starting the help engine.
class CTestApp : public CKestroveApp
{
public:
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);
    std::vector<std::pair<std::string, DWORD_PTR>> m_helpRequests;     // file, context
};
extern CTestApp theApp;

// A whole key: values and subkeys, recursively, for "exactly as it was".
struct KeySnapshot
{
    bool exists = false;
    Values values;
    std::map<std::string, KeySnapshot> subkeys;
    bool operator==(const KeySnapshot& other) const;
};

class RegistrySandbox
{
public:
    RegistrySandbox();      // HKLM now points at an empty scratch key holding an empty logon key
    ~RegistrySandbox();
    // Starts again on a new scratch key, as a new sandbox would.
    void Renew();

    void SetString(const char* path, const char* name, const std::string& text, DWORD type = REG_SZ);
    void SetBytes(const char* path, const char* name, DWORD type, const std::string& data);
    void SetDword(const char* path, const char* name, DWORD value);
    void CreateKey(const char* path);
    void Delete(const char* path, const char* name);
    RegValue Get(const char* path, const char* name) const;
    bool KeyExists(const char* path) const;
    std::vector<std::string> ValueNames(const char* path) const;
    KeySnapshot Snapshot(const char* path) const;

    // Puts a DACL on the key (SDDL), restored before the sandbox goes.
    void SetSecurity(const char* path, const char* sddl);
    void DenyWrite(const char* path) { SetSecurity(path, "D:P(A;CI;KR;;;WD)"); }
    // The key's DACL as SDDL.
    std::string Dacl(const char* path) const { return ::Dacl(path); }

private:
    void Open();
    void CopySystemKeys();
    void OpenUp();
    void Close();
    std::string m_scratchPath;
    HKEY m_hScratch = NULL;
    std::vector<std::string> m_securedPaths;
    RegistrySandbox* m_pOuter = NULL;       // whose scratch key HKEY_LOCAL_MACHINE goes back to
};

struct RecordedBox
{
    std::string text;
    std::string caption;
    HWND hWndOwner;
    bool exclamation;       // shows the system's exclamation icon
    bool okOnly;            // an OK button and no other
};

// Notes every message box of this thread and dismisses it with OK.
class MessageBoxRecorder
{
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    std::vector<RecordedBox> boxes;
    std::vector<std::string> Texts() const;
    // Runs inside the box's own loop, before it is dismissed.
    std::function<void(HWND)> onBox;

private:
    static LRESULT CALLBACK CallWndRetProc(int nCode, WPARAM wParam, LPARAM lParam);
    HHOOK m_hHook = NULL;
    MessageBoxRecorder* m_pOuter;
};

// Runs steps one by one inside the modal loop of the next dialog of this
// thread that gets WM_INITDIALOG (message boxes excepted). Each step runs
// only after the previous one's work, nested loops included, is done. A
// dialog that makes no progress for DIALOG_STUCK_MS (no step run, not ended)
// fails the test and is ended, with any message box of this thread, so that
// a fault never waits for the test's time limit.
class DialogScript
{
public:
    explicit DialogScript(std::vector<std::function<void(HWND)>> steps);
    ~DialogScript();
    size_t StepsRun() const { return m_next; }
    HWND Dialog() const { return m_hDlg; }
    bool LoopRan() const { return m_loopRan; }

private:
    static LRESULT CALLBACK CallWndRetProc(int nCode, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK GetMsgProc(int nCode, WPARAM wParam, LPARAM lParam);
    void Watch();
    void GiveUp();
    std::vector<std::function<void(HWND)>> m_steps;
    size_t m_next = 0;
    HWND m_hDlg = NULL;
    bool m_loopRan = false;
    UINT_PTR m_nStuckTimer = 0;
    DWORD m_dwProgress = 0;     // when the dialog was found or last took a step
    HHOOK m_hRetHook = NULL;
    HHOOK m_hMsgHook = NULL;
    DialogScript* m_pOuter;
};

// Texts set into one control of any window, with the time they were set.
class TextRecorder
{
public:
    explicit TextRecorder(int nIDControl);
    ~TextRecorder();
    std::vector<std::pair<std::string, DWORD>> texts;

private:
    static LRESULT CALLBACK CallWndProc(int nCode, WPARAM wParam, LPARAM lParam);
    int m_nIDControl;
    HHOOK m_hHook = NULL;
    TextRecorder* m_pOuter;
};

struct RecordedWrite
{
    std::string name;
    RegValue value;
};

struct RecordedSecret
{
    std::wstring name;
    bool cleared;           // stored with no data
    std::wstring data;
};

// An event handed to ReportEventW.
struct RecordedEvent
{
    WORD type;
    DWORD id;
    std::vector<std::wstring> strings;
};

// A call of the seam to fail: the function's name ("RegSetValueExA",
// "LsaStorePrivateData", "ReportEventW", ...), the value or key name it must be given (empty
// for any), and the error: a Win32 code, or an NTSTATUS for the LSA calls.
struct Fault
{
    std::string call;
    std::string name;
    LONG error;
};

struct RecordedLogon
{
    std::wstring user;
    std::wstring domain;    // "(null)" for none
    std::wstring password;
    DWORD logonType;
    DWORD provider;
    HANDLE hToken;          // handed out; must be closed by the caller
    HANDLE hKept;           // the recorder's own handle to the same object
};

// One of Windows' event logs as the recorder serves it: its records' XML in
// the log's order, oldest first, or the error every query of it fails with;
// before them, older still, olderCount copies of one record.
struct FakeEventLog
{
    LONG error = ERROR_SUCCESS;
    std::vector<std::wstring> records;
    std::wstring older;
    size_t olderCount = 0;
};

// A local account as the fake account store keeps it.
struct FakeAccount
{
    std::wstring password;
    DWORD flags = UF_SCRIPT;
    DWORD passwordAge = 0;          // seconds
    std::wstring comment;
    DWORD rid = 1001;
    std::wstring sid;               // as SDDL; made from the RID when empty
    std::vector<std::wstring> groups;   // local groups, by name
};

// Stands in for the calls of the seam: records each one and passes it on to
// the system, except that the secret store succeeds (Wine's always fails) and
// holds what was stored for the secret's read, LogonUserW hands out a token of
// its own, the account calls work on a store of accounts of their own (Wine
// keeps none), and a call that matches a fault fails with its error
// ("LogonUserW" with a Win32 code).
class RegistryApiRecorder
{
public:
    RegistryApiRecorder();
    ~RegistryApiRecorder();
    std::vector<std::string> Names() const;     // of the value writes

    std::vector<RecordedWrite> writes;
    std::vector<RecordedSecret> secrets;
    std::vector<RecordedEvent> events;
    std::vector<std::string> calls;     // value names written, and "secret" for each secret stored
    std::vector<std::string> log;       // every call of the seam: "RegDeleteValueA DefaultPassword", ...
    std::vector<Fault> faults;
    bool systemSecretStore = false;     // the system's own store, which fails under Wine
    HANDLE console = NULL;              // taken for a console's input (none can be had in a test)
    // The secret as the fake store holds it (stores change it; nothing held
    // reads as "not set").
    bool secretHeld = false;
    std::wstring heldSecret;
    std::vector<RecordedLogon> logons;
    // Tokens handed out and still open.
    size_t OpenTokens() const;

    // The accounts of this computer, as Microsoft documents the calls on
    // them (names in any letter case). LogonUserW takes an account's own
    // password only when logonsByAccounts is set; else any, as Wine does.
    std::map<std::wstring, FakeAccount> accounts;
    bool logonsByAccounts = false;
    LONG modalsResult = 0;                  // NetUserModalsGet level 0 (Wine: 2140)
    DWORD maxPasswordAge = TIMEQ_FOREVER;
    DWORD minPasswordLength = 0;
    // How long Windows has been running (long enough, unless a test says
    // otherwise), and each wait asked for, which lengthens it.
    ULONGLONG uptime = 24ULL * 60 * 60 * 1000;
    std::vector<DWORD> sleeps;
    std::function<void()> onSleep;      // what happens meanwhile
    // Every task of Task Scheduler, as check reads them: none unless a test
    // says so (Wine reads no task's actions).
    ScheduledTask scheduledTask = { ERROR_FILE_NOT_FOUND, FALSE, FALSE, L"" };
    // The tasks of Task Scheduler that a deletion finds, by name (none unless
    // a test says so); deleting the nightly one takes it from the read too.
    std::set<std::wstring> tasks;
    // Whether this computer is in a domain: NetGetJoinInformation's answer.
    DWORD joinStatus = NetSetupWorkgroupName;
    LONG joinResult = NERR_Success;
    // Windows' event logs by channel. A query of one gets every record of
    // it, whatever its XPath selects, so that the reader's own look at each
    // record decides; a channel not here is queried from the system (Wine's
    // reads nothing). Each query asked, as "channel: query".
    std::map<std::wstring, FakeEventLog> eventLogs;
    std::vector<std::wstring> eventQueries;
    std::vector<size_t> eventRecordsGiven;      // to the reader, by each query
    FakeAccount* Account(const std::wstring& name);
    // Random bytes in the place of the system's, when set.
    std::function<void(PUCHAR, ULONG)> random;

    // Fails the call numbered failCall (from 1, in log's order) with an error
    // of its kind; from the call after stopAfter on, every call fails and
    // changes nothing, as when the process ended there. 0: neither.
    size_t failCall = 0;
    size_t stopAfter = 0;

    // The writer lock's file lies in this test program's own stand-in for
    // Program Files (TestProgramFiles()), so that no other test program
    // meets it. Wine keeps no rights of a file: a path's owner and DACL read
    // back as security says, by what the path is ("Program Files",
    // "folder", "file"; SDDL), or as the system makes them up. Each read
    // is logged as "ReadSecurity Program Files" and so on.
    std::map<std::string, std::wstring> security;
    // The waits' pauses: each one lengthens uptime at once (a whole wait
    // takes no time), unless realSleeps, when it also passes for real (a
    // second writer waits for the first on another thread).
    bool realSleeps = false;
    // Runs before each call of the seam that the thread hookThread makes:
    // where a second writer is started.
    std::function<void()> beforeCall;
    DWORD hookThread = 0;

private:
    const Fault* Failing(const char* call, const std::string& name);
    // The same, the fault's error set as the last error, as Win32's calls do.
    bool FailsWithLastError(const char* call, const std::string& name);
    Fault m_made;       // the fault made for failCall and stopAfter
    static LONG WINAPI SetValue(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
    static LONG WINAPI DeleteValue(HKEY, LPCSTR);
    static LONG WINAPI DeleteKey(HKEY, LPCSTR);
    static LONG WINAPI SetKeySecurity(HKEY, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
    static LONG WINAPI CreateKey(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
    static ULONGLONG WINAPI TickCountFake();
    static void WINAPI ReadScheduledTaskFake(LPCWSTR, ScheduledTask*);
    static LONG WINAPI DeleteScheduledTaskFake(LPCSTR);
    static LONG WINAPI QueryEventRecordsFake(LPCWSTR, LPCWSTR, PFN_EVENT_RECORD, void*);
    static VOID WINAPI SleepFake(DWORD);
    static LONG WINAPI ProgramFilesFake(LPWSTR, DWORD);
    static DWORD WINAPI ReadSecurityFake(LPCWSTR, PSID*, PACL*, PSECURITY_DESCRIPTOR*);
    static BOOL WINAPI ProtectData(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
    static BOOL WINAPI UnprotectData(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
    static NTSTATUS NTAPI OpenPolicy(PLSA_UNICODE_STRING, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK, PLSA_HANDLE);
    static NTSTATUS NTAPI StorePrivateData(LSA_HANDLE, PLSA_UNICODE_STRING, PLSA_UNICODE_STRING);
    static BOOL WINAPI GetConsoleModeFake(HANDLE, LPDWORD);
    static BOOL WINAPI SetConsoleModeFake(HANDLE, DWORD);
    static BOOL WINAPI ReportEventFake(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCWSTR*, LPVOID);
    static BOOL WINAPI LogonUser(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, DWORD, PHANDLE);
    static NTSTATUS NTAPI RetrievePrivateData(LSA_HANDLE, PLSA_UNICODE_STRING, PLSA_UNICODE_STRING*);
    LONG OnSetValue(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
    LONG OnDeleteValue(HKEY, LPCSTR);
    LONG OnDeleteKey(HKEY, LPCSTR);
    LONG OnSetKeySecurity(HKEY, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
    LONG OnCreateKey(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
    BOOL OnProtectData(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
    BOOL OnUnprotectData(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
    NTSTATUS OnOpenPolicy(PLSA_UNICODE_STRING, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK, PLSA_HANDLE);
    NTSTATUS OnStorePrivateData(LSA_HANDLE, PLSA_UNICODE_STRING, PLSA_UNICODE_STRING);
    BOOL OnGetConsoleMode(HANDLE, LPDWORD);
    BOOL OnSetConsoleMode(HANDLE, DWORD);
    BOOL OnReportEvent(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCWSTR*, LPVOID);
    BOOL OnLogonUser(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, DWORD, PHANDLE);
    NTSTATUS OnRetrievePrivateData(LSA_HANDLE, PLSA_UNICODE_STRING, PLSA_UNICODE_STRING*);
    static DWORD WINAPI NetUserGetInfoFake(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
    static DWORD WINAPI NetUserModalsGetFake(LPCWSTR, DWORD, LPBYTE*);
    static DWORD WINAPI NetGetJoinInformationFake(LPCWSTR, LPWSTR*, DWORD*);
    static DWORD WINAPI NetApiBufferFreeFake(LPVOID);
    static DWORD WINAPI NetUserAddFake(LPCWSTR, DWORD, LPBYTE, LPDWORD);
    static DWORD WINAPI NetUserSetInfoFake(LPCWSTR, LPCWSTR, DWORD, LPBYTE, LPDWORD);
    static DWORD WINAPI NetUserDelFake(LPCWSTR, LPCWSTR);
    static DWORD WINAPI NetLocalGroupAddMembersFake(LPCWSTR, LPCWSTR, DWORD, LPBYTE, DWORD);
    static DWORD WINAPI NetUserGetLocalGroupsFake(LPCWSTR, LPCWSTR, DWORD, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD);
    static BOOL WINAPI LookupAccountSidFake(LPCWSTR, PSID, LPWSTR, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
    static BOOL WINAPI LookupAccountNameFake(LPCWSTR, LPCWSTR, PSID, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
    static NTSTATUS WINAPI GenRandomFake(PVOID, PUCHAR, ULONG, ULONG);
    DWORD OnNetUserGetInfo(LPCWSTR, DWORD, LPBYTE*);
    DWORD OnNetUserModalsGet(DWORD, LPBYTE*);
    DWORD OnNetUserAdd(DWORD, LPBYTE);
    DWORD OnNetUserSetInfo(LPCWSTR, DWORD, LPBYTE);
    DWORD OnNetUserDel(LPCWSTR);
    DWORD OnNetLocalGroupAddMembers(LPCWSTR, DWORD, LPBYTE, DWORD);
    DWORD OnNetUserGetLocalGroups(LPCWSTR, LPBYTE*, LPDWORD, LPDWORD);
    BOOL OnLookupAccountSid(LPCWSTR, PSID, LPWSTR, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
    BOOL OnLookupAccountName(LPCWSTR, LPCWSTR, PSID, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE);
    NTSTATUS OnGenRandom(PVOID, PUCHAR, ULONG, ULONG);
    RegistryApi m_saved;
    RegistryApiRecorder* m_pOuter;
};

// Handles this process holds, of every kind (registry keys included).
// This test program's stand-in for Program Files, under which the writer
// lock's folder and file are made (its own, whatever other test programs
// run at once); the seam points there for the whole program.
std::wstring TestProgramFiles();
DWORD HandleCount();
// The first window, message box and use of data protection in a process
// open handles that stay for its life: counts are compared after them.
void WarmUpForHandleCounts();

// The names, without one of them.
std::vector<std::string> AllBut(const std::vector<std::string>& names, const std::string& left);

// The system's words for an error, as the programs give them: written here
// as Wine 8.0 has them (Windows words them otherwise, and in its language),
// apart from the programs' own FormatMessage. Where the system has none, the
// programs say "error N.".
std::string SystemText(LONG error);

// Data protection at machine scope, as the settings key keeps the password
// (Unprotect in TestCommon.h).
std::string Protect(const std::string& text);

// A resource of the test program, which carries the program's own.
std::string Resource(LPCSTR type, LPCSTR name);

// Reads a dialog template, an icon group or the like field by field.
class TemplateReader
{
public:
    explicit TemplateReader(const std::string& data) : m_data(data) {}
    BYTE Byte();
    WORD Word();
    short Short() { return static_cast<short>(Word()); }
    DWORD Dword();
    std::string Text();             // a zero-ended UTF-16 text
    std::string NameOrOrdinal();    // "" for none; the control classes by name
    void Align();                   // to the next DWORD

private:
    const std::string& m_data;
    size_t m_pos = 0;
};

// The primary monitor's work area, where the windows centre themselves: as
// the monitor tells it, apart from the windows' own SystemParametersInfo.
RECT WorkArea();

// The window's text, and a dialog item's text.
std::string WindowText(HWND hWnd);
std::string ItemText(HWND hDlg, int nID);

// Runs the application object on a command line, as the entry point does.
BOOL RunApp(const char* commandLine);

// Stands in for the system's SetTimer: records each timer asked for, and
// refuses those named in refuse (the system then gives 0).
class TimerRecorder
{
public:
    TimerRecorder();
    ~TimerRecorder();
    std::vector<std::pair<UINT_PTR, UINT>> timers;     // id, elapse
    std::vector<UINT_PTR> refuse;

private:
    static UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT nElapse, TIMERPROC pfnTimer);
    UINT_PTR (WINAPI* m_pfnSaved)(HWND, UINT_PTR, UINT, TIMERPROC);
    TimerRecorder* m_pOuter;
};

// Removes a WM_QUIT left in this thread's queue; returns its exit code, or -1.
int TakeQuitMessage();

class KestroveTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Gives the next case of a table a sandbox and a box recorder as fresh as
    // a test's own, so that no case sees what another left.
    void FreshCase();

    RegistrySandbox registry;
    MessageBoxRecorder boxes;
};
