#include "TestSupport.h"

#include "../app/KestroveDlg.h"

class RunWindow : public KestroveTest
{
protected:
    void SetUp() override
    {
        KestroveTest::SetUp();
        registry.SetString(LOGON_KEY, "Shell", "explorer.exe");
    }

    void StoreSettings(DWORD delay)
    {
        registry.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
        registry.SetString(SETTINGS_KEY, "DefaultPassword", "secret");
        registry.SetString(SETTINGS_KEY, "DefaultDomain", "CORP");
        registry.SetString(SETTINGS_KEY, "AutoAdminLogon", "1");
        registry.SetString(SETTINGS_KEY, "ForceKestrove", "1");
        registry.SetDword(SETTINGS_KEY, "DialogDelay", delay);
    }

    bool Applied() const { return registry.Get(LOGON_KEY, "DefaultUserName").Text() == "alice"; }

    std::vector<std::string> StatusTexts() const
    {
        std::vector<std::string> result;
        for (const auto& text : status.texts)
            result.push_back(text.first);
        return result;
    }

    TextRecorder status{ IDC_STATUS };
    RegistryApiRecorder api;
};

TEST_F(RunWindow, ReadFailuresAreReportedAndLeaveTheLogonKeyAlone)
{
    static const struct { const char* label; int userNameType; std::string userName; const char* message; } cases[] = {
        { "no settings key", -1, "", "Error opening registry to read values, run setup." },
        { "no user name", REG_NONE, "", "Error getting DefaultUserName registry values, run setup." },
        { "user name of 500 characters", REG_SZ, std::string(500, 'u'),
          "Error getting DefaultUserName registry values, run setup." },
        { "user name as a number", REG_DWORD, "", "Error getting DefaultUserName registry values, run setup." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        MessageBoxRecorder recorder;
        if (c.userNameType == REG_NONE)
            sandbox.SetString(SETTINGS_KEY, "DefaultDomain", "CORP");
        else if (c.userNameType == REG_SZ)
            sandbox.SetString(SETTINGS_KEY, "DefaultUserName", c.userName);
        else if (c.userNameType == REG_DWORD)
            sandbox.SetDword(SETTINGS_KEY, "DefaultUserName", 7);
        KeySnapshot before = sandbox.Snapshot(LOGON_KEY);

        HWND hWndOwner = NULL;
        recorder.onBox = [&](HWND hBox) { hWndOwner = GetWindow(hBox, GW_OWNER); };
        DialogScript script({});
        CKestroveDlg dlg;
        EXPECT_EQ(IDCANCEL, dlg.DoModal());

        ASSERT_EQ(1u, recorder.boxes.size());
        const RecordedBox& box = recorder.boxes[0];
        EXPECT_EQ(c.message, box.text);
        EXPECT_EQ("kestrove_tests", box.caption);
        EXPECT_TRUE(box.exclamation);
        EXPECT_TRUE(box.okOnly);
        EXPECT_EQ(script.Dialog(), hWndOwner);
        EXPECT_NE(nullptr, hWndOwner);
        EXPECT_FALSE(script.LoopRan());
        EXPECT_TRUE(before == sandbox.Snapshot(LOGON_KEY));
    }
}

TEST_F(RunWindow, ZeroDelayWritesAndEndsBeforeTheLoopRuns)
{
    for (bool delayStored : { false, true }) {
        SCOPED_TRACE(delayStored ? "DialogDelay 0" : "no DialogDelay");
        RegistrySandbox sandbox;
        status.texts.clear();
        sandbox.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
        if (delayStored)
            sandbox.SetDword(SETTINGS_KEY, "DialogDelay", 0);

        DialogScript script({});
        CKestroveDlg dlg;
        EXPECT_EQ(IDOK, dlg.DoModal());

        EXPECT_FALSE(script.LoopRan());
        EXPECT_EQ("alice", sandbox.Get(LOGON_KEY, "DefaultUserName").Text());
        EXPECT_EQ(std::vector<std::string>{ "Getting registry values..." }, StatusTexts());
        EXPECT_EQ(-1, TakeQuitMessage());
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RunWindow, ReadsTheStoredValuesIntoItsMembers)
{
    StoreSettings(4294967295u);
    CKestroveDlg dlg;
    DialogScript script({ [&](HWND hDlg) {
        EXPECT_EQ("alice", std::string(dlg.m_strUserName));
        EXPECT_EQ("secret", std::string(dlg.m_strPassword));
        EXPECT_EQ("CORP", std::string(dlg.m_strDomain));
        EXPECT_EQ("1", std::string(dlg.m_strAutoAdminLogon));
        EXPECT_EQ("1", std::string(dlg.m_strForceKestrove));
        EXPECT_EQ(4294967295u, dlg.m_nDelay);      // unsigned: the largest delay there is
        EXPECT_EQ("Getting registry values...", ItemText(hDlg, IDC_STATUS));
        EXPECT_FALSE(Applied());
        PostMessageA(hDlg, WM_KEYDOWN, VK_ESCAPE, 0);
    } });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
}

TEST_F(RunWindow, ShortDelayStepsThroughTheThreeTextsAndQuits)
{
    const DWORD delay = 150;
    StoreSettings(delay);
    bool appliedBeforeFirstTimer = true;
    DialogScript script({ [&](HWND) { appliedBeforeFirstTimer = Applied(); } });
    CKestroveDlg dlg;
    DWORD start = GetTickCount();
    dlg.DoModal();
    DWORD elapsed = GetTickCount() - start;

    EXPECT_EQ(0, TakeQuitMessage());
    EXPECT_FALSE(appliedBeforeFirstTimer);
    EXPECT_TRUE(Applied());
    const std::vector<std::string> expected = { "Getting registry values...", "Setting registry values...",
                                                "Kestrove finished updating registry." };
    ASSERT_EQ(expected, StatusTexts());
    // One delay between texts, and one more before the end; generous bounds,
    // since timers only promise "not before".
    for (size_t i = 1; i < status.texts.size(); i++) {
        DWORD gap = status.texts[i].second - status.texts[i - 1].second;
        EXPECT_GE(gap + 20, delay) << "before text " << i;
        EXPECT_LT(gap, delay * 4) << "before text " << i;
    }
    EXPECT_GE(elapsed + 20, 3 * delay);
    EXPECT_EQ(1u, std::count(api.calls.begin(), api.calls.end(), "DefaultUserName"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RunWindow, FailedWriteShowsItsBoxAndTheRoadGoesOn)
{
    StoreSettings(50);
    api.failName = "DefaultUserName";
    HWND hWndOwner = NULL;
    boxes.onBox = [&](HWND hBox) { hWndOwner = GetWindow(hBox, GW_OWNER); };
    DialogScript script({});
    CKestroveDlg dlg;
    dlg.DoModal();

    EXPECT_EQ(0, TakeQuitMessage());
    EXPECT_EQ(std::vector<std::string>{ "Error setting registry values." }, boxes.Texts());
    EXPECT_EQ(script.Dialog(), hWndOwner);
    EXPECT_EQ(3u, status.texts.size());
    EXPECT_EQ("Kestrove finished updating registry.", status.texts.back().first);
    EXPECT_EQ(std::vector<std::string>{ "DefaultUserName" }, api.Names());
}

TEST_F(RunWindow, EscOrEnterWhileWaitingEndsWithNothingWritten)
{
    static const struct { WPARAM key; INT_PTR result; } cases[] = { { VK_ESCAPE, IDCANCEL }, { VK_RETURN, IDOK } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        StoreSettings(1000);
        DialogScript script({ [&](HWND hDlg) { PostMessageA(hDlg, WM_KEYDOWN, c.key, 0); } });
        CKestroveDlg dlg;
        EXPECT_EQ(c.result, dlg.DoModal());
        EXPECT_TRUE(api.writes.empty());
        EXPECT_FALSE(Applied());
        EXPECT_EQ(-1, TakeQuitMessage());
    }
}

TEST_F(RunWindow, RemoveModeShowsNothingAndEndsBeforeTheLoopRuns)
{
    StoreSettings(1000);
    registry.SetString(LOGON_KEY, "AutoAdminLogon", "1");
    DialogScript script({});
    CKestroveDlg dlg;
    dlg.m_bRemove = TRUE;
    EXPECT_EQ(IDOK, dlg.DoModal());

    EXPECT_FALSE(script.LoopRan());
    EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
    EXPECT_FALSE(registry.Get(LOGON_KEY, "AutoAdminLogon").exists);
    EXPECT_TRUE(status.texts.empty());
    EXPECT_TRUE(boxes.boxes.empty());

    // Nothing to remove, no right to remove: still nothing shown.
    registry.DenyWrite(LOGON_KEY);
    CKestroveDlg again;
    again.m_bRemove = TRUE;
    EXPECT_EQ(IDOK, again.DoModal());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RunWindow, WindowCarriesItsIconIsCentredAndAsksForItsHelpTopic)
{
    StoreSettings(60000);
    CKestroveDlg dlg;
    DialogScript script({
        [&](HWND hDlg) {
            EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.m_hIcon), SendMessageA(hDlg, WM_GETICON, ICON_BIG, 0));
            EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.m_hIcon), SendMessageA(hDlg, WM_GETICON, ICON_SMALL, 0));
            EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.m_hIcon), SendMessageA(hDlg, WM_QUERYDRAGICON, 0, 0));
            EXPECT_NE(nullptr, dlg.m_hIcon);

            RECT rcWork, rcWindow;
            SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcWork, 0);
            GetWindowRect(hDlg, &rcWindow);
            EXPECT_NEAR((rcWork.left + rcWork.right) / 2, (rcWindow.left + rcWindow.right) / 2, 1);
            EXPECT_NEAR((rcWork.top + rcWork.bottom) / 2, (rcWindow.top + rcWindow.bottom) / 2, 1);

            PostMessageA(hDlg, WM_KEYDOWN, VK_F1, 0);
        },
        [&](HWND hDlg) { PostMessageA(hDlg, WM_KEYDOWN, VK_ESCAPE, 0); },
    });
    dlg.DoModal();

    ASSERT_EQ(1u, theApp.m_helpRequests.size());
    EXPECT_EQ(static_cast<DWORD_PTR>(0x20000 + 102), theApp.m_helpRequests[0].second);
    const std::string& file = theApp.m_helpRequests[0].first;
    ASSERT_GE(file.size(), 19u);
    EXPECT_EQ("\\kestrove_tests.HLP", file.substr(file.size() - 19));
}
