#include "TestSupport.h"

#include "../setup/SetupDlg.h"

#include <algorithm>

namespace {

using Step = std::function<void(HWND)>;

const char* const SUCCESS_TEXT = "Kestrove has been successfully setup.";
const char* const NO_USER_TEXT = "You must enter a user name";
const char* const LONG_USER_TEXT = "The user name must be shorter than 500 characters.";
const char* const LONG_DOMAIN_TEXT = "The domain must be shorter than 500 characters.";
const char* const NEGATIVE_DELAY_TEXT = "The delay must be 0 or more milliseconds.";
const char* const LONG_PASSWORD_TEXT = "The password must be at most 32767 characters, as many as the logon secret holds.";
const char* const WHOLE_NUMBER_TEXT = "Please enter a whole number.";
const char* const VALUES_FAILED_TEXT = "Error setting registry values.";
const char* const KEY_FAILED_TEXT = "Error setting registry values.\nKey = Software\\Halvenmark\\Kestrove";
const char* const PARENT_KEY = "Software\\Halvenmark";
const char* const PROTECTED_DACL = "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";

// Returned when the script's last step had to end a window that was still open.
const INT_PTR STILL_OPEN = 0x5E7;

const char* const VALUE_NAMES[] = {
    "DefaultUserName", "DefaultPassword", "DefaultDomain", "AutoAdminLogon", "ForceKestrove", "DialogDelay",
};

struct Entries
{
    std::string userName;
    std::string password;
    std::string domain;
    bool enable = true;
    std::string delay;
};

// What the window shows, and where the focus is.
struct Shown
{
    Entries entries;
    int focusId = 0;
    DWORD selStart = 0, selEnd = 0;     // of the focused control
};

Shown Read(HWND hDlg)
{
    Shown shown;
    shown.entries.userName = ItemText(hDlg, IDC_USERNAME);
    shown.entries.password = ItemText(hDlg, IDC_PASSWORD);
    shown.entries.domain = ItemText(hDlg, IDC_DOMAIN);
    shown.entries.enable = IsDlgButtonChecked(hDlg, IDC_ENABLE) == BST_CHECKED;
    shown.entries.delay = ItemText(hDlg, IDC_DELAY);
    // Another test's window may have taken the activation, and with it the
    // focus: the window gives it back, where it was, once active again.
    if (GetActiveWindow() != hDlg)
        SetActiveWindow(hDlg);
    HWND hFocus = GetFocus();
    if (hFocus != NULL && GetParent(hFocus) == hDlg) {
        shown.focusId = GetDlgCtrlID(hFocus);
        SendMessageA(hFocus, EM_GETSEL, reinterpret_cast<WPARAM>(&shown.selStart),
                     reinterpret_cast<LPARAM>(&shown.selEnd));
    }
    return shown;
}

void ExpectShows(const Entries& expected, const Shown& shown)
{
    EXPECT_EQ(expected.userName, shown.entries.userName);
    EXPECT_EQ(expected.password, shown.entries.password);
    EXPECT_EQ(expected.domain, shown.entries.domain);
    EXPECT_EQ(expected.enable, shown.entries.enable);
    EXPECT_EQ(expected.delay, shown.entries.delay);
}

Step Fill(const Entries& entries)
{
    return [entries](HWND hDlg) {
        SetDlgItemTextA(hDlg, IDC_USERNAME, entries.userName.c_str());
        SetDlgItemTextA(hDlg, IDC_PASSWORD, entries.password.c_str());
        SetDlgItemTextA(hDlg, IDC_DOMAIN, entries.domain.c_str());
        SendDlgItemMessageA(hDlg, IDC_ENABLE, BM_SETCHECK, entries.enable ? BST_CHECKED : BST_UNCHECKED, 0);
        SetDlgItemTextA(hDlg, IDC_DELAY, entries.delay.c_str());
    };
}

Step Click(int nID)
{
    return [nID](HWND hDlg) { SendMessageA(GetDlgItem(hDlg, nID), BM_CLICK, 0, 0); };
}

// A key as the dialog's modal loop gets it from the keyboard.
Step Press(WPARAM vk)
{
    return [vk](HWND hDlg) {
        HWND hFocus = GetFocus();
        PostMessageA(hFocus != NULL ? hFocus : hDlg, WM_KEYDOWN, vk, 0);
    };
}

const Entries VALID = { "alice", "s3cret", "HALVENMARK", true, "2000" };

// Wine's GetDlgItemInt takes the number a text starts with; Windows' refuses
// a text with letters after its digits.
bool SystemReadsTrailingLetters()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != NULL;
}

// The setup window on the test's sandbox and box recorder; a case of a table
// starts with FreshCase().
class SetupWindow : public KestroveTest
{
protected:
    // Runs the setup window through the steps; a last step ends it if it is
    // still open, so a test never waits for input.
    INT_PTR Run(std::vector<Step> steps)
    {
        steps.push_back([](HWND h) { ::EndDialog(h, STILL_OPEN); });
        DialogScript script(std::move(steps));
        CSetupDlg dlg;
        INT_PTR nResult = dlg.DoModal();
        hDlg = script.Dialog();
        EXPECT_NE(nullptr, hDlg);
        return nResult;
    }

    // The texts in order, every box in the framework's form and owned by
    // the setup window.
    void ExpectBoxes(const std::vector<std::string>& texts) const
    {
        EXPECT_EQ(texts, boxes.Texts());
        for (const auto& box : boxes.boxes) {
            EXPECT_EQ("kestrove_tests", box.caption) << box.text;
            EXPECT_EQ(hDlg, box.hWndOwner) << box.text;
            EXPECT_TRUE(box.exclamation) << box.text;
            EXPECT_TRUE(box.okOnly) << box.text;
        }
    }

    HWND hDlg = NULL;       // the window of the last run
};

// ---- the template ----

