// One writer at a time: every road that writes holds the writer lock from
// its read to the last write it makes from it. Two writers in this process,
// the second started before each call of the seam that the first makes:
// whichever of them gets the lock first, the machine ends able to log on,
// with the last person's choice kept; and with a removal, every store ends
// as one of the two, run one after the other in the order they took the
// lock, leaves it.

#include "ManagedSupport.h"

#include "../registry/WriterLock.h"
#include "../res/resource.h"

#include <sddl.h>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string StoredPassword(const RegistrySandbox& registry)
{
    RegValue stored = registry.Get(SETTINGS_KEY, "DefaultPassword");
    return stored.exists && !stored.data.empty() ? Unprotect(stored.data) : "";
}

// A machine that logs on: the settings name the account, so does the logon
// key, and the account, the logon secret and the settings hold one
// password; no change is pending.
void ExpectLogsOnAs(const RegistrySandbox& registry, RegistryApiRecorder& api, const std::string& user, bool managed)
{
    EXPECT_EQ(user, registry.Get(SETTINGS_KEY, "DefaultUserName").Text());
    EXPECT_EQ(user, registry.Get(LOGON_KEY, "DefaultUserName").Text());
    const FakeAccount* account = api.Account(std::wstring(user.begin(), user.end()));
    ASSERT_NE(nullptr, account) << user;
    const std::string password = StoredPassword(registry);
    EXPECT_EQ(password, Narrow(account->password));
    EXPECT_TRUE(api.secretHeld);
    EXPECT_EQ(password, Narrow(api.heldSecret));
    EXPECT_EQ(managed, registry.Get(SETTINGS_KEY, "ManagedAccount").exists);
    EXPECT_FALSE(registry.Get(SETTINGS_KEY, "PendingChange").exists);
}

int RunWith(int (*pfnRun)(int, char**), std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    return pfnRun(static_cast<int>(argv.size()), argv.data());
}

// Runs first on a thread of its own. Before that thread's call number n of
// the seam, second runs on this one until it has ended or waits for the
// lock, and first goes on. Returns when both have ended; false when first
// ended before its call n, and second ran after it. *pbFirstHeld: first
// held the lock when second started.
bool Interleave(RegistryApiRecorder& api, const std::function<void()>& first, const std::function<void()>& second,
                size_t n, bool* pbFirstHeld = nullptr)
{
    HANDLE hSecondDue = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE hFirstGoesOn = CreateEventW(NULL, TRUE, FALSE, NULL);
    size_t calls = 0;
    api.beforeCall = [&] {
        if (++calls != n)
            return;
        SetEvent(hSecondDue);
        WaitForSingleObject(hFirstGoesOn, 120000);
    };
    // The second waits for the lock in pauses that pass for real.
    const DWORD dwThis = GetCurrentThreadId();
    api.realSleeps = true;
    api.onSleep = [&] {
        if (GetCurrentThreadId() == dwThis)
            SetEvent(hFirstGoesOn);
    };
    struct Start
    {
        RegistryApiRecorder* pApi;
        const std::function<void()>* pFirst;
    } start = { &api, &first };
    HANDLE hThread = CreateThread(
        NULL, 0,
        [](LPVOID p) -> DWORD {
            Start* pStart = static_cast<Start*>(p);
            pStart->pApi->hookThread = GetCurrentThreadId();
            (*pStart->pFirst)();
            return 0;
        },
        &start, 0, NULL);
    HANDLE waits[] = { hSecondDue, hThread };
    const bool bReached = WaitForMultipleObjects(2, waits, FALSE, 120000) == WAIT_OBJECT_0;
    if (pbFirstHeld != nullptr)
        *pbFirstHeld = bReached && WriterAtWork();
    second();
    SetEvent(hFirstGoesOn);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, 120000)) << "the first writer did not end";
    CloseHandle(hThread);
    CloseHandle(hSecondDue);
    CloseHandle(hFirstGoesOn);
    api.beforeCall = nullptr;
    api.onSleep = nullptr;
    api.realSleeps = false;
    api.hookThread = 0;
    return bReached;
}

