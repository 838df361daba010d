// The writer lock itself: a byte range of one file that no one may delete
// while it is open, for real under Wine (in this test program's own
// stand-in for Program Files); the owners and entries Wine cannot keep,
// through the seam; how long every road waits, and what it says then;
// the holder named only while it runs; and the readers, which never wait
// and look only at a change under way.

#include "ManagedSupport.h"

#include "../registry/WriterLock.h"
#include "../res/resource.h"
#include "../setup/SetupDlg.h"

namespace {

// Takes the writer lock on a thread of its own, as pszRoad, and holds it
// until it goes.
class HeldLock
{
public:
    explicit HeldLock(const char* pszRoad = "kestrovecfg set") : m_pszRoad(pszRoad)
    {
        m_hRelease = CreateEventW(NULL, TRUE, FALSE, NULL);
        m_hTaken = CreateEventW(NULL, TRUE, FALSE, NULL);
        m_hThread = CreateThread(NULL, 0, Run, this, 0, NULL);
        WaitForSingleObject(m_hTaken, 60000);
    }
    ~HeldLock()
    {
        SetEvent(m_hRelease);
        WaitForSingleObject(m_hThread, 60000);
        CloseHandle(m_hThread);
        CloseHandle(m_hTaken);
        CloseHandle(m_hRelease);
    }
    LONG result = -1;

private:
    static DWORD WINAPI Run(LPVOID p)
    {
        HeldLock* pThis = static_cast<HeldLock*>(p);
        CWriterLock lock;
        pThis->result = lock.Take(0, pThis->m_pszRoad);
        SetEvent(pThis->m_hTaken);
        WaitForSingleObject(pThis->m_hRelease, 60000);
        return 0;
    }
    const char* m_pszRoad;
    HANDLE m_hRelease, m_hTaken, m_hThread;
};

std::wstring LockFolder()
{
    return TestProgramFiles() + L"\\Kestrove";
}

std::wstring LockFile()
{
    return LockFolder() + L"\\writer.lock";
}

// The lock file opened as every opener opens it.
HANDLE OpenLockFile()
{
    return CreateFileW(LockFile().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, 0, NULL);
}

const char LOCK_NOT_TAKEN[] = "kestrovecfg: cannot take Kestrove's lock on the settings, so nothing was changed: ";
const char HELD_BY_NO_ONE_NAMED[] = "it was held all the time this one waited: run this again later\r\n";

class WriterLock : public ManagedTest
{
protected:
    void SetUp() override
    {
        ManagedTest::SetUp();
        Fresh();
    }
    void PersonsKiosk()
    {
        api->accounts[L"kiosk"].password = L"Pa55-kiosk";
        api->accounts[L"kiosk"].groups = { L"Users" };
        ASSERT_EQ(0, Set({ "/user:kiosk" }, "Pa55-kiosk\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
    }
    size_t Calls(const std::string& call) const
    {
        return static_cast<size_t>(std::count(api->log.begin(), api->log.end(), call));
    }
};

}  // namespace

// The first writer makes the folder and the file; each writer reads back the
// owner and entries of Program Files, the folder and the file before it
// locks. While one holds it open, the file can be neither deleted nor
// renamed, and a second writer waits for the same lock.
TEST_F(WriterLock, IsOneFileThatNoOneCanDeleteOrRenameWhileItIsOpen)
{
    DeleteFileW(LockFile().c_str());
    RemoveDirectoryW(LockFolder().c_str());
    api->log.clear();
    ASSERT_EQ(0, Set({ "/user:alice", "/nopassword" }).exitCode);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(LockFile().c_str()));
    const std::vector<std::string> reads = { "ReadSecurity Program Files", "ReadSecurity folder", "ReadSecurity file" };
    std::vector<std::string> read;
    std::copy_if(api->log.begin(), api->log.end(), std::back_inserter(read),
                 [](const std::string& call) { return call.compare(0, 12, "ReadSecurity") == 0; });
    EXPECT_EQ(reads, read);

