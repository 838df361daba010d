// A person's entry is whole even when it is cut off: kestrovecfg set and
// the setup window's OK, each ended as if the process died after each of
// their calls, from a machine that logs on as another person, and as a
// managed kiosk. Each leaves the settings as they were, or whole, or marked
// as cut off; then run mode, apply, rotate and set /managed apply and
// change nothing, show and check name it, and the next person's store
// replaces it. And run mode's two holdings of the lock around its delay.

#include "ManagedSupport.h"

#include "../res/resource.h"

namespace {

class PersonsEntry : public ManagedTest
{
public:
    void SetUp() override
    {
        ManagedTest::SetUp();
        theApp.InitApplication("kestrove_tests.exe");
        Fresh();
    }
    void Person(const wchar_t* user, const wchar_t* password)
    {
        api->accounts[user].password = password;
        api->accounts[user].groups = { L"Users" };
    }
    // Bob's settings, applied; carol may log on too.
    void BobsMachine()
    {
        Person(L"bob", L"Pa55-bob");
        Person(L"carol", L"Pa55-carol");
        ASSERT_EQ(0, Set({ "/user:bob", "/domain:OLD", "/delay:0" }, "Pa55-bob\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
    }
    void KiosksMachine()
    {
        Person(L"carol", L"Pa55-carol");
        ASSERT_EQ(0, Set({ "/user:kiosk", "/managed" }).exitCode);
    }
};

// The person's store: carol, typed or piped.
const struct
{
    const char* name;
    std::function<void()> store;
} STORES[] = {
    { "kestrovecfg set", [] { Set({ "/user:carol", "/domain:NEW" }, "Pa55-carol\n"); } },
    { "the setup window's OK",
      [] {
          DialogScript script({ [](HWND hDlg) {
                                   SetDlgItemTextA(hDlg, IDC_USERNAME, "carol");
                                   SetDlgItemTextA(hDlg, IDC_PASSWORD, "Pa55-carol");
                                   SetDlgItemTextA(hDlg, IDC_DOMAIN, "NEW");
                                   SendMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
                               },
                                [](HWND hDlg) { EndDialog(hDlg, IDCANCEL); } });
          RunApp("setup");
      } },
};

const char ENTRY_CUT_OFF[] = "The settings were cut off while being stored: store them again, run setup.";

}  // namespace

class CutOffEntries : public PersonsEntry, public ::testing::WithParamInterface<std::tuple<size_t, bool>>
{
};

TEST_P(CutOffEntries, AreNeverAppliedAndTheNextStoreReplacesThem)
{
    const auto& store = STORES[std::get<0>(GetParam())];
    const auto machine = std::get<1>(GetParam()) ? &PersonsEntry::KiosksMachine : &PersonsEntry::BobsMachine;
    {
        {
            SCOPED_TRACE(store.name);
            Fresh();
            (this->*machine)();
            if (HasFatalFailure())
                return;
            api->log.clear();
            store.store();
            const size_t nCalls = api->log.size();
            ASSERT_GT(nCalls, 10u);
            bool bSawCutOff = false;
            for (size_t n = 0; n < nCalls; n++) {
                SCOPED_TRACE("ended after call " + std::to_string(n));
                Fresh();
                (this->*machine)();
                const KeySnapshot settingsBefore = registry.Snapshot(SETTINGS_KEY);
                const KeySnapshot logonBefore = registry.Snapshot(LOGON_KEY);
                api->log.clear();
                api->stopAfter = n;
                store.store();
                api->stopAfter = 0;
                boxes.boxes.clear();
                const bool bMarked = registry.Get(SETTINGS_KEY, "PendingEntry").exists;
                if (!bMarked) {
                    // As it was, or carol's whole.
                    const bool bWhole = registry.Get(SETTINGS_KEY, "DefaultUserName").Text() == "carol"
                        && registry.Get(SETTINGS_KEY, "DefaultDomain").Text() == "NEW"
                        && !registry.Get(SETTINGS_KEY, "ManagedAccount").exists;
                    EXPECT_TRUE(bWhole || registry.Snapshot(SETTINGS_KEY) == settingsBefore);
                    continue;
                }
                bSawCutOff = true;
                // Never applied, by any road that goes from the settings.
                api->events.clear();
                {
                    DialogScript script({});
                    RunApp("");
                }
                EXPECT_EQ(std::vector<std::string>{ ENTRY_CUT_OFF }, boxes.Texts());
                CommandRun apply = Apply();
                EXPECT_EQ(2, apply.exitCode);
                EXPECT_EQ(std::string("kestrovecfg: ") + ENTRY_CUT_OFF + "\r\n", apply.err);
                EXPECT_EQ(2, Rotate().exitCode);
                EXPECT_EQ(2, Set({ "/user:kiosk", "/managed" }).exitCode);
                EXPECT_EQ((std::vector<DWORD>{ 1016, 1016, 1016, 1016 }), EventIds(*api));
                EXPECT_TRUE(registry.Snapshot(LOGON_KEY) == logonBefore);
                EXPECT_TRUE(registry.Get(SETTINGS_KEY, "PendingEntry").exists);
                // Named by show and check.
                CommandRun show = RunCommand(RunShow);
                EXPECT_EQ("Settings.Change: cut off while being stored: never applied until stored again",
                          LineStarting(show.out, "Settings.Change:"));
                CommandRun check = Check();
                EXPECT_EQ(5, check.exitCode);
                EXPECT_NE("", LineStarting(check.out, "fail settings: were cut off while being stored (PendingEntry)"))
                    << check.out;
                // The advice taken: the next store replaces it, whole, and it applies.
                ASSERT_EQ(0, Set({ "/user:carol" }, "Pa55-carol\n").exitCode);
                EXPECT_FALSE(registry.Get(SETTINGS_KEY, "PendingEntry").exists);
                EXPECT_FALSE(registry.Get(SETTINGS_KEY, "ManagedAccount").exists);
                EXPECT_EQ("", LineStarting(Check().out, "fail settings:"));
                EXPECT_EQ(0, Apply().exitCode);
                EXPECT_EQ("carol", registry.Get(LOGON_KEY, "DefaultUserName").Text());
            }
            EXPECT_TRUE(bSawCutOff);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PersonsEntry, CutOffEntries, ::testing::Combine(::testing::Values(size_t(0), size_t(1)), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                             return std::string(std::get<0>(info.param) == 0 ? "Set" : "SetupWindowsOK")
                                 + (std::get<1>(info.param) ? "OverAManagedKiosk" : "OverAPersonsEntry");
                         });

// With a delay, run mode holds the lock only while it reads and while it
// applies: a person's store during the delay goes through at once, and
// run mode applies what it reads again after the delay; settings removed
// meanwhile are said as missing settings are, and nothing is applied.
TEST_F(PersonsEntry, RunModeAppliesWhatItReadsAfterItsDelay)
{
    const struct
    {
        const char* label;
        std::function<void(PersonsEntry&)> meanwhile;
        std::vector<std::string> boxes;
        std::string user;       // in the logon key afterwards
    } cases[] = {
        { "carol stored meanwhile",
          [](PersonsEntry&) { EXPECT_EQ(0, Set({ "/user:carol", "/delay:0" }, "Pa55-carol\n").exitCode); }, {},
          "carol" },
        { "the settings removed meanwhile", [](PersonsEntry&) { EXPECT_EQ(0, RunRemove(0, NULL)); },
          { "Error opening registry to read values, run setup." }, "bob" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        BobsMachine();
        ASSERT_EQ(0, Set({ "/user:bob", "/domain:OLD", "/delay:300" }, "Pa55-bob\n").exitCode);
        registry.SetString(LOGON_KEY, "DefaultUserName", "bob");
        boxes.boxes.clear();
        {
            DialogScript script({ [&](HWND) { c.meanwhile(*this); } });
            RunApp("");
        }
        EXPECT_EQ(c.boxes, boxes.Texts());
        EXPECT_EQ(c.user, registry.Get(LOGON_KEY, "DefaultUserName").Text());
    }
}
