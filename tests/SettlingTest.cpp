// Settling a change that was cut off never takes away what works: it
// decides only from what it could read and says where it cannot; a note it
// cannot read goes only where Windows takes the stored password, else it
// names a way out that needs no password; a person's entry ends it all;
// and what the events say is what happened.

#include "ManagedSupport.h"

#include "../res/resource.h"

#include <algorithm>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class Settling : public ManagedTest
{
protected:
    void SetUp() override
    {
        ManagedTest::SetUp();
        Fresh();
    }
    void ManagedKiosk()
    {
        CommandRun set = Set({ "/user:kiosk", "/managed" });
        ASSERT_EQ(0, set.exitCode) << set.err;
    }
    std::string Stored() const
    {
        RegValue stored = registry.Get(SETTINGS_KEY, "DefaultPassword");
        return stored.exists && stored.type == REG_BINARY && !stored.data.empty() ? Unprotect(stored.data) : "";
    }
    // The account the settings name, the secret and the settings hold one
    // password, and nothing is pending.
    void ExpectInStep(const std::wstring& user = L"kiosk")
    {
        EXPECT_FALSE(registry.Get(SETTINGS_KEY, "PendingChange").exists);
        EXPECT_FALSE(registry.Get(SETTINGS_KEY, "PendingPassword").exists);
        ASSERT_NE(nullptr, api->Account(user));
        EXPECT_EQ(Stored(), Narrow(api->Account(user)->password));
        EXPECT_EQ(Stored(), Narrow(api->heldSecret));
    }
    // The calls of a command that runs whole, up to and with the first one
    // so logged.
    size_t CallsUpTo(const std::function<void()>& command, const std::string& call)
    {
        api->log.clear();
        command();
        const auto it = std::find(api->log.begin(), api->log.end(), call);
        EXPECT_NE(api->log.end(), it) << call;
        return static_cast<size_t>(it - api->log.begin()) + 1;
    }
};

const std::string WAY_OUT = "run \"kestrovecfg set /user:NAME /managed\"";

}  // namespace

// Whatever form the damage takes, a note that cannot be read is dropped
// where Windows takes the stored password (1015), and the apply goes on;
// else every run refuses, naming set /managed, which starts afresh.
TEST_F(Settling, ANoteThatCannotBeReadHasAWayOutThatNeedsNoPassword)
{
    const struct
    {
        const char* form;
        DWORD type;
        std::string data;
    } notes[] = {
        { "text", REG_SZ, std::string("Kestrove change 1", 18) },
        { "bytes never protected", REG_BINARY, "Kestrove change 1 but not protected" },
        { "empty", REG_BINARY, "" },
        { "protected, but no record", REG_BINARY, Protect("not a record at all") },
    };
    for (const auto& note : notes) {
        for (bool bTaken : { true, false }) {
            SCOPED_TRACE(std::string(note.form) + (bTaken ? ", the stored password taken" : ", it is refused"));
            Fresh();
            ManagedKiosk();
            registry.SetBytes(SETTINGS_KEY, "PendingChange", note.type, note.data);
            if (!bTaken)
                api->accounts[L"kiosk"].password = L"the one a reset gave it";
            api->events.clear();
            CommandRun apply = Apply();
            if (bTaken) {
                EXPECT_EQ(0, apply.exitCode) << apply.err;
                EXPECT_EQ("The note of a change of a managed password that was cut off could not be read and was "
                          "dropped: Windows takes the password the settings hold for kiosk.\r\nKestrove finished "
                          "updating registry.\r\n",
                          apply.out);
                EXPECT_EQ((std::vector<DWORD>{ 1015, 1000 }), EventIds(*api));
                ExpectInStep();
                continue;
            }
            EXPECT_EQ(4, apply.exitCode);
            EXPECT_TRUE(Contains(apply.err, WAY_OUT)) << apply.err;
            EXPECT_FALSE(Contains(apply.err, "half done")) << apply.err;
            EXPECT_EQ(4, Rotate().exitCode);
            EXPECT_NE("", LineStarting(Check().out, "warn managed: a change of its password was cut off, and its note "
                                                    "cannot be read"));
            EXPECT_TRUE(Contains(Check().out, "\"kestrovecfg set /user:kiosk /managed\""));
            EXPECT_NE("", LineStarting(RunCommand(RunShow).out, "Settings.Change: a change of the managed password "
                                                                "was cut off, and its note cannot be read"));
            CommandRun afresh = Set({ "/user:kiosk", "/managed" });
            EXPECT_EQ(0, afresh.exitCode) << afresh.err;
            ExpectInStep();
            EXPECT_EQ(0, Apply().exitCode);
        }
    }
}