    HeldLock holder;
    ASSERT_EQ(ERROR_SUCCESS, holder.result);
    EXPECT_FALSE(DeleteFileW(LockFile().c_str()));
    EXPECT_FALSE(MoveFileW(LockFile().c_str(), (LockFile() + L".old").c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(LockFile().c_str()));
    const KeySnapshot before = registry.Snapshot("");
    CommandRun busy = Set({ "/user:bob", "/nopassword" });
    EXPECT_EQ(4, busy.exitCode);
    EXPECT_TRUE(before == registry.Snapshot(""));
    // Locked past the end of the file: its start, the holder's record, can
    // be read meanwhile.
    HANDLE hFile = OpenLockFile();
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    char record[16];
    DWORD cbRead = 0;
    EXPECT_TRUE(ReadFile(hFile, record, sizeof(record), &cbRead, NULL));
    EXPECT_EQ(sizeof(record), cbRead);
    CloseHandle(hFile);
}

// A process that may not open the file (not elevated: the file lets only
// SYSTEM and Administrators in) reads and writes nothing and is told to run
// elevated, with the exit code of access denied; run mode shows what it
// always showed when it could not open the settings key.
TEST_F(WriterLock, IsRefusedWithAccessDeniedToAProcessThatMayNotOpenIt)
{
    PersonsKiosk();
    api->faults.push_back({ "ReadSecurity", "file", ERROR_ACCESS_DENIED });
    const KeySnapshot before = registry.Snapshot("");
    CommandRun apply = Apply();
    EXPECT_EQ(3, apply.exitCode);
    EXPECT_EQ(std::string(LOCK_NOT_TAKEN) + "only an elevated administrator or SYSTEM may take it: run this elevated\r\n",
              apply.err);
    {
        DialogScript script({});
        RunApp("");
    }
    EXPECT_EQ(std::vector<std::string>{ "Error opening registry to read values, run setup." }, boxes.Texts());
    EXPECT_TRUE(before == registry.Snapshot(""));
}

// Where a user could make, change, delete or rename the file (he owns it
// or a folder above it, or an entry lets him write there, or the drive
// keeps no rights), he could hand each writer a lock of its own: refused,
// nothing read or written. What only the machine's accounts may change, and
// entries that apply to children only or deny, are taken.
TEST_F(WriterLock, IsRefusedWhereAnotherAccountThanTheMachinesMayChangeIt)
{
    const std::wstring TRUSTED_INSTALLER = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const struct
    {
        const char* label;
        std::string path;
        std::wstring sddl;     // empty: the fault below instead
        LONG fault;
        bool refused;
    } cases[] = {
        { "Program Files as Windows has it", "Program Files",
          L"O:" + TRUSTED_INSTALLER + L"D:P(A;;FA;;;" + TRUSTED_INSTALLER + L")(A;OICIIO;GA;;;" + TRUSTED_INSTALLER
              + L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
                L"(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)",
          0, false },
        { "Program Files owned by a user", "Program Files", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;SY)(A;;FA;;;BA)", 0,
          true },
        { "the folder, where Users may make files", "folder", L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;BU)", 0,
          true },
        { "the folder, where Users may make folders", "folder", L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x4;;;BU)", 0,
          true },
        { "the folder with no DACL", "folder", L"O:BA", 0, true },
        { "the folder denying Users", "folder", L"O:BAD:(D;;FA;;;BU)(A;;FA;;;SY)(A;;FA;;;BA)", 0, false },
        { "the file with an entry for Users", "file", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FW;;;BU)", 0, true },
        { "the file whose DACL Everyone may change", "file", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;WD;;;WD)", 0,
          true },
        { "the file owned by Users", "file", L"O:BUD:P(A;;FA;;;SY)(A;;FA;;;BA)", 0, true },
        { "the file as Kestrove makes it", "file", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", 0, false },
        { "a drive that keeps no rights", "Program Files", L"", ERROR_NOT_SUPPORTED, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        PersonsKiosk();
        if (c.sddl.empty())
            api->faults.push_back({ "ReadSecurity", c.path, c.fault });
        else
            api->security[c.path] = c.sddl;
        api->events.clear();
        const KeySnapshot before = registry.Snapshot("");
        CommandRun set = Set({ "/user:bob", "/nopassword" });
        if (!c.refused) {
            EXPECT_EQ(0, set.exitCode) << set.err;
            continue;
        }
        EXPECT_EQ(4, set.exitCode);
        EXPECT_EQ(std::string(LOCK_NOT_TAKEN) + "Program Files\\Kestrove\\writer.lock, or a folder above it, is another "
                  "account's than SYSTEM's, Administrators' or TrustedInstaller's\r\n",
                  set.err);
        EXPECT_EQ(std::vector<DWORD>{ 1013 }, EventIds(*api));
        EXPECT_TRUE(before == registry.Snapshot(""));
    }
}