std::string Lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(SetupTemplate, IsAnExtendedTemplateLaidOutAsTheWindowNeeds)
{
    std::string data = Resource(RT_DIALOG, MAKEINTRESOURCEA(IDD_SETUP));
    ASSERT_FALSE(data.empty());
    TemplateReader r(data);

    EXPECT_EQ(1, r.Word());             // version
    EXPECT_EQ(0xFFFF, r.Word());        // extended
    EXPECT_EQ(0u, r.Dword());           // help id
    EXPECT_EQ(0u, r.Dword());           // extended style
    EXPECT_EQ(0x80C800C0u, r.Dword());  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, not visible
    WORD nItems = r.Word();
    short x = r.Short(), y = r.Short(), cx = r.Short(), cy = r.Short();
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    EXPECT_EQ(192, cx);
    EXPECT_EQ(170, cy);
    EXPECT_EQ("", r.NameOrOrdinal());   // no menu
    EXPECT_EQ("", r.NameOrOrdinal());   // the dialog class
    EXPECT_EQ("Kestrove setup", r.Text());
    EXPECT_EQ(8, r.Word());             // point size
    r.Word();                           // weight
    r.Byte();                           // italic
    r.Byte();                           // character set
    EXPECT_EQ("MS Sans Serif", r.Text());

    const DWORD CHILD = WS_CHILD | WS_VISIBLE;
    const DWORD BOX = CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    static const struct { int id; const char* cls; DWORD style; short x, y, cx, cy; const char* text; } items[] = {
        { 1001, "edit", BOX, 10, 15, 165, 12, "" },
        { 1002, "edit", BOX | ES_PASSWORD, 10, 40, 165, 12, "" },
        { 1003, "edit", BOX, 10, 65, 165, 12, "" },
        { 1004, "button", CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, 15, 85, 72, 10, "Enable Kestrove" },
        { 1005, "edit", BOX | ES_NUMBER, 10, 115, 85, 12, "" },
        { 1, "button", CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 125, 115, 50, 14, "OK" },
        { 2, "button", CHILD | WS_TABSTOP | BS_PUSHBUTTON, 125, 135, 50, 14, "Cancel" },
        { -1, "static", CHILD | WS_GROUP | SS_LEFT, 10, 5, 36, 8, "User Name" },
        { -1, "static", CHILD | WS_GROUP | SS_LEFT, 10, 30, 32, 8, "Password" },
        { -1, "static", CHILD | WS_GROUP | SS_LEFT, 10, 55, 25, 8, "Domain" },
        { -1, "static", CHILD | WS_GROUP | SS_LEFT, 10, 105, 86, 8, "Dialog delay in milliseconds" },
    };
    ASSERT_EQ(ARRAYSIZE(items), nItems);
    for (const auto& item : items) {
        SCOPED_TRACE(std::string("control ") + std::to_string(item.id) + " \"" + item.text + "\"");
        r.Align();
        EXPECT_EQ(0u, r.Dword());       // help id
        EXPECT_EQ(0u, r.Dword());       // extended style
        EXPECT_EQ(item.style, r.Dword());
        short ix = r.Short(), iy = r.Short(), icx = r.Short(), icy = r.Short();
        EXPECT_EQ(item.x, ix);
        EXPECT_EQ(item.y, iy);
        EXPECT_EQ(item.cx, icx);
        EXPECT_EQ(item.cy, icy);
        EXPECT_EQ(item.id, static_cast<int>(r.Dword()));
        EXPECT_EQ(item.cls, Lower(r.NameOrOrdinal()));
        EXPECT_EQ(item.text, r.NameOrOrdinal());
        EXPECT_EQ(0, r.Word());         // no creation data
    }
}

// ---- the live window ----

// Notes the setup window's first showing, then cancels it.
struct ShowWatch
{
    const DialogScript* pScript = NULL;
    bool shown = false;
    bool visible = false;
    size_t stepsRun = 0;
    RECT rect = {};

    static ShowWatch* s_pWatch;
    static LRESULT CALLBACK CallWndRetProc(int nCode, WPARAM wParam, LPARAM lParam)
    {
        const CWPRETSTRUCT* pMsg = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (nCode == HC_ACTION && s_pWatch != NULL && !s_pWatch->shown && pMsg->message == WM_WINDOWPOSCHANGED
            && pMsg->hwnd == s_pWatch->pScript->Dialog()
            && (reinterpret_cast<const WINDOWPOS*>(pMsg->lParam)->flags & SWP_SHOWWINDOW)) {
            s_pWatch->shown = true;
            s_pWatch->visible = IsWindowVisible(pMsg->hwnd) != FALSE;
            s_pWatch->stepsRun = s_pWatch->pScript->StepsRun();
            GetWindowRect(pMsg->hwnd, &s_pWatch->rect);
            PostMessageA(pMsg->hwnd, WM_COMMAND, IDCANCEL, 0);
        }
        return CallNextHookEx(NULL, nCode, wParam, lParam);
    }
};
ShowWatch* ShowWatch::s_pWatch = NULL;

// Ends the window if it has not shown within ten seconds, so the test fails
// rather than waits.
void CALLBACK GiveUpWaiting(HWND, UINT, UINT_PTR, DWORD)
{
    if (ShowWatch::s_pWatch != NULL && !ShowWatch::s_pWatch->shown)
        PostMessageA(ShowWatch::s_pWatch->pScript->Dialog(), WM_COMMAND, IDCANCEL, 0);
}

