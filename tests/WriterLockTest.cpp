// The writer lock itself: Windows' road, a mutex in a private namespace
// bounded by Administrators, through the seam (Wine has no private
// namespaces); Wine's road for real; a writer that waits too long on every
// road, one outside the boundary, a lock someone else made, one whose
// holder ended holding it; and the readers, which never wait for it.

#include "ManagedSupport.h"

#include "../registry/WriterLock.h"
#include "../res/resource.h"
#include "../setup/SetupDlg.h"

#include <sddl.h>

namespace {

// Takes the writer lock on a thread of its own and holds it until it goes;
// or ends that thread at once, holding it, as a process that died would.
class LockHolder
{
public:
    explicit LockHolder(bool bEndHolding = false) : m_bEndHolding(bEndHolding)
    {
        m_hRelease = CreateEventW(NULL, TRUE, FALSE, NULL);
        m_hTaken = CreateEventW(NULL, TRUE, FALSE, NULL);
        m_hThread = CreateThread(NULL, 0, Run, this, 0, NULL);
        WaitForSingleObject(m_hTaken, 60000);
        if (m_bEndHolding)
            WaitForSingleObject(m_hThread, 60000);
    }
    ~LockHolder()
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
        LockHolder* pThis = static_cast<LockHolder*>(p);
        CWriterLock lock;
        pThis->result = lock.Take(0);
        SetEvent(pThis->m_hTaken);
        if (pThis->m_bEndHolding)
            ExitThread(0);      // no destructor runs: the lock stays taken
        WaitForSingleObject(pThis->m_hRelease, 60000);
        return 0;
    }
    bool m_bEndHolding;
    HANDLE m_hRelease, m_hTaken, m_hThread;
};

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
};

const char BUSY[] = "kestrovecfg: cannot take Kestrove's lock on the settings, so nothing was changed: another Kestrove "
                    "program is changing the settings and held the lock all the time this one waited: run this again "
                    "once it has ended\r\n";

}  // namespace

// On Windows: the first writer makes the namespace, its boundary the
// Administrators group, and the mutex in it; while it holds them, the next
// one opens the namespace and waits for the same mutex. Each gives back all
// it opened.
TEST_F(WriterLock, OnWindowsIsAMutexInANamespaceThatOnlyAdministratorsCanMake)
{
    api->privateNamespaces = true;
    api->log.clear();
    ASSERT_EQ(0, Set({ "/user:alice", "/nopassword" }).exitCode);
    EXPECT_EQ(std::vector<std::wstring>{ L"S-1-5-32-544" }, api->boundarySids);
    EXPECT_NE(api->log.end(), std::find(api->log.begin(), api->log.end(), "CreatePrivateNamespaceW"));
    EXPECT_NE(api->log.end(), std::find(api->log.begin(), api->log.end(), "CreateMutexW Kestrove\\Writer"));
    EXPECT_EQ(api->log.end(), std::find(api->log.begin(), api->log.end(), "OpenPrivateNamespaceW"));
    EXPECT_EQ(0, api->namespacesOpen);

    LockHolder holder;
    ASSERT_EQ(ERROR_SUCCESS, holder.result);
    EXPECT_EQ(1, api->namespacesOpen);
    api->log.clear();
    api->lockWaitCap = 100;
    const KeySnapshot before = registry.Snapshot("");
    CommandRun busy = Set({ "/user:bob", "/nopassword" });
    EXPECT_EQ(4, busy.exitCode);
    EXPECT_EQ(BUSY, busy.err);
    EXPECT_TRUE(before == registry.Snapshot(""));
    EXPECT_NE(api->log.end(), std::find(api->log.begin(), api->log.end(), "OpenPrivateNamespaceW"));
    EXPECT_EQ(1, api->namespacesOpen);
}

// A process whose token does not hold Administrators (not elevated) cannot
// make or open the namespace: nothing is read or written, and it is told to
// run elevated, with the exit code of access denied; run mode shows what it
// always showed when it could not open the settings key.
TEST_F(WriterLock, IsRefusedOutsideTheBoundaryWithAccessDenied)
{
    theApp.InitApplication("kestrove_tests.exe");
    PersonsKiosk();
    api->privateNamespaces = true;
    api->namespaceRefused = true;
    const KeySnapshot before = registry.Snapshot("");
    CommandRun apply = Apply();
    EXPECT_EQ(3, apply.exitCode);
    EXPECT_EQ("kestrovecfg: cannot take Kestrove's lock on the settings, so nothing was changed: only an elevated "
              "administrator or SYSTEM may take it: run this elevated\r\n",
              apply.err);
    {
        DialogScript script({});
        RunApp("");
    }
    EXPECT_EQ(std::vector<std::string>{ "Error opening registry to read values, run setup." }, boxes.Texts());
    EXPECT_TRUE(before == registry.Snapshot(""));
}

// Where there are no namespaces, anyone may make a mutex of the name first:
// one that neither SYSTEM nor Administrators own is never used.
TEST_F(WriterLock, MadeBySomeoneElseIsNeverUsed)
{
    PersonsKiosk();
    PSECURITY_DESCRIPTOR pSD = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:WDD:(A;;GA;;;WD)", SDDL_REVISION_1, &pSD,
                                                                     NULL));
    SECURITY_ATTRIBUTES sa = { sizeof(sa), pSD, FALSE };
    HANDLE hSquatter = CreateMutexW(&sa, FALSE, RegistryApiRecorder::LockMutexName(L"Global\\Kestrove writer").c_str());
    LocalFree(pSD);
    ASSERT_NE(nullptr, hSquatter);
    const KeySnapshot before = registry.Snapshot("");
    CommandRun set = Set({ "/user:bob", "/nopassword" });
    CloseHandle(hSquatter);
    EXPECT_EQ(4, set.exitCode);
    EXPECT_EQ("kestrovecfg: cannot take Kestrove's lock on the settings, so nothing was changed: an object of its "
              "name was made by another account than SYSTEM or Administrators: end the program that made it, or "
              "restart Windows\r\n",
              set.err);
    EXPECT_TRUE(before == registry.Snapshot(""));
    // Once it is gone, Kestrove's own is made.
    EXPECT_EQ(0, Set({ "/user:bob", "/nopassword" }).exitCode);
}