// The setup window given another account and its password, OK.
void SetUpInTheWindow(const char* user, const char* password)
{
    DialogScript script({ [=](HWND hDlg) {
        SetDlgItemTextA(hDlg, IDC_USERNAME, user);
        SetDlgItemTextA(hDlg, IDC_PASSWORD, password);
        SendMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
    } });
    RunApp("setup");
}

class Writers : public ManagedTest
{
public:
    void SetUp() override
    {
        ManagedTest::SetUp();
        Fresh();
    }

    // A person's account of the name, as a person would make it.
    void PersonsAccount(const wchar_t* user, const wchar_t* password)
    {
        api->accounts[user].password = password;
        api->accounts[user].groups = { L"Users" };
    }
    void ManagedKiosk()
    {
        CommandRun set = Set({ "/user:kiosk", "/managed" });
        ASSERT_EQ(0, set.exitCode) << set.err;
    }
};

struct Pair
{
    const char* name;
    std::function<void(Writers&)> state;
    std::function<int()> first;                 // on a thread of its own, its exit code
    std::function<void(Writers&)> second;       // the person, on the test's thread
    const char* user;                           // who the machine logs on as, when both are done
    bool managed;
};

void PrintTo(const Pair& pair, std::ostream* os)
{
    *os << pair.name;
}

int RotateOnItsThread() { return RunWith(RunRotate, {}); }
int ApplyOnItsThread() { return RunApply(); }
int SetManagedOnItsThread() { return RunWith(RunSet, { "/user:kiosk", "/managed" }); }

void SetAndApplyBob()
{
    Set({ "/user:bob" }, "Pa55-bob\n");
    Apply();
}

const Pair PAIRS[] = {
    { "RotateAndRotate", [](Writers& t) { t.ManagedKiosk(); }, RotateOnItsThread,
      [](Writers&) { Rotate(); }, "kiosk", true },
    { "RotateAndAPersonsSetThenApply",
      [](Writers& t) {
          t.ManagedKiosk();
          t.PersonsAccount(L"bob", L"Pa55-bob");
      },
      RotateOnItsThread, [](Writers&) { SetAndApplyBob(); }, "bob", false },
    { "RotateAndTheSetupWindowsOKThenTheStart",
      [](Writers& t) {
          t.ManagedKiosk();
          t.PersonsAccount(L"carol", L"Pa55-carol");
      },
      RotateOnItsThread,
      [](Writers&) {
          SetUpInTheWindow("carol", "Pa55-carol");
          DialogScript script({});
          RunApp("");
      },
      "carol", false },
    { "RotateAndRunMode", [](Writers& t) { t.ManagedKiosk(); }, RotateOnItsThread,
      [](Writers&) {
          DialogScript script({});
          RunApp("");
      },
      "kiosk", true },
    { "SetManagedAndApply",
      [](Writers& t) {
          t.PersonsAccount(L"olduser", L"Pa55-old 1");
          ASSERT_EQ(0, Set({ "/user:olduser" }, "Pa55-old 1\n").exitCode);
          ASSERT_EQ(0, Apply().exitCode);
      },
      SetManagedOnItsThread, [](Writers&) { Apply(); }, "kiosk", true },
    { "ApplyAndRotate", [](Writers& t) { t.ManagedKiosk(); }, ApplyOnItsThread, [](Writers&) { Rotate(); },
      "kiosk", true },
    { "ApplyAndAPersonsSetThenApply",
      [](Writers& t) {
          t.ManagedKiosk();
          t.PersonsAccount(L"bob", L"Pa55-bob");
      },
      ApplyOnItsThread, [](Writers&) { SetAndApplyBob(); }, "bob", false },
};

class WriterPairs : public Writers, public ::testing::WithParamInterface<Pair>
{
};

}  // namespace