// Every road waits for another writer as long as its table says, in short
// pauses (each asked of the seam, which lets no time pass), then ends
// having read and written nothing, says so, and reports it (1013).
TEST_F(WriterLock, EveryRoadWaitsItsOwnTimeThenChangesNothingAndSaysSo)
{
    const std::string BUSY = std::string(LOCK_NOT_TAKEN) + HELD_BY_NO_ONE_NAMED;
    const struct
    {
        const char* road;
        DWORD wait;
        std::function<void()> run;
        std::vector<std::string> boxes;
    } roads[] = {
        { "set", 60000, [&] { EXPECT_EQ(BUSY, Set({ "/user:bob" }, "Pa55-bob\n").err); }, {} },
        { "set /managed", 60000, [&] { EXPECT_EQ(BUSY, Set({ "/user:kiosk", "/managed" }).err); }, {} },
        { "apply", 60000, [&] { EXPECT_EQ(BUSY, Apply().err); }, {} },
        { "rotate", 60000, [&] { EXPECT_EQ(BUSY, Rotate().err); }, {} },
        { "remove", 60000, [&] { EXPECT_EQ(BUSY, RunCommand([] { return RunRemove(0, NULL); }).err); }, {} },
        { "run mode", 300000,
          [] {
              DialogScript script({});
              RunApp("");
          },
          { "Error setting registry values." } },
        { "remove mode", 60000, [] { RunApp("remove"); }, {} },
        { "the setup window's OK", 60000,
          [] {
              DialogScript script({ [](HWND hDlg) {
                                       SetDlgItemTextA(hDlg, IDC_USERNAME, "bob");
                                       SetDlgItemTextA(hDlg, IDC_PASSWORD, "Pa55-bob");
                                       SendMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
                                   },
                                    [](HWND hDlg) { EndDialog(hDlg, IDCANCEL); } });
              RunApp("setup");
          },
          { "Kestrove's lock on the settings was held all the time this window waited, so nothing was stored: try "
            "again later.",
            "Error setting registry values.\nKey = Software\\Halvenmark\\Kestrove" } },
    };
    theApp.InitApplication("kestrove_tests.exe");
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        Fresh();
        PersonsKiosk();
        api->accounts[L"bob"].password = L"Pa55-bob";
        // Held without a record of its holder, as by no Kestrove program.
        HANDLE hFile = OpenLockFile();
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        OVERLAPPED range = {};
        range.OffsetHigh = 1;
        ASSERT_TRUE(LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range));
        DWORD cbWritten = 0;
        OVERLAPPED start = {};
        WriteFile(hFile, std::string(64, '\0').data(), 64, &cbWritten, &start);
        api->events.clear();
        api->sleeps.clear();
        const KeySnapshot before = registry.Snapshot("");
        road.run();
        UnlockFileEx(hFile, 0, 1, 0, &range);
        CloseHandle(hFile);
        EXPECT_TRUE(before == registry.Snapshot(""));
        EXPECT_EQ(std::vector<DWORD>{ 1013 }, EventIds(*api));
        EXPECT_EQ(road.boxes, boxes.Texts());
        ULONGLONG waited = 0;
        for (DWORD pause : api->sleeps) {
            EXPECT_LE(pause, 50u);
            waited += pause;
        }
        EXPECT_EQ(road.wait, waited);
    }
}