TEST_F(SetupWindow, OpensOwnerlessAndShowsCentredWhenItsQueueFirstRunsEmpty)
{
    bool visibleDuringSteps = true;
    HWND hOwner = reinterpret_cast<HWND>(1);
    CWnd* pMainWnd = reinterpret_cast<CWnd*>(1);
    std::vector<int> tabOrder;
    int focusId = 0;
    char passwordChar = 0;
    std::string typedDelay;
    LRESULT limits[3] = {};
    LRESULT defaultLimit = 0;

    DialogScript script({ [&](HWND h) {
        visibleDuringSteps = IsWindowVisible(h) != FALSE;
        hOwner = GetWindow(h, GW_OWNER);
        pMainWnd = theApp.m_pMainWnd;
        focusId = GetDlgCtrlID(GetFocus());
        HWND hFirst = GetDlgItem(h, IDC_USERNAME);
        HWND hItem = hFirst;
        do {
            tabOrder.push_back(GetDlgCtrlID(hItem));
            hItem = GetNextDlgTabItem(h, hItem, FALSE);
        } while (hItem != hFirst && tabOrder.size() < 20);
        passwordChar = static_cast<char>(SendDlgItemMessageA(h, IDC_PASSWORD, EM_GETPASSWORDCHAR, 0, 0));

        // Typed keys: only digits reach the delay box.
        HWND hDelay = GetDlgItem(h, IDC_DELAY);
        SendMessageA(hDelay, EM_SETSEL, 0, -1);
        for (char c : std::string("a1-2 x3"))
            SendMessageA(hDelay, WM_CHAR, static_cast<unsigned char>(c), 0);
        typedDelay = WindowText(hDelay);

        // No box has a limit beyond an edit box's own default.
        HWND hPlain = CreateWindowA("Edit", "", WS_CHILD, 0, 0, 10, 10, h, NULL, NULL, NULL);
        defaultLimit = SendMessageA(hPlain, EM_GETLIMITTEXT, 0, 0);
        DestroyWindow(hPlain);
        const int ids[] = { IDC_USERNAME, IDC_PASSWORD, IDC_DOMAIN };
        for (int i = 0; i < 3; i++)
            limits[i] = SendDlgItemMessageA(h, ids[i], EM_GETLIMITTEXT, 0, 0);
    } });
    ShowWatch watch;
    watch.pScript = &script;
    ShowWatch::s_pWatch = &watch;
    HHOOK hHook = SetWindowsHookExA(WH_CALLWNDPROCRET, ShowWatch::CallWndRetProc, NULL, GetCurrentThreadId());
    UINT_PTR nGuard = SetTimer(NULL, 0, 10000, GiveUpWaiting);
    CSetupDlg dlg;
    INT_PTR nResult = dlg.DoModal();
    KillTimer(NULL, nGuard);
    UnhookWindowsHookEx(hHook);
    ShowWatch::s_pWatch = NULL;

    EXPECT_EQ(IDCANCEL, nResult);
    EXPECT_FALSE(visibleDuringSteps);   // the queue was never empty while steps were queued
    EXPECT_EQ(nullptr, hOwner);
    EXPECT_EQ(nullptr, pMainWnd);
    EXPECT_EQ(IDC_USERNAME, focusId);
    EXPECT_EQ((std::vector<int>{ IDC_USERNAME, IDC_PASSWORD, IDC_DOMAIN, IDC_ENABLE, IDC_DELAY, IDOK, IDCANCEL }),
              tabOrder);
    EXPECT_NE(0, passwordChar);
    EXPECT_EQ("123", typedDelay);
    for (LRESULT limit : limits)
        EXPECT_EQ(defaultLimit, limit);

    ASSERT_TRUE(watch.shown);
    EXPECT_TRUE(watch.visible);
    EXPECT_EQ(1u, watch.stepsRun);
    const RECT area = WorkArea();
    ASSERT_LT(area.left, area.right);
    EXPECT_EQ(area.left + (area.right - area.left - (watch.rect.right - watch.rect.left)) / 2, watch.rect.left);
    EXPECT_EQ(area.top + (area.bottom - area.top - (watch.rect.bottom - watch.rect.top)) / 2, watch.rect.top);
    EXPECT_TRUE(boxes.boxes.empty());
}

// ---- opening ----

TEST_F(SetupWindow, ShowsWhatIsStoredWithTheBoxAlwaysTicked)
{
    const std::string name499(499, 'u');
    struct Case {
        const char* name;
        std::function<void(RegistrySandbox&)> store;
        Entries shown;
    };
    const Case cases[] = {
        { "nothing stored", [](RegistrySandbox&) {}, { "", "", "", true, "0" } },
        { "all values, switched off",
          [](RegistrySandbox& reg) {
              reg.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
              reg.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect("s3cret"));
              reg.SetString(SETTINGS_KEY, "DefaultDomain", "HALVENMARK");
              reg.SetString(SETTINGS_KEY, "AutoAdminLogon", "0");
              reg.SetString(SETTINGS_KEY, "ForceKestrove", "0");
              reg.SetDword(SETTINGS_KEY, "DialogDelay", 2500);
          },
          { "alice", "s3cret", "HALVENMARK", true, "2500" } },
        { "plain-text password of an earlier setup",
          [](RegistrySandbox& reg) {
              reg.SetString(SETTINGS_KEY, "DefaultUserName", "bob");
              reg.SetString(SETTINGS_KEY, "DefaultPassword", "plain pass");
              reg.SetDword(SETTINGS_KEY, "DialogDelay", 10);
          },
          { "bob", "plain pass", "", true, "10" } },
        { "no delay, empty password",
          [](RegistrySandbox& reg) {
              reg.SetString(SETTINGS_KEY, "DefaultUserName", "carol");
              reg.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, "");
              reg.SetString(SETTINGS_KEY, "DefaultDomain", "");
              reg.SetString(SETTINGS_KEY, "AutoAdminLogon", "1");
          },
          { "carol", "", "", true, "0" } },
        { "a delay beyond the signed range shows signed",
          [](RegistrySandbox& reg) { reg.SetDword(SETTINGS_KEY, "DialogDelay", 0xFFFFFFFF); },
          { "", "", "", true, "-1" } },
        { "499 characters",
          [&](RegistrySandbox& reg) {
              reg.SetString(SETTINGS_KEY, "DefaultUserName", name499);
              reg.SetString(SETTINGS_KEY, "DefaultDomain", name499);
          },
          { name499, "", name499, true, "0" } },
        { "a key that cannot be opened for writing leaves the defaults",
          [](RegistrySandbox& reg) {
              reg.SetString(SETTINGS_KEY, "DefaultUserName", "dave");
              reg.SetDword(SETTINGS_KEY, "DialogDelay", 50);
              reg.DenyWrite(SETTINGS_KEY);
          },
          { "", "", "", true, "0" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        c.store(registry);
        const KeySnapshot before = registry.Snapshot(PARENT_KEY);

        Shown shown;
        EXPECT_EQ(IDCANCEL, Run({ [&](HWND h) { shown = Read(h); }, Press(VK_ESCAPE) }));
        ExpectShows(c.shown, shown);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_TRUE(before == registry.Snapshot(PARENT_KEY));     // opening writes nothing
    }
}

// ---- refused entries ----