// The second writer started before every call the first makes, from the
// first (before the lock) to after the last.
TEST_P(WriterPairs, EndWithAMachineThatLogsOnAndTheLastPersonsChoiceKept)
{
    const Pair& pair = GetParam();
    for (size_t n = 1;; n++) {
        SCOPED_TRACE("the second started before call " + std::to_string(n) + " of the first");
        Fresh();
        pair.state(*this);
        if (HasFatalFailure())
            return;
        int nFirst = -1;
        const bool bReached = Interleave(
            *api, [&] { nFirst = pair.first(); }, [&] { pair.second(*this); }, n);
        EXPECT_TRUE(nFirst == 0 || nFirst == 1) << "the first writer ended with " << nFirst;
        ExpectLogsOnAs(registry, *api, pair.user, pair.managed);
        if (!bReached || HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterPairs, ::testing::ValuesIn(PAIRS),
                         [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

namespace {

// A removal, and another writer that goes from the settings: a person's
// set (of alice, who logs on with no password), an apply or run mode.
enum OtherRoad { OTHER_SET, OTHER_APPLY, OTHER_RUN_MODE };

struct RemovalPair
{
    const char* name;
    bool removeMode;        // kestrove remove, else kestrovecfg remove
    OtherRoad other;
    bool removalFirst;      // the removal on the thread of its own, started first
};

void PrintTo(const RemovalPair& pair, std::ostream* os)
{
    *os << pair.name;
}

const RemovalPair REMOVAL_PAIRS[] = {
    { "RemoveModeAndSet", true, OTHER_SET, true },
    { "RemoveModeAndApply", true, OTHER_APPLY, true },
    { "RemoveModeAndRunMode", true, OTHER_RUN_MODE, true },
    { "RemoveAndSet", false, OTHER_SET, true },
    { "RemoveAndApply", false, OTHER_APPLY, true },
    { "RemoveAndRunMode", false, OTHER_RUN_MODE, true },
    { "SetAndRemoveMode", true, OTHER_SET, false },
    { "SetAndRemove", false, OTHER_SET, false },
    { "ApplyAndRemoveMode", true, OTHER_APPLY, false },
    { "ApplyAndRemove", false, OTHER_APPLY, false },
};

class RemovalPairs : public Writers, public ::testing::WithParamInterface<RemovalPair>
{
protected:
    // What the other road ended with: its exit code, or run mode's boxes.
    int RunOther(OtherRoad other)
    {
        switch (other) {
        case OTHER_SET:
            return RunWith(RunSet, { "/user:alice", "/nopassword" });
        case OTHER_APPLY:
            return RunApply();
        case OTHER_RUN_MODE:
        default: {
            boxes.boxes.clear();
            DialogScript script({});
            RunApp("");
            return static_cast<int>(boxes.boxes.size());
        }
        }
    }
    int RunRemoval(bool removeMode)
    {
        if (!removeMode)
            return RunWith(RunRemove, {});
        RunApp("remove");
        return 0;
    }
};

}  // namespace

// The removal and the other road, each started before every call of the
// one started first: the settings key, the logon key and the secret end
// as the two leave them run one after the other, in the order in which
// they held the lock, and each said what that order makes true.
TEST_P(RemovalPairs, EndAsTheTwoOneAfterTheOtherLeaveIt)
{
    const RemovalPair& pair = GetParam();
    for (size_t n = 1;; n++) {
        SCOPED_TRACE("the second started before call " + std::to_string(n) + " of the first");
        Fresh();
        PersonsAccount(L"bob", L"Pa55-bob");
        ASSERT_EQ(0, Set({ "/user:bob" }, "Pa55-bob\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
        int nRemoval = -1, nOther = -1;
        bool bFirstHeld = false;
        std::function<void()> removal = [&] { nRemoval = RunRemoval(pair.removeMode); };
        std::function<void()> other = [&] { nOther = RunOther(pair.other); };
        const bool bReached = pair.removalFirst ? Interleave(*api, removal, other, n, &bFirstHeld)
                                                : Interleave(*api, other, removal, n, &bFirstHeld);
        // The first went first unless the second started before it held the lock.
        const bool bFirstFirst = !bReached || bFirstHeld;
        const bool bRemovedFirst = pair.removalFirst == bFirstFirst;
        EXPECT_EQ(0, nRemoval);
        switch (pair.other) {
        case OTHER_SET:
            EXPECT_EQ(0, nOther);
            break;
        case OTHER_APPLY:
            EXPECT_EQ(bRemovedFirst ? 2 : 0, nOther) << "apply";
            break;
        case OTHER_RUN_MODE:
            EXPECT_EQ(bRemovedFirst ? 1 : 0, nOther) << "run mode's boxes";
            break;
        }
        // The removal always ran: automatic logon is off, the secret empty.
        EXPECT_FALSE(registry.Get(LOGON_KEY, "AutoAdminLogon").exists);
        EXPECT_FALSE(api->secretHeld);
        EXPECT_EQ("bob", registry.Get(LOGON_KEY, "DefaultUserName").Text());
        if (pair.other == OTHER_SET && bRemovedFirst) {
            EXPECT_EQ("alice", registry.Get(SETTINGS_KEY, "DefaultUserName").Text());
            EXPECT_TRUE(registry.Get(SETTINGS_KEY, "DialogDelay").exists);
            EXPECT_FALSE(registry.Get(SETTINGS_KEY, "PendingEntry").exists);
        } else {
            EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
        }
        if (!bReached || HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, RemovalPairs, ::testing::ValuesIn(REMOVAL_PAIRS),
                         [](const ::testing::TestParamInfo<RemovalPair>& info) { return std::string(info.param.name); });

// A person who stores and applies other settings while a rotation waits for
// the start to pass is never reverted: the rotation reads after its wait.
TEST_F(Writers, APersonsChangeDuringARotationsWaitWins)
{
    ManagedKiosk();
    PersonsAccount(L"bob", L"Pa55-bob");
    api->uptime = 3 * 60 * 1000;
    api->onSleep = SetAndApplyBob;
    CommandRun rotate = Rotate();
    EXPECT_EQ(1, rotate.exitCode) << rotate.err;
    EXPECT_NE(std::string::npos, rotate.err.find("the account is not managed by Kestrove")) << rotate.err;
    ExpectLogsOnAs(registry, *api, "bob", false);
}

// Kestrove taken off a machine whose logon Windows' own kiosk writes, while
// the start-up task's apply runs: in either order the settings are gone, and
// the logon key and the secret hold one account's logon, the kiosk's (the
// apply came second and found nothing) or Kestrove's last (it came first).
TEST_F(Writers, KeepLogonAndTheStartUpsApplyLeaveOneLogon)
{
    for (size_t n = 1;; n++) {
        SCOPED_TRACE("the apply started before call " + std::to_string(n) + " of remove /keeplogon");
        Fresh();
        PersonsAccount(L"alice", L"Pa55 word");
        ASSERT_EQ(0, Set({ "/user:alice" }, "Pa55 word\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
        registry.SetDword(LOGON_KEY, "AutoAdminLogon", 1);
        registry.SetString(LOGON_KEY, "DefaultUserName", "kioskUser0");
        api->heldSecret = L"the kiosk's own";
        int nFirst = -1;
        const bool bReached = Interleave(
            *api, [&] { nFirst = RunWith(RunRemove, { "/keeplogon" }); }, [] { Apply(); }, n);
        EXPECT_EQ(0, nFirst);
        EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
        const std::string user = registry.Get(LOGON_KEY, "DefaultUserName").Text();
        EXPECT_EQ(user == "kioskUser0" ? L"the kiosk's own" : L"Pa55 word", api->heldSecret) << user;
        EXPECT_TRUE(user == "kioskUser0" || user == "alice") << user;
        EXPECT_TRUE(api->secretHeld);
        if (!bReached || HasFailure())
            break;
    }
}

// Every rotation sets the time of its own change.
TEST_F(Writers, ARotationSetsTheTimeOfItsPassword)
{
    ManagedKiosk();
    const ULONGLONG nLongAgo = 130000000000000000ULL;    // 2012
    registry.SetBytes(SETTINGS_KEY, "PasswordLastSet", REG_QWORD,
                      std::string(reinterpret_cast<const char*>(&nLongAgo), sizeof(nLongAgo)));
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const ULONGLONG nNow = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    ASSERT_EQ(0, Rotate().exitCode);
    const std::string when = registry.Get(SETTINGS_KEY, "PasswordLastSet").data;
    ULONGLONG nSet = 0;
    ASSERT_EQ(sizeof(nSet), when.size());
    memcpy(&nSet, when.data(), sizeof(nSet));
    EXPECT_GE(nSet, nNow);
}