// The words name the holder from its record while its process runs: its
// road, its process and since when. A record whose process has ended names
// no one.
TEST_F(WriterLock, NamesItsHolderOnlyWhileTheHoldersProcessRuns)
{
    PersonsKiosk();
    {
        HeldLock holder("kestrove setup");
        ASSERT_EQ(ERROR_SUCCESS, holder.result);
        api->events.clear();
        CommandRun set = Set({ "/user:bob", "/nopassword" });
        const std::string named = std::string(LOCK_NOT_TAKEN) + "kestrove setup (process "
            + std::to_string(GetCurrentProcessId()) + ", since ";
        EXPECT_EQ(named, set.err.substr(0, named.size())) << set.err;
        EXPECT_TRUE(Contains(set.err, ") held it all the time this one waited: run this again later\r\n")) << set.err;
        ASSERT_EQ(1u, api->events.size());
        EXPECT_TRUE(Contains(std::string(api->events[0].strings[1].begin(), api->events[0].strings[1].end()),
                             "kestrove setup (process "));
    }
    // A process that has ended: its id in the record left behind.
    STARTUPINFOW si = { sizeof(si) };
    PROCESS_INFORMATION pi = {};
    WCHAR cmd[] = L"cmd /c exit";
    ASSERT_TRUE(CreateProcessW(NULL, cmd, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi));
    WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    HANDLE hFile = OpenLockFile();
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    DWORD cb = 0;
    OVERLAPPED at = {};
    at.Offset = 4 + 40;     // the record's process id, after its mark and the road
    EXPECT_TRUE(WriteFile(hFile, &pi.dwProcessId, sizeof(pi.dwProcessId), &cb, &at));
    OVERLAPPED range = {};
    range.OffsetHigh = 1;
    ASSERT_TRUE(LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range));
    CommandRun set = Set({ "/user:bob", "/nopassword" });
    UnlockFileEx(hFile, 0, 1, 0, &range);
    CloseHandle(hFile);
    EXPECT_EQ(std::string(LOCK_NOT_TAKEN) + HELD_BY_NO_ONE_NAMED, set.err);
}

// show and check never wait for a writer, and look whether one holds the
// lock only when the settings hold a change under way: then they say that
// it is being written right now. With nothing under way they never look, so
// that they pay nothing for it.
TEST_F(WriterLock, ReadersNeverWaitAndLookOnlyAtAChangeUnderWay)
{
    PersonsKiosk();
    HeldLock holder;
    ASSERT_EQ(ERROR_SUCCESS, holder.result);
    api->log.clear();
    CommandRun show = RunCommand(RunShow);
    CommandRun check = Check();
    EXPECT_EQ("", LineStarting(show.out, "Settings.Change:"));
    EXPECT_EQ("", LineStarting(check.out, "warn settings:"));
    EXPECT_EQ(0u, Calls("ProgramFilesFolder"));

    for (const char* mark : { "PendingEntry", "PendingChange" }) {
        SCOPED_TRACE(mark);
        registry.SetDword(SETTINGS_KEY, mark, 1);
        EXPECT_NE("", LineStarting(RunCommand(RunShow).out, "Settings.Change: being written right now by another "
                                                            "Kestrove program"));
        CommandRun checked = Check();
        EXPECT_NE("", LineStarting(checked.out, "warn settings: another Kestrove program is changing them right now"))
            << checked.out;
        EXPECT_TRUE(Contains(CheckJson().out, "\"id\":\"writer\""));
        registry.Delete(SETTINGS_KEY, mark);
    }
}

// While the setup window's OK waits for the lock, the window goes on: its OK
// is disabled, and its Cancel ends the wait and the window, nothing stored
// and no box shown.
TEST_F(WriterLock, TheSetupWindowGoesOnWhileItWaitsAndItsCancelEndsTheWait)
{
    theApp.InitApplication("kestrove_tests.exe");
    PersonsKiosk();
    HeldLock holder;
    ASSERT_EQ(ERROR_SUCCESS, holder.result);
    HWND hDialog = NULL;
    bool okDisabled = false;
    api->onSleep = [&] {
        if (api->sleeps.size() != 3)
            return;
        okDisabled = !IsWindowEnabled(GetDlgItem(hDialog, IDOK));
        PostMessageA(hDialog, WM_COMMAND, IDCANCEL, 0);
    };
    const KeySnapshot before = registry.Snapshot("");
    api->events.clear();
    {
        DialogScript script({ [&](HWND hDlg) {
            hDialog = hDlg;
            SetDlgItemTextA(hDlg, IDC_USERNAME, "bob");
            SetDlgItemTextA(hDlg, IDC_PASSWORD, "Pa55-bob");
            SendMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
        } });
        CSetupDlg dlg;
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
    }
    api->onSleep = nullptr;
    EXPECT_TRUE(okDisabled);
    EXPECT_LT(api->sleeps.size(), 10u) << "the wait went on after Cancel";
    EXPECT_EQ(std::vector<std::string>(), boxes.Texts());
    EXPECT_EQ(std::vector<DWORD>(), EventIds(*api));
    EXPECT_TRUE(before == registry.Snapshot(""));
}