TEST_F(SetupWindow, RefusesAnEntryKeepsTheWindowAndStoresNothingUntilCorrected)
{
    const std::string long500(500, 'x');
    const std::string prompt = WHOLE_NUMBER_TEXT;
    struct Case {
        const char* name;
        Entries entries;
        std::string message;
        bool onDelay;       // the focus goes to the delay box, its text selected
    };
    const Case cases[] = {
        { "empty user name", { "", "pw", "DOM", true, "10" }, NO_USER_TEXT, false },
        { "empty delay", { "alice", "pw", "DOM", true, "" }, prompt, true },
        { "blank delay", { "alice", "pw", "DOM", false, "   " }, prompt, true },
        { "a sign without digits", { "alice", "pw", "DOM", true, "-" }, prompt, true },
        { "digits only after 63 characters", { "alice", "pw", "DOM", true, std::string(63, ' ') + "5" }, prompt,
          true },
        { "a delay one past the largest whole number", { "alice", "pw", "DOM", true, "2147483648" }, prompt, true },
        { "a delay of eleven digits", { "alice", "pw", "DOM", true, "99999999999" }, prompt, true },
        { "a delay that wraps round to 1 in 32 bits", { "alice", "pw", "DOM", true, "4294967297" }, prompt, true },
        { "a delay one below the smallest whole number", { "alice", "pw", "DOM", true, "-2147483649" }, prompt,
          true },
        { "empty delay before an empty user name", { "", "", "", true, "" }, prompt, true },
        { "user name of 500 characters", { long500, "pw", "DOM", true, "10" }, LONG_USER_TEXT, false },
        { "domain of 500 characters", { "alice", "pw", long500, true, "10" }, LONG_DOMAIN_TEXT, false },
        { "empty user name before a long domain", { "", "pw", long500, true, "10" }, NO_USER_TEXT, false },
        { "long user name before a long domain", { long500, "pw", long500, true, "10" }, LONG_USER_TEXT, false },
        { "negative delay", { "alice", "pw", "DOM", true, "-1" }, NEGATIVE_DELAY_TEXT, true },
        { "the most negative delay", { "alice", "pw", "DOM", true, "-2147483648" }, NEGATIVE_DELAY_TEXT, true },
        { "blanks and a sign before the digits", { "alice", "pw", "DOM", true, "  -25" }, NEGATIVE_DELAY_TEXT, true },
        { "long domain before a negative delay", { "alice", "pw", long500, true, "-1" }, LONG_DOMAIN_TEXT, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();

        std::vector<std::string> texts;
        Shown shown;
        bool keyCreated = true;
        INT_PTR nResult = Run({
            Fill(c.entries),
            Press(VK_RETURN),
            [&](HWND h) {
                texts = boxes.Texts();
                shown = Read(h);
                keyCreated = registry.KeyExists(PARENT_KEY);
            },
            Fill(VALID),
            Click(IDOK),
        });

        EXPECT_EQ(std::vector<std::string>{ c.message }, texts);
        ExpectShows(c.entries, shown);
        EXPECT_FALSE(keyCreated);
        if (c.onDelay) {
            EXPECT_EQ(IDC_DELAY, shown.focusId);
            EXPECT_EQ(0u, shown.selStart);
            EXPECT_EQ(c.entries.delay.size(), shown.selEnd);
        }
        // The same window then stores corrected entries.
        EXPECT_EQ(IDOK, nResult);
        ExpectBoxes({ c.message, SUCCESS_TEXT });
        EXPECT_EQ(SzData("alice"), registry.Get(SETTINGS_KEY, "DefaultUserName").data);
    }
}

// ---- storing ----

TEST_F(SetupWindow, StoresTheEntriesWithTheirTypesAndLengths)
{
    const std::string name499(499, 'n');
    const std::string password600(600, 'p');
    struct Case {
        const char* name;
        Entries entries;
        Step press;
        std::string enableText;
        DWORD delay;
    };
    const Case cases[] = {
        { "box ticked, OK button", VALID, Click(IDOK), "1", 2000 },
        { "box cleared, Enter, empty password and domain", { "bob", "", "", false, "0" }, Press(VK_RETURN), "0", 0 },
        { "499 characters, long password", { name499, password600, name499, true, "5" }, Click(IDOK), "1", 5 },
        { "blank user name", { "   ", "pw", "", false, "7" }, Click(IDOK), "0", 7 },
        { "blanks before the delay", { "alice", "pw", "", true, "  42" }, Click(IDOK), "1", 42 },
        { "the largest whole number as delay", { "alice", "pw", "", true, "2147483647" }, Click(IDOK), "1",
          2147483647 },
    };
    std::vector<std::string> sortedNames(std::begin(VALUE_NAMES), std::end(VALUE_NAMES));
    std::sort(sortedNames.begin(), sortedNames.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        bool storedBeforeMessage = false;
        boxes.onBox = [&](HWND) {
            storedBeforeMessage = registry.Get(SETTINGS_KEY, "DialogDelay").exists;
        };

        EXPECT_EQ(IDOK, Run({ Fill(c.entries), c.press }));
        ExpectBoxes({ SUCCESS_TEXT });
        EXPECT_TRUE(storedBeforeMessage);
        EXPECT_EQ(sortedNames, registry.ValueNames(SETTINGS_KEY));

        RegValue user = registry.Get(SETTINGS_KEY, "DefaultUserName");
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), user.type);
        EXPECT_EQ(SzData(c.entries.userName), user.data);
        RegValue password = registry.Get(SETTINGS_KEY, "DefaultPassword");
        EXPECT_TRUE(password.exists);
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), password.type);
        if (c.entries.password.empty()) {
            EXPECT_EQ(0u, password.data.size());
        } else {
            EXPECT_EQ(std::string::npos, password.data.find(c.entries.password));
            EXPECT_EQ(c.entries.password, Unprotect(password.data));
        }
        RegValue domain = registry.Get(SETTINGS_KEY, "DefaultDomain");
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), domain.type);
        EXPECT_EQ(SzData(c.entries.domain), domain.data);
        for (const char* name : { "AutoAdminLogon", "ForceKestrove" }) {
            RegValue value = registry.Get(SETTINGS_KEY, name);
            EXPECT_EQ(static_cast<DWORD>(REG_SZ), value.type) << name;
            EXPECT_EQ(SzData(c.enableText), value.data) << name;
        }
        RegValue delay = registry.Get(SETTINGS_KEY, "DialogDelay");
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), delay.type);
        EXPECT_EQ(4u, delay.data.size());
        EXPECT_EQ(c.delay, delay.Dword());
    }
}

TEST_F(SetupWindow, StoresTheSystemsReadingOfADelayWithTrailingLetters)
{
    // The exchange accepts "12abc"; what is stored is the system's number
    // reading of the box: 0 on Windows, which refuses trailing letters,
    // 12 under Wine 8.
    EXPECT_EQ(IDOK, Run({ Fill({ "alice", "pw", "", true, "12abc" }), Click(IDOK) }));
    ExpectBoxes({ SUCCESS_TEXT });
    EXPECT_EQ(SystemReadsTrailingLetters() ? 12u : 0u, registry.Get(SETTINGS_KEY, "DialogDelay").Dword());
}

TEST_F(SetupWindow, ReopeningShowsWhatWasStored)
{
    EXPECT_EQ(IDOK, Run({ Fill({ "erin", "pa ss", "CORP", false, "1500" }), Click(IDOK) }));
    ExpectBoxes({ SUCCESS_TEXT });

    Shown shown;
    EXPECT_EQ(STILL_OPEN, Run({ [&](HWND h) { shown = Read(h); } }));
    ExpectShows({ "erin", "pa ss", "CORP", true, "1500" }, shown);
    EXPECT_EQ(1u, boxes.boxes.size());
}