// Every road waits for another writer a bounded time, then ends having
// read and written nothing, says so, and reports it (1013).
TEST_F(WriterLock, EveryRoadThatWaitedTooLongChangesNothingAndSaysSo)
{
    theApp.InitApplication("kestrove_tests.exe");
    const struct
    {
        const char* road;
        std::function<void()> run;
        std::vector<std::string> boxes;
    } roads[] = {
        { "set", [] { EXPECT_EQ(BUSY, Set({ "/user:bob" }, "Pa55-bob\n").err); }, {} },
        { "set /managed", [] { EXPECT_EQ(BUSY, Set({ "/user:kiosk", "/managed" }).err); }, {} },
        { "apply", [] { EXPECT_EQ(BUSY, Apply().err); }, {} },
        { "rotate", [] { EXPECT_EQ(BUSY, Rotate().err); }, {} },
        { "remove", [] { EXPECT_EQ(BUSY, RunCommand([] { return RunRemove(0, NULL); }).err); }, {} },
        { "run mode",
          [] {
              DialogScript script({});
              RunApp("");
          },
          { "Error setting registry values." } },
        { "remove mode", [] { RunApp("remove"); }, {} },
        { "the setup window's OK",
          [] {
              DialogScript script({ [](HWND hDlg) {
                                       SetDlgItemTextA(hDlg, IDC_USERNAME, "bob");
                                       SetDlgItemTextA(hDlg, IDC_PASSWORD, "Pa55-bob");
                                       SendMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
                                   },
                                    [](HWND hDlg) { EndDialog(hDlg, IDCANCEL); } });
              RunApp("setup");
          },
          { "Another Kestrove program is changing the settings, so nothing was stored: try again once it has ended.",
            "Error setting registry values.\nKey = Software\\Halvenmark\\Kestrove" } },
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        Fresh();
        PersonsKiosk();
        api->accounts[L"bob"].password = L"Pa55-bob";
        LockHolder holder;
        ASSERT_EQ(ERROR_SUCCESS, holder.result);
        api->lockWaitCap = 100;
        api->events.clear();
        const KeySnapshot before = registry.Snapshot("");
        road.run();
        EXPECT_TRUE(before == registry.Snapshot(""));
        EXPECT_EQ(std::vector<DWORD>{ 1013 }, EventIds(*api));
        EXPECT_EQ(road.boxes, boxes.Texts());
    }
}

// A holder that ended holding it leaves it to the next writer, which
// settles whatever change it left, as after any cut: here a set /managed
// cut off just after the secret took the new password.
TEST_F(WriterLock, LeftByAWriterThatEndedIsTakenOverAndItsChangeSettled)
{
    PersonsKiosk();
    api->log.clear();
    ASSERT_EQ(0, Set({ "/user:kiosk", "/managed" }).exitCode);
    const auto store = std::find(api->log.begin(), api->log.end(), "LsaStorePrivateData store");
    ASSERT_NE(api->log.end(), store);
    const size_t nDone = static_cast<size_t>(store - api->log.begin()) + 1;
    Fresh();
    PersonsKiosk();

    // The writer's thread ends once those calls are done, holding the lock.
    api->log.clear();
    RegistryApiRecorder* pApi = api.get();
    api->beforeCall = [=] {
        if (pApi->log.size() >= nDone)
            ExitThread(0);
    };
    HANDLE hWriter = CreateThread(
        NULL, 0,
        [](LPVOID p) -> DWORD {
            static_cast<RegistryApiRecorder*>(p)->hookThread = GetCurrentThreadId();
            char user[] = "/user:kiosk", managed[] = "/managed";
            char* argv[] = { user, managed };
            RunSet(2, argv);
            return 0;
        },
        api.get(), 0, NULL);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hWriter, 60000));
    CloseHandle(hWriter);
    api->beforeCall = nullptr;
    ASSERT_TRUE(registry.Get(SETTINGS_KEY, "PendingChange").exists);

    api->lockWaitCap = 1000;
    CommandRun apply = Apply();
    EXPECT_EQ(0, apply.exitCode) << apply.err;
    EXPECT_FALSE(registry.Get(SETTINGS_KEY, "PendingChange").exists);
    const std::string password = Unprotect(registry.Get(SETTINGS_KEY, "DefaultPassword").data);
    EXPECT_EQ(std::wstring(password.begin(), password.end()), api->heldSecret);
    EXPECT_EQ(std::wstring(password.begin(), password.end()), api->accounts[L"kiosk"].password);
}

// show and check never wait for a writer: they say that one is at work, and
// that what they read may be half of its change.
TEST_F(WriterLock, ReadersNeverWaitButSayAWriterIsAtWork)
{
    PersonsKiosk();
    LockHolder holder;
    ASSERT_EQ(ERROR_SUCCESS, holder.result);
    EXPECT_NE("", LineStarting(RunCommand(RunShow).out, "Settings.Change: being written right now by another "
                                                        "Kestrove program"));
    CommandRun check = Check();
    EXPECT_NE("", LineStarting(check.out, "warn settings: another Kestrove program is changing them right now"))
        << check.out;
    EXPECT_EQ(0, check.exitCode);
    EXPECT_TRUE(Contains(CheckJson().out, "\"id\":\"writer\""));
}
