// The built kestrove.exe started as a real process.

#include "ProcessSupport.h"

#include <set>

TEST_F(ProcessTest, RunModeAppliesTheStoredSettingsAndExitsZero)
{
    static const struct
    {
        const char* label;
        const char* commandLine;
        Values settings;
        Values logonBefore;
        Values expected;
    } cases[] = {
        { "plain-text password of an earlier setup, no delay value", "kestrove.exe",
          { { "DefaultUserName", Sz("alice") }, { "DefaultPassword", Sz("secret") }, { "DefaultDomain", Sz("CORP") },
            { "AutoAdminLogon", Sz("1") }, { "ForceKestrove", Sz("1") } },
          {},
          AppliedValues("alice", "CORP", "1") },
        { "empty password and domain, delay 0, switched off", "kestrove.exe",
          { { "DefaultUserName", Sz("bob") }, { "DefaultPassword", Binary("") }, { "DefaultDomain", Sz("") },
            { "AutoAdminLogon", Sz("0") }, { "ForceKestrove", Sz("0") }, { "DialogDelay", Dword(0) } },
          {},
          AppliedValues("bob", "", "0") },
        { "an old plain-text password and old values in the logon key", "\"kestrove.exe\"",
          { { "DefaultUserName", Sz("carol") }, { "DefaultPassword", Sz("new") }, { "DefaultDomain", Sz("HOME") },
            { "AutoAdminLogon", Sz("1") }, { "ForceKestrove", Sz("1") }, { "DialogDelay", Dword(0) } },
          { { "DefaultUserName", Sz("old") }, { "DefaultPassword", Sz("old secret") }, { "DefaultDomain", Sz("OLD") },
            { "AutoAdminLogon", Sz("0") }, { "DontDisplayLastUserName", Sz("1") } },
          // The secret was not stored, so the password that worked stays.
          With(AppliedValues("carol", "HOME", "1"), "DefaultPassword", Sz("old secret")) },
        { "no password and no flags stored", "kestrove.exe",
          { { "DefaultUserName", Sz("dave") } },
          { { "DefaultPassword", Sz("left behind") } },
          With(AppliedValues("dave", "", ""), "DefaultPassword", Sz("left behind")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CleanRegistry();
        WriteValues(SETTINGS_KEY, c.settings);
        WriteValues(LOGON_KEY, c.logonBefore);

        ChildRun run = RunKestrove(c.commandLine);

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        ExpectSecretNotStoredBox(run);
        // The password goes to the system's private store, never into the key.
        EXPECT_EQ(c.expected, ProgramLogonValues());
        EXPECT_EQ(c.settings, ReadValues(SETTINGS_KEY));
    }
}

TEST_F(ProcessTest, ReadFailureShowsItsBoxExitsZeroAndLeavesTheLogonKeyAlone)
{
    static const struct
    {
        const char* label;
        bool settingsKey;
        Values settings;
        const char* message;
    } cases[] = {
        { "no settings key", false, {}, "Error opening registry to read values, run setup." },
        { "no user name", true, { { "DefaultDomain", Sz("CORP") } },
          "Error getting DefaultUserName registry values, run setup." },
        { "user name of 500 characters", true, { { "DefaultUserName", Sz(std::string(500, 'u')) } },
          "Error getting DefaultUserName registry values, run setup." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CleanRegistry();
        WriteValue(LOGON_KEY, "DefaultUserName", Sz("earlier"));
        WriteValue(LOGON_KEY, "AutoAdminLogon", Sz("0"));
        if (c.settingsKey)
            WriteValues(SETTINGS_KEY, c.settings);
        Values logonBefore = ReadValues(LOGON_KEY);

        ChildRun run = RunKestrove("kestrove.exe");

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        ASSERT_EQ(1u, run.boxes.size());
        EXPECT_EQ(c.message, run.boxes[0].text);
        EXPECT_EQ("kestrove", run.boxes[0].caption);
        EXPECT_EQ("Kestrove", run.boxes[0].ownerCaption) << "owned by the run window";
        EXPECT_EQ(logonBefore, ReadValues(LOGON_KEY));
        EXPECT_EQ(c.settingsKey, KeyExists(SETTINGS_KEY));
    }
}

TEST_F(ProcessTest, ShortDelayStepsThroughItsTextsAppliesAndExitsZero)
{
    WriteValues(SETTINGS_KEY, { { "DefaultUserName", Sz("erin") }, { "DefaultPassword", Sz("pw") },
                                { "DefaultDomain", Sz("LAB") }, { "AutoAdminLogon", Sz("1") },
                                { "ForceKestrove", Sz("1") }, { "DialogDelay", Dword(100) } });
    WriteValue(LOGON_KEY, "DefaultPassword", Sz("stale"));

    ChildRun run = RunKestrove("kestrove.exe");

    EXPECT_TRUE(run.ended);
    EXPECT_EQ(0u, run.exitCode);
    ExpectSecretNotStoredBox(run);
    EXPECT_EQ(With(AppliedValues("erin", "LAB", "1"), "DefaultPassword", Sz("stale")), ProgramLogonValues());
    // Polling may miss a step, but what it saw must come in this order.
    static const char* const steps[] = {
        "Getting registry values...", "Setting registry values...", "Kestrove finished updating registry.",
    };
    size_t next = 0;
    for (const std::string& text : run.statusTexts) {
        while (next < ARRAYSIZE(steps) && text != steps[next])
            next++;
        EXPECT_LT(next, ARRAYSIZE(steps)) << "\"" << text << "\" out of order or unknown";
    }
}

TEST_F(ProcessTest, CommandLineSelectsRemoveOnlyForTheOneWord)
{
    static const struct
    {
        const char* commandLine;
        bool remove;
    } cases[] = {
        { "kestrove.exe remove", true },
        { "kestrove.exe Remove", true },
        { "\"kestrove.exe\"   REMOVE", true },
        { "kestrove.exe remove ", false },
        { "kestrove.exe -remove", false },
        { "kestrove.exe /remove", false },
        { "kestrove.exe \"remove\"", false },
        { "kestrove.exe remove now", false },
        { "kestrove.exe -setup", false },
        { "kestrove.exe setup ", false },
    };
    const Values settings = { { "DefaultUserName", Sz("frank") }, { "DefaultPassword", Sz("pw") },
                              { "DefaultDomain", Sz("CORP") }, { "AutoAdminLogon", Sz("1") },
                              { "ForceKestrove", Sz("1") }, { "DialogDelay", Dword(0) } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        CleanRegistry();
        WriteValues(SETTINGS_KEY, settings);
        WriteValues(LOGON_KEY, AppliedValues("earlier", "OLD", "1"));
        WriteValue(LOGON_KEY, "DefaultPassword", Sz("old secret"));

        ChildRun run = RunKestrove(c.commandLine);

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(0, run.setupWindows);
        if (c.remove) {
            EXPECT_EQ(std::vector<std::string>(), run.BoxTexts());
            // Windows keeps the user and the domain of its last logon.
            EXPECT_EQ((Values{ { "DefaultUserName", Sz("earlier") }, { "DefaultDomainName", Sz("OLD") } }),
                      ProgramLogonValues());
            EXPECT_FALSE(KeyExists(SETTINGS_KEY));
            EXPECT_TRUE(KeyExists(SETTINGS_PARENT_KEY));
        } else {
            EXPECT_EQ(SECRET_NOT_STORED, run.BoxTexts());
            EXPECT_EQ(With(AppliedValues("frank", "CORP", "1"), "DefaultPassword", Sz("old secret")),
                      ProgramLogonValues());
            EXPECT_EQ(settings, ReadValues(SETTINGS_KEY));
        }
    }
}

TEST_F(ProcessTest, RemoveTakesOutWhatItCanShowsNothingAndExitsZero)
{
    static const struct
    {
        const char* label;
        bool settingsKey;
        bool settingsSubkey;
    } cases[] = {
        { "settings stored", true, false },
        { "nothing stored", false, false },
        { "settings key with a subkey of its own", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CleanRegistry();
        WriteValues(LOGON_KEY, AppliedValues("grace", "CORP", "1"));
        WriteValue(LOGON_KEY, "DefaultPassword", Sz("old secret"));
        if (c.settingsKey)
            WriteValues(SETTINGS_KEY, { { "DefaultUserName", Sz("grace") }, { "DefaultPassword", Binary("") },
                                        { "DialogDelay", Dword(5) }, { "Other", Sz("kept") } });
        if (c.settingsSubkey)
            WriteValue("Software\\Halvenmark\\Kestrove\\Sub", "x", Sz("y"));

        ChildRun run = RunKestrove("kestrove.exe remove");

        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(std::vector<std::string>(), run.BoxTexts());
        // Windows keeps the user and the domain of its last logon.
        EXPECT_EQ((Values{ { "DefaultUserName", Sz("grace") }, { "DefaultDomainName", Sz("CORP") } }),
                  ProgramLogonValues());
        if (c.settingsSubkey) {
            // The key cannot go, but the program's own values do.
            EXPECT_EQ((Values{ { "Other", Sz("kept") } }), ReadValues(SETTINGS_KEY));
            EXPECT_TRUE(KeyExists("Software\\Halvenmark\\Kestrove\\Sub"));
        } else {
            EXPECT_FALSE(KeyExists(SETTINGS_KEY));
        }
        EXPECT_EQ(c.settingsKey, KeyExists(SETTINGS_PARENT_KEY));
    }
}

TEST_F(ProcessTest, SetupStoresRunAppliesRemoveTakesAway)
{
    static const struct
    {
        bool enable;
        const char* flag;
    } cases[] = { { true, "1" }, { false, "0" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        CleanRegistry();

        ChildRun setup = RunKestrove("kestrove.exe setup", EnterAndConfirm("henry", "pa55 word", "HALVENMARK",
                                                                          c.enable, "0"));
        EXPECT_TRUE(setup.ended);
        EXPECT_EQ(0u, setup.exitCode);
        EXPECT_EQ(1, setup.setupWindows);
        ASSERT_EQ(std::vector<std::string>{ "Kestrove has been successfully setup." }, setup.BoxTexts());
        EXPECT_EQ("kestrove", setup.boxes[0].caption);
        EXPECT_EQ("Kestrove setup", setup.boxes[0].ownerCaption);

        Values stored = ReadValues(SETTINGS_KEY);
        ASSERT_EQ(1u, stored.count("DefaultPassword"));
        RegValue password = stored["DefaultPassword"];
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), password.type);
        EXPECT_EQ(std::string::npos, password.data.find("pa55 word"));
        EXPECT_EQ("pa55 word", Unprotect(password.data));
        stored.erase("DefaultPassword");
        EXPECT_EQ((Values{ { "DefaultUserName", Sz("henry") }, { "DefaultDomain", Sz("HALVENMARK") },
                           { "AutoAdminLogon", Sz(c.flag) }, { "ForceKestrove", Sz(c.flag) },
                           { "DialogDelay", Dword(0) } }),
                  stored);

        // Reopened, it shows what was stored (the box always ticked); cancel
        // keeps it. A password box cannot be read from another process; what
        // it shows is proved below by confirming it unchanged.
        Values before = ReadValues(SETTINGS_KEY);
        std::map<int, std::string> shown;
        LRESULT ticked = -1;
        ChildRun reopen = RunKestrove("kestrove.exe SETUP", [&](HWND hDlg) {
            for (int nID : { IDC_USERNAME, IDC_DOMAIN, IDC_DELAY })
                shown[nID] = RemoteText(GetDlgItem(hDlg, nID));
            DWORD_PTR result = 0;
            if (SendMessageTimeoutA(GetDlgItem(hDlg, IDC_ENABLE), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG,
                                    REMOTE_TIMEOUT_MS, &result))
                ticked = static_cast<LRESULT>(result);
            RemoteSetText(hDlg, IDC_USERNAME, "changed");
            PostMessageA(GetDlgItem(hDlg, IDCANCEL), BM_CLICK, 0, 0);
        });
        EXPECT_TRUE(reopen.ended);
        EXPECT_EQ(1, reopen.setupWindows);
        EXPECT_EQ(std::vector<std::string>(), reopen.BoxTexts());
        EXPECT_EQ("henry", shown[IDC_USERNAME]);
        EXPECT_EQ("HALVENMARK", shown[IDC_DOMAIN]);
        EXPECT_EQ("0", shown[IDC_DELAY]);
        EXPECT_EQ(BST_CHECKED, ticked);
        EXPECT_EQ(before, ReadValues(SETTINGS_KEY));

        // Confirmed as loaded, the window stores the same password again.
        ChildRun confirm = RunKestrove("kestrove.exe setup", [&](HWND hDlg) {
            DWORD_PTR result = 0;
            SendMessageTimeoutA(GetDlgItem(hDlg, IDC_ENABLE), BM_SETCHECK, c.enable ? BST_CHECKED : BST_UNCHECKED,
                                0, SMTO_ABORTIFHUNG, REMOTE_TIMEOUT_MS, &result);
            PostMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
        });
        EXPECT_EQ(std::vector<std::string>{ "Kestrove has been successfully setup." }, confirm.BoxTexts());
        EXPECT_EQ("pa55 word", Unprotect(ReadValues(SETTINGS_KEY)["DefaultPassword"].data));

        ChildRun apply = RunKestrove("kestrove.exe");
        EXPECT_EQ(0u, apply.exitCode);
        ExpectSecretNotStoredBox(apply);
        EXPECT_EQ(AppliedValues("henry", "HALVENMARK", c.flag), ProgramLogonValues());

        ChildRun remove = RunKestrove("kestrove.exe remove");
        EXPECT_EQ(0u, remove.exitCode);
        EXPECT_EQ(std::vector<std::string>(), remove.BoxTexts());
        // Windows keeps the user and the domain of its last logon.
        EXPECT_EQ((Values{ { "DefaultUserName", Sz("henry") }, { "DefaultDomainName", Sz("HALVENMARK") } }),
                  ProgramLogonValues());
        EXPECT_FALSE(KeyExists(SETTINGS_KEY));
        EXPECT_TRUE(KeyExists(SETTINGS_PARENT_KEY));
    }
}

TEST_F(ProcessTest, ARunAndARemoveAtOnceLeaveOnlyWhatOneOfThemWrote)
{
    const Values applied = AppliedValues("ivan", "CORP", "1");
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        CleanRegistry();
        WriteValues(SETTINGS_KEY, { { "DefaultUserName", Sz("ivan") }, { "DefaultPassword", Binary("") },
                                    { "DefaultDomain", Sz("CORP") }, { "AutoAdminLogon", Sz("1") },
                                    { "ForceKestrove", Sz("1") }, { "DialogDelay", Dword(300) } });
        WriteValue(LOGON_KEY, "DefaultUserName", Sz("before"));

        std::vector<ChildRun> runs = RunTogether({ "kestrove.exe", "kestrove.exe remove" }, ChildDriver());

        for (const ChildRun& run : runs) {
            EXPECT_TRUE(run.ended);
            EXPECT_EQ(0u, run.exitCode);
        }
        // One after the other, in the order they held the lock: the run
        // read after the remove (its first read, or its second after its
        // delay) and applied nothing, or it applied before the remove,
        // which leaves the user and the domain.
        ASSERT_LE(runs[0].boxes.size(), 1u);
        EXPECT_EQ(std::vector<std::string>(), runs[1].BoxTexts());
        const bool bRemovedFirst = !runs[0].boxes.empty()
            && runs[0].boxes[0].text == "Error opening registry to read values, run setup.";
        Values expected = { { "DefaultUserName", Sz("before") } };
        if (!bRemovedFirst) {
            // Wine's secret store fails every apply: its box.
            EXPECT_EQ(std::vector<std::string>{ "Error setting registry values." }, runs[0].BoxTexts());
            expected.clear();
            for (const char* kept : { "DefaultUserName", "DefaultDomainName" }) {
                if (applied.count(kept))
                    expected[kept] = applied.at(kept);
            }
        }
        EXPECT_EQ(expected, ProgramLogonValues());
        EXPECT_FALSE(KeyExists(SETTINGS_KEY));
    }
}

TEST_F(ProcessTest, TwoSetupWindowsConfirmedOneAfterTheOtherLeaveTheEntriesOfOne)
{
    struct Entries
    {
        const char* user;
        const char* password;
        const char* domain;
        bool enable;
        const char* delay;
    };
    const Entries entries[] = { { "first", "pass one", "ONE", true, "100" }, { "second", "pass two", "TWO", false, "0" } };
    HWND hWindows[2] = { NULL, NULL };
    std::vector<ChildRun> runs = RunTogether({ "kestrove.exe setup", "kestrove.exe setup" }, [&](size_t n, HWND hDlg) {
        hWindows[n] = hDlg;
        // Both open at once; the first is confirmed then, the second once the
        // first has stored its entries and closed.
        if (hWindows[0] == NULL || hWindows[1] == NULL || (n == 1 && IsWindow(hWindows[0])))
            return false;
        const Entries& e = entries[n];
        EnterAndConfirm(e.user, e.password, e.domain, e.enable, e.delay)(hDlg);
        return true;
    });

    for (const ChildRun& run : runs) {
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(1, run.setupWindows);
        EXPECT_EQ(std::vector<std::string>{ "Kestrove has been successfully setup." }, run.BoxTexts());
    }
    Values stored = ReadValues(SETTINGS_KEY);
    EXPECT_EQ("pass two", Unprotect(stored["DefaultPassword"].data));
    stored.erase("DefaultPassword");
    EXPECT_EQ((Values{ { "DefaultUserName", Sz("second") }, { "DefaultDomain", Sz("TWO") },
                       { "AutoAdminLogon", Sz("0") }, { "ForceKestrove", Sz("0") }, { "DialogDelay", Dword(0) } }),
              stored);
}