// ---- the key's security ----

TEST_F(SetupWindow, GivesANewOrExistingKeyAProtectedDaclForSystemAndAdministrators)
{
    struct Case {
        const char* name;
        std::function<void(RegistrySandbox&)> prepare;
    };
    const Case cases[] = {
        { "no key, no parent", [](RegistrySandbox&) {} },
        { "existing key with default security",
          [](RegistrySandbox& reg) {
              reg.SetString(SETTINGS_KEY, "DefaultUserName", "old");
              reg.SetDword(SETTINGS_KEY, "DialogDelay", 9);
          } },
        { "existing key open to everyone",
          [](RegistrySandbox& reg) {
              reg.SetString(SETTINGS_KEY, "DefaultPassword", "old plain");
              reg.SetSecurity(SETTINGS_KEY, "D:(A;CI;KA;;;WD)(A;CI;KR;;;BU)");
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        c.prepare(registry);

        EXPECT_EQ(IDOK, Run({ Fill(VALID), Click(IDOK) }));
        ExpectBoxes({ SUCCESS_TEXT });
        EXPECT_EQ(PROTECTED_DACL, registry.Dacl(SETTINGS_KEY));
        EXPECT_EQ(SzData("alice"), registry.Get(SETTINGS_KEY, "DefaultUserName").data);
        EXPECT_EQ("s3cret", Unprotect(registry.Get(SETTINGS_KEY, "DefaultPassword").data));
        EXPECT_EQ(2000u, registry.Get(SETTINGS_KEY, "DialogDelay").Dword());
    }
}

// ---- failures to store ----

TEST_F(SetupWindow, WithoutTheRightToCreateTheKeyShowsOnlyTheKeyMessageAndStaysOpen)
{
    struct Case {
        const char* name;
        std::function<void(RegistrySandbox&)> prepare;
    };
    const Case cases[] = {
        { "key read-only",
          [](RegistrySandbox& reg) {
              reg.SetString(SETTINGS_KEY, "DefaultUserName", "old");
              reg.DenyWrite(SETTINGS_KEY);
          } },
        { "key and its parent read-only",
          [](RegistrySandbox& reg) {
              reg.SetString(SETTINGS_KEY, "DefaultUserName", "old");
              reg.SetDword(SETTINGS_KEY, "DialogDelay", 8);
              reg.DenyWrite(PARENT_KEY);
              reg.DenyWrite(SETTINGS_KEY);
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        c.prepare(registry);
        const KeySnapshot before = registry.Snapshot(PARENT_KEY);
        const std::string daclBefore = registry.Dacl(SETTINGS_KEY);

        Shown shown;
        EXPECT_EQ(STILL_OPEN, Run({ Fill(VALID), Click(IDOK), [&](HWND h) { shown = Read(h); } }));
        ExpectBoxes({ KEY_FAILED_TEXT });
        ExpectShows(VALID, shown);
        EXPECT_TRUE(before == registry.Snapshot(PARENT_KEY));
        EXPECT_EQ(daclBefore, registry.Dacl(SETTINGS_KEY));
    }
}

TEST_F(SetupWindow, AFailedValueWriteShowsBothMessagesAttemptsEveryWriteAndStaysOpen)
{
    const std::vector<std::string> names(std::begin(VALUE_NAMES), std::end(VALUE_NAMES));
    for (const std::string& failing : names) {
        SCOPED_TRACE("failing: " + failing);
        FreshCase();
        RegistryApiRecorder writes;
        writes.faults.push_back({ "RegSetValueExA", failing, ERROR_ACCESS_DENIED });

        std::vector<std::string> texts;
        std::vector<std::string> attempted;
        std::vector<std::string> stored;
        INT_PTR nResult = Run({
            Fill(VALID),
            Click(IDOK),
            [&](HWND) {
                texts = boxes.Texts();
                attempted = writes.Names();
                stored = registry.ValueNames(SETTINGS_KEY);
                writes.faults.clear();
            },
            Click(IDOK),
        });

        EXPECT_EQ((std::vector<std::string>{ VALUES_FAILED_TEXT, KEY_FAILED_TEXT }), texts);
        // Marked under way first; the mark stays on a store that failed.
        std::vector<std::string> marked = { "PendingEntry" };
        marked.insert(marked.end(), names.begin(), names.end());
        EXPECT_EQ(marked, attempted);
        std::vector<std::string> others = AllBut(names, failing);
        others.push_back("PendingEntry");
        std::sort(others.begin(), others.end());
        EXPECT_EQ(others, stored);

        // The window stayed open: it stores once the fault is gone.
        EXPECT_EQ(IDOK, nResult);
        ExpectBoxes({ VALUES_FAILED_TEXT, KEY_FAILED_TEXT, SUCCESS_TEXT });
        EXPECT_EQ(names.size(), registry.ValueNames(SETTINGS_KEY).size());
    }
}

// ---- cancelling ----

TEST_F(SetupWindow, CancellingAfterEditingLeavesTheKeyExactlyAsItWas)
{
    struct Way {
        const char* name;
        Step step;
    };
    const Way ways[] = {
        { "Cancel button", Click(IDCANCEL) },
        { "Esc", Press(VK_ESCAPE) },
        { "close box", [](HWND h) { SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0); } },
    };
    for (bool stored : { false, true }) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (stored ? ", values stored" : ", nothing stored"));
            FreshCase();
            if (stored) {
                registry.SetString(SETTINGS_KEY, "DefaultUserName", "old");
                registry.SetString(SETTINGS_KEY, "DefaultPassword", "old plain");
                registry.SetString(SETTINGS_KEY, "AutoAdminLogon", "0");
                registry.SetString(SETTINGS_KEY, "ForceKestrove", "0");
                registry.SetDword(SETTINGS_KEY, "DialogDelay", 3);
            }
            const KeySnapshot before = registry.Snapshot(PARENT_KEY);
            const std::string daclBefore = registry.Dacl(SETTINGS_KEY);

            EXPECT_EQ(IDCANCEL, Run({ Fill({ "new", "new pw", "NEW", false, "99" }), way.step }));
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_TRUE(before == registry.Snapshot(PARENT_KEY));
            EXPECT_EQ(daclBefore, registry.Dacl(SETTINGS_KEY));
        }
    }
}

// ---- every call failing in turn ----