// An earlier version's PendingPassword kept what the secret held before as
// DefaultPassword. Where that cannot be read, the change is finished when
// the account has the new password, and otherwise nothing is put back: no
// secret is cleared for a password that could not be read.
TEST_F(Settling, AnEarlierVersionsNoteIsNeverPutBackFromAPasswordThatCannotBeRead)
{
    for (bool bAccountHasTheNewOne : { true, false }) {
        SCOPED_TRACE(bAccountHasTheNewOne ? "the account has the new password" : "it has the one before");
        Fresh();
        ManagedKiosk();
        const std::wstring working = api->heldSecret;
        registry.SetBytes(SETTINGS_KEY, "PendingPassword", REG_BINARY, Protect("Pending-Pa55 #2"));
        registry.SetDword(SETTINGS_KEY, "DefaultPassword", 7);
        if (bAccountHasTheNewOne)
            api->accounts[L"kiosk"].password = L"Pending-Pa55 #2";
        api->events.clear();
        CommandRun apply = Apply();
        if (bAccountHasTheNewOne) {
            EXPECT_EQ(0, apply.exitCode) << apply.err;
            ExpectInStep();
            EXPECT_EQ("Pending-Pa55 #2", Stored());
            continue;
        }
        EXPECT_EQ(4, apply.exitCode);
        EXPECT_TRUE(Contains(apply.err, "cannot be read here, so the change that was cut off cannot be put back"))
            << apply.err;
        EXPECT_TRUE(Contains(apply.err, WAY_OUT)) << apply.err;
        EXPECT_TRUE(api->secretHeld);
        EXPECT_EQ(working, api->heldSecret);
        EXPECT_EQ(std::vector<DWORD>{ 1009 }, EventIds(*api));
        EXPECT_TRUE(registry.Get(SETTINGS_KEY, "PendingPassword").exists);
        CommandRun afresh = Set({ "/user:kiosk", "/managed" });
        EXPECT_EQ(0, afresh.exitCode) << afresh.err;
        ExpectInStep();
    }
}

// A change that was making its account, cut off before it did: put back,
// with nothing of an account to keep, and said so (1012).
TEST_F(Settling, APutBackOfAnAccountThatIsNotThereSaysSo)
{
    const size_t nCalls = CallsUpTo([] { Set({ "/user:kiosk", "/managed" }); }, "RegSetValueExA PendingChange");
    Fresh();
    api->stopAfter = nCalls;
    Set({ "/user:kiosk", "/managed" });
    api->stopAfter = 0;
    ASSERT_TRUE(registry.Get(SETTINGS_KEY, "PendingChange").exists);
    ASSERT_EQ(nullptr, api->Account(L"kiosk"));
    api->events.clear();
    CommandRun apply = Apply();
    EXPECT_EQ("A change of the password of kiosk that was cut off was put back: there is no such account, and the "
              "settings and the logon secret are as they were before it.\r\n",
              apply.out);
    EXPECT_EQ((std::vector<DWORD>{ 1012, 1006 }), EventIds(*api));
    EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
}