const Entries DEFAULTS = { "", "", "", true, "0" };

TEST_F(SetupWindow, OpensWhateverItsReadsMeetAndSaysNothing)
{
    WarmUpForHandleCounts();
    struct Case {
        const char* name;
        std::function<void(RegistrySandbox&, RegistryApiRecorder&)> fail;
        Entries shown;
    };
    const Case cases[] = {
        { "nothing failing", [](RegistrySandbox&, RegistryApiRecorder&) {},
          { "alice", "s3cret", "HALVENMARK", true, "2500" } },
        { "the key refuses writing", [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.DenyWrite(SETTINGS_KEY); },
          DEFAULTS },
        { "no key", [](RegistrySandbox& reg, RegistryApiRecorder&) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, PARENT_KEY); },
          DEFAULTS },
        { "no user name",
          [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.Delete(SETTINGS_KEY, "DefaultUserName"); },
          { "", "s3cret", "HALVENMARK", true, "2500" } },
        { "a user name too long to read",
          [](RegistrySandbox& reg, RegistryApiRecorder&) {
              reg.SetString(SETTINGS_KEY, "DefaultUserName", std::string(600, 'u'));
          },
          { "", "s3cret", "HALVENMARK", true, "2500" } },
        { "unprotecting refused",
          [](RegistrySandbox&, RegistryApiRecorder& api) {
              api.faults.push_back({ "CryptUnprotectData", "", ERROR_ACCESS_DENIED });
          },
          { "alice", "", "HALVENMARK", true, "2500" } },
        { "a protected password cut short",
          [](RegistrySandbox& reg, RegistryApiRecorder&) {
              reg.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect("s3cret").substr(0, 40));
          },
          { "alice", "", "HALVENMARK", true, "2500" } },
        { "no password", [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.Delete(SETTINGS_KEY, "DefaultPassword"); },
          { "alice", "", "HALVENMARK", true, "2500" } },
        { "no domain", [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.Delete(SETTINGS_KEY, "DefaultDomain"); },
          { "alice", "s3cret", "", true, "2500" } },
        { "no delay", [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.Delete(SETTINGS_KEY, "DialogDelay"); },
          { "alice", "s3cret", "HALVENMARK", true, "0" } },
        { "a delay stored as text",
          [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.SetString(SETTINGS_KEY, "DialogDelay", "100"); },
          { "alice", "s3cret", "HALVENMARK", true, "0" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        RegistryApiRecorder api;
        registry.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
        registry.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect("s3cret"));
        registry.SetString(SETTINGS_KEY, "DefaultDomain", "HALVENMARK");
        registry.SetString(SETTINGS_KEY, "AutoAdminLogon", "0");
        registry.SetDword(SETTINGS_KEY, "DialogDelay", 2500);
        c.fail(registry, api);
        const KeySnapshot before = registry.Snapshot(PARENT_KEY);
        const DWORD handles = HandleCount();

        Shown shown;
        EXPECT_EQ(IDCANCEL, Run({ [&](HWND h) { shown = Read(h); }, Press(VK_ESCAPE) }));

        ExpectShows(c.shown, shown);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_TRUE(before == registry.Snapshot(PARENT_KEY));
        EXPECT_EQ(handles, HandleCount());
    }
}

TEST_F(SetupWindow, SaysWhichStoreFailedStoresNoPasswordUnprotectedAndStaysOpen)
{
    WarmUpForHandleCounts();
    const std::vector<std::string> BOTH = { VALUES_FAILED_TEXT, KEY_FAILED_TEXT };
    const std::vector<std::string> ALL(std::begin(VALUE_NAMES), std::end(VALUE_NAMES));
    auto allBut = [&](const std::string& name) { return AllBut(ALL, name); };
    struct Case {
        std::string name;
        std::function<void(RegistrySandbox&, RegistryApiRecorder&)> fail;
        std::vector<std::string> texts;
        std::vector<std::string> stored;    // value names in the key afterwards, in write order
    };
    std::vector<Case> cases = {
        { "the key refuses writing", [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.DenyWrite(SETTINGS_KEY); },
          { KEY_FAILED_TEXT }, {} },
        // A non-volatile key cannot live under a volatile one.
        { "the parent is volatile",
          [](RegistrySandbox&, RegistryApiRecorder&) {
              HKEY hKey = NULL;
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, PARENT_KEY, 0, NULL, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, NULL, &hKey,
                              NULL);
              RegCloseKey(hKey);
          },
          { KEY_FAILED_TEXT }, {} },
        { "the DACL refused",
          [](RegistrySandbox&, RegistryApiRecorder& api) {
              api.faults.push_back({ "RegSetKeySecurity", "", ERROR_ACCESS_DENIED });
          },
          BOTH, {} },
        { "the DACL out of memory",
          [](RegistrySandbox&, RegistryApiRecorder& api) {
              api.faults.push_back({ "RegSetKeySecurity", "", ERROR_NOT_ENOUGH_MEMORY });
          },
          BOTH, {} },
        { "protecting refused",
          [](RegistrySandbox&, RegistryApiRecorder& api) {
              api.faults.push_back({ "CryptProtectData", "", ERROR_ACCESS_DENIED });
          },
          BOTH, allBut("DefaultPassword") },
        // With the provider's registration gone, data protection fails for real.
        { "no data protection provider",
          [](RegistrySandbox&, RegistryApiRecorder&) {
              RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Cryptography");
          },
          BOTH, allBut("DefaultPassword") },
    };
    // Refused writes are covered above; here each write fails another way.
    for (const auto& name : ALL) {
        cases.push_back({ "writing " + name + " out of resources",
                          [name](RegistrySandbox&, RegistryApiRecorder& api) {
                              api.faults.push_back({ "RegSetValueExA", name, ERROR_NO_SYSTEM_RESOURCES });
                          },
                          BOTH, allBut(name) });
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        RegistryApiRecorder api;
        c.fail(registry, api);
        const DWORD handles = HandleCount();

        Shown shown;
        EXPECT_EQ(STILL_OPEN, Run({ Fill(VALID), Click(IDOK), [&](HWND h) { shown = Read(h); } }));

        ExpectBoxes(c.texts);
        ExpectShows(VALID, shown);
        std::vector<std::string> stored;
        for (const auto& name : ALL) {
            if (registry.Get(SETTINGS_KEY, name.c_str()).exists)
                stored.push_back(name);
        }
        EXPECT_EQ(c.stored, stored);
        RegValue password = registry.Get(SETTINGS_KEY, "DefaultPassword");
        EXPECT_TRUE(!password.exists || password.data.find(VALID.password) == std::string::npos);
        EXPECT_EQ(handles, HandleCount());
    }
}

// ---- long and odd entries ----

// Puts a text into a box as a program would (WM_SETTEXT, past the box's
// limit) or as typing and pasting do (EM_REPLACESEL, within it).
Step Put(int nID, const std::string& text, bool asTyped)
{
    return [=](HWND hDlg) {
        HWND hBox = GetDlgItem(hDlg, nID);
        if (asTyped) {
            SendMessageA(hBox, EM_SETSEL, 0, -1);
            SendMessageA(hBox, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
        } else {
            SetWindowTextA(hBox, text.c_str());
        }
    };
}

TEST_F(SetupWindow, LongAndOddEntriesAreStoredWholeOrRefused)
{
    const std::string digits(10000, '7');
    struct Case {
        std::string name;
        int id;
        std::string text;
        bool asTyped;
        std::vector<std::string> texts;     // shown on OK
        const char* value;                  // what is then stored under it; NULL when refused
        std::string stored;
    };
    const std::string prompt = WHOLE_NUMBER_TEXT;
    std::vector<Case> cases = {
        { "a user name of 10,000 characters, typed", IDC_USERNAME, std::string(10000, 'u'), true, { LONG_USER_TEXT },
          NULL, "" },
        { "a user name of 40,000 characters, past the box's limit", IDC_USERNAME, std::string(40000, 'u'), false,
          { LONG_USER_TEXT }, NULL, "" },
        { "a domain of 10,000 characters, typed", IDC_DOMAIN, std::string(10000, 'd'), true, { LONG_DOMAIN_TEXT },
          NULL, "" },
        { "a domain of 40,000 characters, past the box's limit", IDC_DOMAIN, std::string(40000, 'd'), false,
          { LONG_DOMAIN_TEXT }, NULL, "" },
        { "a password of 10,000 characters, typed", IDC_PASSWORD, std::string(10000, 'p'), true, { SUCCESS_TEXT },
          "DefaultPassword", std::string(10000, 'p') },
        { "a password of 32,767 characters, the most the logon secret holds", IDC_PASSWORD, std::string(32767, 'p'),
          false, { SUCCESS_TEXT }, "DefaultPassword", std::string(32767, 'p') },
        { "a password of 32,768 characters, one more", IDC_PASSWORD, std::string(32768, 'p'), false,
          { LONG_PASSWORD_TEXT }, NULL, "" },
        { "a password of 40,000 characters, past the box's limit", IDC_PASSWORD, std::string(40000, 'p'), false,
          { LONG_PASSWORD_TEXT }, NULL, "" },
        { "blanks only as user name", IDC_USERNAME, "   ", true, { SUCCESS_TEXT }, "DefaultUserName", "   " },
        { "blanks only as password", IDC_PASSWORD, "   ", true, { SUCCESS_TEXT }, "DefaultPassword", "   " },
        { "blanks only as domain", IDC_DOMAIN, "   ", true, { SUCCESS_TEXT }, "DefaultDomain", "   " },
        { "blanks only as delay", IDC_DELAY, "   ", false, { prompt }, NULL, "" },
        { "letters pasted as delay", IDC_DELAY, "abc", false, { prompt }, NULL, "" },
        { "two signs pasted as delay", IDC_DELAY, "--5", false, { prompt }, NULL, "" },
        { "a sign and a blank pasted as delay", IDC_DELAY, "- 5", false, { prompt }, NULL, "" },
        { "a negative delay pasted", IDC_DELAY, "-12", false, { NEGATIVE_DELAY_TEXT }, NULL, "" },
        { "a delay of eleven digits pasted", IDC_DELAY, "99999999999", false, { prompt }, NULL, "" },
        { "a delay one past the largest whole number pasted", IDC_DELAY, "2147483648", false, { prompt }, NULL, "" },
        { "a delay of 10,000 digits", IDC_DELAY, digits, false, { prompt }, NULL, "" },
    };
    // A whole number with more around it: what the system reads in the box
    // is stored, by its own rules for signs, blanks and letters.
    const struct { const char* text; DWORD stored; } delays[] = {
        { "+5", 5 }, { " 42 ", 42 }, { "2147483647", 2147483647 },
        { "12abc", SystemReadsTrailingLetters() ? 12u : 0u },
    };
    for (const auto& delay : delays) {
        cases.push_back({ std::string("the delay ") + delay.text, IDC_DELAY, delay.text, false, { SUCCESS_TEXT },
                          "DialogDelay", std::string(reinterpret_cast<const char*>(&delay.stored), sizeof(DWORD)) });
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        int shownLength = -1;
        Run({
            Fill(VALID),
            Put(c.id, c.text, c.asTyped),
            [&](HWND h) { shownLength = GetWindowTextLengthA(GetDlgItem(h, c.id)); },
            Click(IDOK),
        });

        EXPECT_EQ(static_cast<int>(c.text.size()), shownLength) << "the box holds the whole text";
        ExpectBoxes(c.texts);
        if (c.value == NULL) {
            EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
            continue;
        }
        RegValue stored = registry.Get(SETTINGS_KEY, c.value);
        if (c.id == IDC_PASSWORD)
            EXPECT_TRUE(c.stored == Unprotect(stored.data)) << Unprotect(stored.data).size() << " characters stored";
        else if (c.id == IDC_DELAY)
            EXPECT_EQ(c.stored, stored.data);
        else
            EXPECT_EQ(SzData(c.stored), stored.data);
    }
}

}  // namespace

// ---- text outside the code page, and a password this machine cannot read ----

namespace {

// Text as typed or pasted into a Unicode window: WM_SETTEXT in its W form.
Step PutWide(int nID, const std::wstring& text)
{
    return [=](HWND hDlg) { SendMessageW(GetDlgItem(hDlg, nID), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())); };
}

}  // namespace