// From a person's settings, a set /managed cut off after the secret took
// the new password; then a person enters another account in the setup
// window: that is what the next start applies, and the change is gone.
TEST_F(Settling, APersonsEntryInTheSetupWindowEndsAChangePendingFromAPersonsSettings)
{
    theApp.InitApplication("kestrove_tests.exe");
    auto state = [this] {
        api->accounts[L"olduser"].password = L"Pa55-old 1";
        api->accounts[L"olduser"].groups = { L"Users" };
        api->accounts[L"carol"].password = L"Pa55-carol";
        ASSERT_EQ(0, Set({ "/user:olduser" }, "Pa55-old 1\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
    };
    state();
    const size_t nCalls = CallsUpTo([] { Set({ "/user:kiosk", "/managed" }); }, "LsaStorePrivateData store");
    Fresh();
    state();
    api->log.clear();
    api->stopAfter = nCalls;
    Set({ "/user:kiosk", "/managed" });
    api->stopAfter = 0;
    ASSERT_TRUE(registry.Get(SETTINGS_KEY, "PendingChange").exists);

    DialogScript script({ [](HWND hDlg) {
        SetDlgItemTextA(hDlg, IDC_USERNAME, "carol");
        SetDlgItemTextA(hDlg, IDC_PASSWORD, "Pa55-carol");
        SendMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
    } });
    RunApp("setup");
    EXPECT_EQ(std::vector<std::string>{ "Kestrove has been successfully setup." }, boxes.Texts());
    EXPECT_FALSE(registry.Get(SETTINGS_KEY, "PendingChange").exists);
    api->events.clear();
    CommandRun apply = Apply();
    EXPECT_EQ(0, apply.exitCode) << apply.err;
    EXPECT_EQ(std::vector<DWORD>{ 1000 }, EventIds(*api));
    EXPECT_EQ("carol", registry.Get(LOGON_KEY, "DefaultUserName").Text());
    ExpectInStep(L"carol");
}

// Windows' refusals of a new password have the console's plain words in
// the event too: its policy, and Windows LAPS.
TEST_F(Settling, APolicyRefusalHasTheSamePlainWordsInItsEvent)
{
    const struct
    {
        LONG error;
        const wchar_t* words;
    } refusals[] = {
        { NERR_PasswordTooShort,
          L"this computer's password policy refuses the new password (its length, complexity or history)" },
        { 8654, L"Windows LAPS controls this account's password, and Kestrove does not take it from LAPS: take the "
                L"account out of the LAPS policy, or let Kestrove manage another account" },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.error);
        Fresh();
        ManagedKiosk();
        api->faults.push_back({ "NetUserSetInfo", "", refusal.error });
        api->events.clear();
        CommandRun rotate = Rotate();
        EXPECT_EQ(4, rotate.exitCode);
        EXPECT_TRUE(Contains(rotate.err, Narrow(refusal.words))) << rotate.err;
        ASSERT_EQ(std::vector<DWORD>{ 1009 }, EventIds(*api));
        ASSERT_LE(3u, api->events[0].strings.size());
        EXPECT_EQ(refusal.words, api->events[0].strings[2]);
    }
}

// A settings key that cannot be read is a failure of its own, in the event
// too (1014), never "not set up" (1006), which a missing key still is.
TEST_F(Settling, AKeyThatCannotBeReadIsNeverNotSetUp)
{
    theApp.InitApplication("kestrove_tests.exe");
    for (bool bRunMode : { false, true }) {
        SCOPED_TRACE(bRunMode ? "run mode" : "apply");
        for (bool bMissing : { false, true }) {
            Fresh();
            if (!bMissing) {
                registry.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
                registry.SetSecurity(SETTINGS_KEY, "D:P(A;;WD;;;WD)");
            }
            api->events.clear();
            if (bRunMode) {
                DialogScript script({});
                RunApp("");
                EXPECT_EQ(std::vector<std::string>{ "Error opening registry to read values, run setup." },
                          boxes.Texts());
            } else {
                CommandRun apply = Apply();
                EXPECT_EQ(bMissing ? 2 : 3, apply.exitCode);
                if (!bMissing)
                    EXPECT_EQ("kestrovecfg: cannot open the settings key: " + SystemText(ERROR_ACCESS_DENIED) + "\r\n",
                              apply.err);
            }
            EXPECT_EQ(std::vector<DWORD>{ bMissing ? 1006u : 1014u }, EventIds(*api));
        }
    }
}