TEST_F(SetupWindow, IsAUnicodeWindowThatStoresTheCodePagesTextExactlyAndRefusesTheRest)
{
    struct Case
    {
        const char* label;
        int id;
        std::wstring text;
        const char* refusal;        // NULL: stored
        const char* value;
        std::string stored;         // in the code page
    };
    const Case cases[] = {
        { "a user name in the code page", IDC_USERNAME, L"J\u00FCrgen", NULL, "DefaultUserName", "J\xFCrgen" },
        { "a password in the code page", IDC_PASSWORD, L"p\u00E4ssw\u00F6rd", NULL, "DefaultPassword", "p\xE4ssw\xF6rd" },
        { "a domain in the code page", IDC_DOMAIN, L"M\u00DCNCHEN", NULL, "DefaultDomain", "M\xDC" "NCHEN" },
        { "a Cyrillic user name", IDC_USERNAME, L"\u041A\u0438\u043E\u0441\u043A",
          "The user name must use only characters of this system's code page.", NULL, "" },
        { "a Cyrillic password", IDC_PASSWORD, L"\u043F\u0430\u0440\u043E\u043B\u044C",
          "The password must use only characters of this system's code page.", NULL, "" },
        { "a Japanese domain", IDC_DOMAIN, L"\u30C9\u30E1\u30A4\u30F3",
          "The domain must use only characters of this system's code page.", NULL, "" },
        // No best fit: "A" for an A with a ring above would log on as someone else.
        { "a letter the code page has only a look-alike of", IDC_USERNAME, L"\u0100lice",
          "The user name must use only characters of this system's code page.", NULL, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FreshCase();
        Shown shown;
        bool windowOpen = false;
        INT_PTR nResult = Run({
            Fill(VALID),
            PutWide(c.id, c.text),
            Click(IDOK),
            [&](HWND h) {
                // Another test's window may have taken the activation, and
                // with it the focus: the window gives it back when active.
                SetActiveWindow(h);
                shown = Read(h);
                windowOpen = IsWindow(h) != FALSE;
            },
        });
        if (c.refusal == NULL) {
            EXPECT_EQ(IDOK, nResult);
            ExpectBoxes({ SUCCESS_TEXT });
            RegValue stored = registry.Get(SETTINGS_KEY, c.value);
            if (c.id == IDC_PASSWORD)
                EXPECT_EQ(c.stored, Unprotect(stored.data));
            else
                EXPECT_EQ(SzData(c.stored), stored.data);
            continue;
        }
        EXPECT_EQ(STILL_OPEN, nResult);
        EXPECT_TRUE(windowOpen);
        ExpectBoxes({ c.refusal });
        EXPECT_EQ(c.id, shown.focusId);
        EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
    }
}

// A key made on another machine shows an empty password box: OK with it
// empty must not store the empty password over the one that works there.
TEST_F(SetupWindow, NeverStoresTheEmptyPasswordOverOneItCannotRead)
{
    const char* const UNREADABLE_TEXT =
        "The stored password cannot be read on this machine (it was stored on another one, or damaged): enter the "
        "password again.";
    struct Case
    {
        const char* label;
        std::function<void(RegistrySandbox&)> store;
        std::string typed;
        bool refused;
    };
    auto elsewhere = [](RegistrySandbox& r) {
        std::string data = Protect("s3cret");
        data[100] = static_cast<char>(data[100] ^ 0x5A);
        r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, data);
    };
    const Case cases[] = {
        { "unreadable, the box left empty", elsewhere, "", true },
        { "unreadable, a password typed", elsewhere, "n3w one", false },
        { "of another type, the box left empty",
          [](RegistrySandbox& r) { r.SetDword(SETTINGS_KEY, "DefaultPassword", 1); }, "", true },
        { "empty, the box left empty", [](RegistrySandbox& r) { r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, ""); },
          "", false },
        { "missing, the box left empty", [](RegistrySandbox&) {}, "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FreshCase();
        registry.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
        c.store(registry);
        const KeySnapshot before = registry.Snapshot(SETTINGS_KEY);
        Shown shown;
        INT_PTR nResult = Run({
            [&](HWND h) { SetDlgItemTextA(h, IDC_PASSWORD, c.typed.c_str()); },
            Click(IDOK),
            [&](HWND h) {
                SetActiveWindow(h);     // as above
                shown = Read(h);
            },
        });
        if (c.refused) {
            EXPECT_EQ(STILL_OPEN, nResult);
            ExpectBoxes({ UNREADABLE_TEXT });
            EXPECT_EQ(IDC_PASSWORD, shown.focusId);
            EXPECT_TRUE(before == registry.Snapshot(SETTINGS_KEY));
            continue;
        }
        EXPECT_EQ(IDOK, nResult);
        ExpectBoxes({ SUCCESS_TEXT });
        RegValue password = registry.Get(SETTINGS_KEY, "DefaultPassword");
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), password.type);
        EXPECT_EQ(c.typed, c.typed.empty() ? password.data : Unprotect(password.data));
    }
}

// The setup window works on a managed account's settings as on any: OK as
// it opened keeps them managed, and so does another delay; a person who
// types a password in, or names another account (its user name or domain),
// takes the account out of management, since a person then knows it or it
// is no longer the one Kestrove made hers. A name in other letters is the
// same account.
TEST_F(SetupWindow, APersonsChangeOfTheAccountEndsTheManagementAndNoOtherDoes)
{
    const struct
    {
        const char* label;
        int nIDC;               // the box changed; 0 for none
        const char* text;
        bool endsIt;
    } cases[] = {
        { "OK as it opened", 0, "", false },
        { "another delay", IDC_DELAY, "250", false },
        { "the user name in capitals", IDC_USERNAME, "KIOSK", false },
        { "a password typed in", IDC_PASSWORD, "a person's", true },
        { "another user name", IDC_USERNAME, "administrator", true },
        { "another domain", IDC_DOMAIN, "CORP", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FreshCase();
        registry.SetString(SETTINGS_KEY, "DefaultUserName", "kiosk");
        registry.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect("Kq7#managed-password-24x"));
        registry.SetString(SETTINGS_KEY, "DefaultDomain", "");
        registry.SetDword(SETTINGS_KEY, "ManagedAccount", 1);
        ULONGLONG when = 0x01DB000000000000ULL;
        registry.SetBytes(SETTINGS_KEY, "PasswordLastSet", REG_QWORD, std::string(reinterpret_cast<char*>(&when), 8));
        EXPECT_EQ(IDOK, Run({
            [&](HWND h) {
                if (c.nIDC != 0)
                    SetDlgItemTextA(h, c.nIDC, c.text);
            },
            Click(IDOK),
        }));
        ExpectBoxes({ SUCCESS_TEXT });
        EXPECT_EQ(!c.endsIt, registry.Get(SETTINGS_KEY, "ManagedAccount").exists);
        EXPECT_EQ(!c.endsIt, registry.Get(SETTINGS_KEY, "PasswordLastSet").exists);
        EXPECT_EQ(c.nIDC == IDC_PASSWORD ? c.text : "Kq7#managed-password-24x",
                  Unprotect(registry.Get(SETTINGS_KEY, "DefaultPassword").data));
    }
}
