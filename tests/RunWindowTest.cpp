/*
 * Tests the run window dialog, which reads logon settings from the settings key, shows its
 * progress in IDC_STATUS, copies the values into the logon key after DialogDelay-timed steps and
 * hands the password to the secret store, and also tests the remove mode, which undoes this
 * without a window. Each test prepares registry contents, runs the dialog modally with
 * DialogScript callbacks that receive the dialog once its loop runs, then checks status texts,
 * message boxes, timers, recorded registry calls and the result. The later tests push tables of
 * FailingCall cases through RunEach, each case breaking one call or precondition.
 */
#include "TestSupport.h"

#include "../app/KestroveDlg.h"

#include <algorithm>

// Fixture shared by the single-scenario tests; its recorders watch the status control and the
// registry calls across the whole test.
class RunWindow : public KestroveTest
{
protected:
    void SetUp() override
    {
        KestroveTest::SetUp();
        // Gives the logon key a known value, so value-name checks have a fixed baseline and "the
        // logon key is untouched" can be compared.
        registry.SetString(LOGON_KEY, "Shell", "explorer.exe");
    }

    // Stores a complete set of settings in the fixture's registry, password as plain text, with
    // the given step delay.
    void StoreSettings(DWORD delay)
    {
        registry.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
        registry.SetString(SETTINGS_KEY, "DefaultPassword", "secret");
        registry.SetString(SETTINGS_KEY, "DefaultDomain", "CORP");
        registry.SetString(SETTINGS_KEY, "AutoAdminLogon", "1");
        registry.SetString(SETTINGS_KEY, "ForceKestrove", "1");
        registry.SetDword(SETTINGS_KEY, "DialogDelay", delay);
    }

    // The user name reaching the logon key is the marker that the write step has run.
    bool Applied() const { return registry.Get(LOGON_KEY, "DefaultUserName").Text() == "alice"; }

    // Drops the tick counts kept with each status text and keeps only the texts, in the order they
    // were shown.
    std::vector<std::string> StatusTexts() const
    {
        std::vector<std::string> result;
        for (const auto& text : status.texts)
            result.push_back(text.first);
        return result;
    }

    // Records each text set on the status control together with the tick count at which it was
    // set.
    TextRecorder status{ IDC_STATUS };
    RegistryApiRecorder api;
};

// Each row fails the read in a different way; a userNameType of -1 matches no branch below, so the
// settings key is never created.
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
        // A fresh sandbox and box recorder per row, so one row's values and boxes cannot leak into
        // the next.
        RegistrySandbox sandbox;
        MessageBoxRecorder recorder;
        if (c.userNameType == REG_NONE)
            sandbox.SetString(SETTINGS_KEY, "DefaultDomain", "CORP");
        else if (c.userNameType == REG_SZ)
            sandbox.SetString(SETTINGS_KEY, "DefaultUserName", c.userName);
        else if (c.userNameType == REG_DWORD)
            sandbox.SetDword(SETTINGS_KEY, "DefaultUserName", 7);
        // Taken before the run so that afterwards it proves nothing at all was written to the
        // logon key.
        KeySnapshot before = sandbox.Snapshot(LOGON_KEY);

        HWND hWndOwner = NULL;
        // The owner of the box window shows that the box belongs to the dialog rather than the
        // desktop.
        recorder.onBox = [&](HWND hBox) { hWndOwner = GetWindow(hBox, GW_OWNER); };
        // No callbacks: a read failure must end the dialog before its loop runs, which LoopRan
        // checks below.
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

// A missing DialogDelay is treated like a stored 0: the values are written and the dialog ends
// with IDOK before its loop starts, so only the first status text is ever shown.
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
        // The timed runs below expect 0 here, so the immediate ending differs from the timed one
        // in the quit message it leaves.
        EXPECT_EQ(-1, TakeQuitMessage());
    }
    // Checked once after both rounds, against the fixture's box recorder.
    EXPECT_TRUE(boxes.boxes.empty());
}

// With the largest delay the apply timer never fires during the test; the callback sees the first
// text, nothing applied, and then cancels with Escape.
TEST_F(RunWindow, WaitsOneStoredDelayBeforeWritingAnything)
{
    StoreSettings(4294967295u);
    TimerRecorder timers;
    CKestroveDlg dlg;
    DialogScript script({ [&](HWND hDlg) {
        EXPECT_EQ("Getting registry values...", ItemText(hDlg, IDC_STATUS));
        EXPECT_FALSE(Applied());
        PostMessageA(hDlg, WM_KEYDOWN, VK_ESCAPE, 0);
    } });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());

    // Unsigned: the largest delay there is.
    EXPECT_EQ((std::vector<std::pair<UINT_PTR, UINT>>{ { IDT_APPLY, 4294967295u } }), timers.timers);
    EXPECT_FALSE(Applied());
}

// The 60000 row would exceed the 30-second bound below if any refused step still waited; the 100
// row lets the apply timer run and refuses only the later two.
TEST_F(RunWindow, ATimerThatCannotBeSetGoesOnAtOnce)
{
    // A step whose timer the system refuses runs straight away, so the window
    // never waits for a timer that does not exist.
    static const struct { const char* label; DWORD delay; std::vector<UINT_PTR> refused; } cases[] = {
        { "every timer refused", 60000, { IDT_APPLY, IDT_DONE, IDT_QUIT } },
        { "the last two refused", 100, { IDT_DONE, IDT_QUIT } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        status.texts.clear();
        sandbox.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
        sandbox.SetDword(SETTINGS_KEY, "DialogDelay", c.delay);
        TimerRecorder timers;
        timers.refuse = c.refused;

        DialogScript script({});
        CKestroveDlg dlg;
        DWORD start = GetTickCount();
        dlg.DoModal();

        // Well under the 60000 delay, so a wait on any refused timer would trip this.
        EXPECT_LT(GetTickCount() - start, 30000u) << "waited for a timer that was never set";
        EXPECT_EQ(0, TakeQuitMessage());
        EXPECT_EQ("alice", sandbox.Get(LOGON_KEY, "DefaultUserName").Text());
        EXPECT_EQ((std::vector<std::string>{ "Getting registry values...", "Setting registry values...",
                                             "Kestrove finished updating registry." }),
                  StatusTexts());
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// Three timed steps follow the first text: the apply step, the finished text, and the end.
TEST_F(RunWindow, ShortDelayStepsThroughTheThreeTextsAndQuits)
{
    const DWORD delay = 150;
    StoreSettings(delay);
    bool appliedBeforeFirstTimer = true;
    // The callback runs inside the loop before the first timer fires, so the values must not be
    // applied yet.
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
        // For example, with a delay of 150 a gap of 135 passes the lower check, since 135 + 20 =
        // 155, while a gap of 600 fails the upper one.
        DWORD gap = status.texts[i].second - status.texts[i - 1].second;
        EXPECT_GE(gap + 20, delay) << "before text " << i;
        EXPECT_LT(gap, delay * 4) << "before text " << i;
    }
    // Three delays in all: two between the texts and one before the dialog ends.
    EXPECT_GE(elapsed + 20, 3 * delay);
    // The user name is written once, not again on later timer steps.
    EXPECT_EQ(1u, std::count(api.calls.begin(), api.calls.end(), "DefaultUserName"));
    EXPECT_TRUE(boxes.boxes.empty());
}

// A failed user name write shows one box owned by the dialog, yet the steps continue to the
// finished text and the quit; nothing after the user name is written.
TEST_F(RunWindow, FailedWriteShowsItsBoxAndTheRoadGoesOn)
{
    StoreSettings(50);
    api.faults.push_back({ "RegSetValueExA", "DefaultUserName", ERROR_ACCESS_DENIED });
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

// Either key during the first wait ends the dialog, Escape with IDCANCEL and Enter with IDOK,
// before any write is made and without a quit message.
TEST_F(RunWindow, EscOrEnterWhileWaitingEndsWithNothingWritten)
{
    static const struct { WPARAM key; INT_PTR result; } cases[] = { { VK_ESCAPE, IDCANCEL }, { VK_RETURN, IDOK } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Writes into the fixture's registry, so the second round starts from the same stored
        // settings.
        StoreSettings(1000);
        DialogScript script({ [&](HWND hDlg) { PostMessageA(hDlg, WM_KEYDOWN, c.key, 0); } });
        CKestroveDlg dlg;
        EXPECT_EQ(c.result, dlg.DoModal());
        EXPECT_TRUE(api.writes.empty());
        EXPECT_FALSE(Applied());
        EXPECT_EQ(-1, TakeQuitMessage());
    }
}

// Remove mode deletes the settings key and the logon key's AutoAdminLogon without opening the
// dialog or setting any status text.
TEST_F(RunWindow, RemoveModeShowsNothingAndOpensNoWindow)
{
    StoreSettings(1000);
    registry.SetString(LOGON_KEY, "AutoAdminLogon", "1");
    DialogScript script({});
    EXPECT_FALSE(RunApp("remove"));

    EXPECT_EQ(nullptr, script.Dialog());
    EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
    EXPECT_FALSE(registry.Get(LOGON_KEY, "AutoAdminLogon").exists);
    EXPECT_TRUE(status.texts.empty());
    EXPECT_TRUE(boxes.boxes.empty());

    // Nothing to remove, no right to remove: still nothing shown.
    registry.DenyWrite(LOGON_KEY);
    // The second run finds nothing left and the logon key is not writable, yet it still shows no
    // box.
    EXPECT_FALSE(RunApp("remove"));
    EXPECT_TRUE(boxes.boxes.empty());
    // The application's exit code after the remove runs is 0.
    EXPECT_EQ(0, theApp.ExitInstance());
}

// A 60000 delay keeps the apply timer from firing while the callbacks run; the first callback
// checks icons and placement and presses F1, and the second ends the dialog.
TEST_F(RunWindow, WindowCarriesItsIconIsCentredAndAsksForItsHelpTopic)
{
    StoreSettings(60000);
    CKestroveDlg dlg;
    DialogScript script({
        [&](HWND hDlg) {
            // The program's icon as the system loads it from the module, apart
            // from the application's LoadIcon: shared, so the same handle.
            HICON hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDR_MAINFRAME),
                                                        IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
            EXPECT_NE(nullptr, hIcon);
            EXPECT_EQ(reinterpret_cast<LRESULT>(hIcon), SendMessageA(hDlg, WM_GETICON, ICON_BIG, 0));
            EXPECT_EQ(reinterpret_cast<LRESULT>(hIcon), SendMessageA(hDlg, WM_GETICON, ICON_SMALL, 0));
            EXPECT_EQ(reinterpret_cast<LRESULT>(hIcon), SendMessageA(hDlg, WM_QUERYDRAGICON, 0, 0));

            const RECT rcWork = WorkArea();
            RECT rcWindow;
            GetWindowRect(hDlg, &rcWindow);
            // Centre against the work area's centre, allowing one pixel for rounding when halving
            // odd sizes.
            EXPECT_NEAR((rcWork.left + rcWork.right) / 2, (rcWindow.left + rcWindow.right) / 2, 1);
            EXPECT_NEAR((rcWork.top + rcWork.bottom) / 2, (rcWindow.top + rcWindow.bottom) / 2, 1);

            PostMessageA(hDlg, WM_KEYDOWN, VK_F1, 0);
        },
        [&](HWND hDlg) { PostMessageA(hDlg, WM_KEYDOWN, VK_ESCAPE, 0); },
    });
    dlg.DoModal();

    // Exactly one help request, recorded by the application rather than shown.
    ASSERT_EQ(1u, theApp.m_helpRequests.size());
    EXPECT_EQ(static_cast<DWORD_PTR>(0x20000 + 102), theApp.m_helpRequests[0].second);
    const std::string& file = theApp.m_helpRequests[0].first;
    ASSERT_GE(file.size(), 19u);
    // Nineteen characters are the backslash, the fourteen of the executable's base name and
    // ".HLP", so only the file's name is checked, not its folder.
    EXPECT_EQ("\\kestrove_tests.HLP", file.substr(file.size() - 19));
}

// ---- every call failing in turn ----

namespace {

using Prepare = std::function<void(RegistrySandbox&, RegistryApiRecorder&)>;
using Check = std::function<void(RegistrySandbox&, RegistryApiRecorder&)>;

// One row of a failure table, naming what to break, what the run must show, how it must end, and
// what the keys must hold afterwards.
struct FailingCall
{
    // Label shown in the test's trace for this row.
    std::string name;
    // Runs after the valid settings are stored, to break one thing.
    Prepare fail;
    std::vector<std::string> boxes;     // what the run window shows
    INT_PTR result;                     // how it ends
    Check check;                        // what it wrote or left alone
};

// Text of the single box shown when storing the secret or writing the user name fails.
const char* const SECRET_FAILED = "Error setting registry values.";
// Parent of the settings key; deleting its tree removes the settings key with it.
const char* const PARENT_KEY = "Software\\Halvenmark";

// Password stored protected as REG_BINARY; the logon key gets a stale plain-text password, so the
// checks can see whether it is removed. DialogDelay 0 makes every run finish before the loop.
void StoreValidSettings(RegistrySandbox& reg)
{
    reg.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
    reg.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect("s3cret"));
    reg.SetString(SETTINGS_KEY, "DefaultDomain", "CORP");
    reg.SetString(SETTINGS_KEY, "AutoAdminLogon", "1");
    reg.SetString(SETTINGS_KEY, "ForceKestrove", "1");
    reg.SetDword(SETTINGS_KEY, "DialogDelay", 0);
    reg.SetString(LOGON_KEY, "Shell", "explorer.exe");
    reg.SetString(LOGON_KEY, "DefaultPassword", "old plain");
}

// Callers sort their expected names before comparing against this list.
std::vector<std::string> LogonNames(RegistrySandbox& reg)
{
    return reg.ValueNames(LOGON_KEY);
}

// Runs the run window (or the remover) on each case's failure, in a sandbox
// of its own holding valid settings, and checks what it showed, how it ended,
// what it left in the keys, and that it holds no handle more afterwards.
void RunEach(const std::vector<FailingCall>& cases, bool remove)
{
    // Called before any count is taken, so the count compared at the end of each case measures
    // only what that case leaves open.
    WarmUpForHandleCounts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These locals take the place of the fixture's recorders, so every case starts with empty
        // records.
        RegistrySandbox reg;
        MessageBoxRecorder boxes;
        RegistryApiRecorder api;
        StoreValidSettings(reg);
        // Applied after the valid settings, so each case differs from the working setup in one
        // thing only.
        c.fail(reg, api);
        // Counted after the preparation, so handles the sandbox itself opens are not charged to
        // the run.
        const DWORD handles = HandleCount();

        DialogScript script({});
        if (remove) {
            EXPECT_FALSE(RunApp("remove"));
            EXPECT_EQ(nullptr, script.Dialog()) << "remove opens no window";
        } else {
            CKestroveDlg dlg;
            EXPECT_EQ(c.result, dlg.DoModal());
        }

        // With a delay of 0, both modes finish before any loop runs.
        EXPECT_FALSE(script.LoopRan());
        EXPECT_EQ(c.boxes, boxes.Texts());
        // Every box must be owned by the dialog; in remove mode the rows expect no boxes, so
        // nothing is checked here.
        for (const auto& box : boxes.boxes)
            EXPECT_EQ(script.Dialog(), box.hWndOwner) << box.text;
        c.check(reg, api);
        EXPECT_EQ(handles, HandleCount());
    }
}

// Preparation that changes nothing, for the baseline rows.
Prepare Nothing()
{
    return [](RegistrySandbox&, RegistryApiRecorder&) {};
}

// Captures by value, so the returned preparation keeps its own copies of the call, name and error
// after this returns.
Prepare FaultOn(const char* call, const std::string& name, LONG error)
{
    return [=](RegistrySandbox&, RegistryApiRecorder& api) { api.faults.push_back({ call, name, error }); };
}

// Status codes of the kind the LSA calls return, distinct from the Win32 errors used for the
// registry calls.
const LONG STATUS_DENIED = static_cast<LONG>(0xC0000022);          // STATUS_ACCESS_DENIED
const LONG STATUS_NO_RESOURCES = static_cast<LONG>(0xC000009A);    // STATUS_INSUFFICIENT_RESOURCES

}  // namespace

TEST(RunWindowFailing, ReadingTheSettings)
{
    // Sets the executable's name, which the message box captions and help file name are built
    // from.
    theApp.InitApplication("kestrove_tests.exe");
    const std::vector<std::string> OPEN_FAILED = { "Error opening registry to read values, run setup." };
    const std::vector<std::string> USER_FAILED = { "Error getting DefaultUserName registry values, run setup." };
    const std::vector<std::string> PASSWORD_FAILED = { "Error getting DefaultPassword registry values, run setup." };
    // After a read failure: no value written, no secret stored, and the logon key holds only its
    // two starting values.
    Check untouched = [](RegistrySandbox& reg, RegistryApiRecorder& api) {
        EXPECT_TRUE(api.writes.empty());
        EXPECT_TRUE(api.secrets.empty());
        EXPECT_EQ((std::vector<std::string>{ "DefaultPassword", "Shell" }), LogonNames(reg));
    };
    // The success check: user name and domain copied, the decoded password passed as the only
    // secret, and the stale plain-text password deleted.
    auto appliedWith = [](const std::wstring& secret, const std::string& domain) -> Check {
        return [=](RegistrySandbox& reg, RegistryApiRecorder& api) {
            EXPECT_EQ("alice", reg.Get(LOGON_KEY, "DefaultUserName").Text());
            EXPECT_EQ(domain, reg.Get(LOGON_KEY, "DefaultDomain").Text());
            ASSERT_EQ(1u, api.secrets.size());
            EXPECT_EQ(secret, api.secrets[0].data);
            EXPECT_FALSE(reg.Get(LOGON_KEY, "DefaultPassword").exists);
        };
    };
    const std::vector<FailingCall> cases = {
        { "nothing failing", Nothing(), {}, IDOK, appliedWith(L"s3cret", "CORP") },
        { "the settings key refuses reading",
          [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.SetSecurity(SETTINGS_KEY, "D:P"); }, OPEN_FAILED,
          IDCANCEL, untouched },
        { "no settings key",
          [](RegistrySandbox&, RegistryApiRecorder&) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, PARENT_KEY); }, OPEN_FAILED,
          IDCANCEL, untouched },
        { "no user name", [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.Delete(SETTINGS_KEY, "DefaultUserName"); },
          USER_FAILED, IDCANCEL, untouched },
        { "a user name of another type",
          [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.SetDword(SETTINGS_KEY, "DefaultUserName", 7); },
          USER_FAILED, IDCANCEL, untouched },
        { "a user name too long to read",
          [](RegistrySandbox& reg, RegistryApiRecorder&) {
              // Too long to read in full; a truncated read must fail, not pass a shortened name.
              reg.SetString(SETTINGS_KEY, "DefaultUserName", std::string(700, 'u'));
          },
          USER_FAILED, IDCANCEL, untouched },
        // A password that cannot be read is never taken for the empty one.
        { "unprotecting refused", FaultOn("CryptUnprotectData", "", ERROR_ACCESS_DENIED), PASSWORD_FAILED, IDCANCEL,
          untouched },
        { "a protected password cut short",
          [](RegistrySandbox& reg, RegistryApiRecorder&) {
              // Thirty bytes of the protected password, which must fail to decode rather than be
              // taken for an empty password.
              reg.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect("s3cret").substr(0, 30));
          },
          PASSWORD_FAILED, IDCANCEL, untouched },
        { "a password of another type",
          [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.SetDword(SETTINGS_KEY, "DefaultPassword", 7); },
          PASSWORD_FAILED, IDCANCEL, untouched },
        { "a plain-text password too long to read",
          [](RegistrySandbox& reg, RegistryApiRecorder&) {
              reg.SetString(SETTINGS_KEY, "DefaultPassword", std::string(700, 'p'));
          },
          PASSWORD_FAILED, IDCANCEL, untouched },
        { "a plain-text password of 499 characters",
          [](RegistrySandbox& reg, RegistryApiRecorder&) {
              // Accepted whole: the secret holds all 499 characters.
              reg.SetString(SETTINGS_KEY, "DefaultPassword", std::string(499, 'p'));
          },
          {}, IDOK, appliedWith(std::wstring(499, L'p'), "CORP") },
        { "an empty protected password",
          [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, ""); },
          {}, IDOK, appliedWith(L"", "CORP") },
        { "no password at all",
          [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.Delete(SETTINGS_KEY, "DefaultPassword"); },
          {}, IDOK, appliedWith(L"", "CORP") },
        { "no domain", [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.Delete(SETTINGS_KEY, "DefaultDomain"); },
          {}, IDOK, appliedWith(L"s3cret", "") },
        { "a delay stored as text, applied at once",
          [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.SetString(SETTINGS_KEY, "DialogDelay", "100"); }, {},
          IDOK, appliedWith(L"s3cret", "CORP") },
    };
    RunEach(cases, false);
}

TEST(RunWindowFailing, ApplyingTheSettings)
{
    // Sets the executable's name for captions, as in the read tests.
    theApp.InitApplication("kestrove_tests.exe");
    const std::vector<std::string> FAILED = { SECRET_FAILED };
    // The values written, in the logon key's order of names.
    auto written = [](std::vector<std::string> names, bool plainTextKept) -> Check {
        return [=](RegistrySandbox& reg, RegistryApiRecorder&) {
            std::vector<std::string> expected = names;
            expected.push_back("Shell");
            if (plainTextKept)
                expected.push_back("DefaultPassword");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, LogonNames(reg));
            if (plainTextKept)
                EXPECT_EQ("old plain", reg.Get(LOGON_KEY, "DefaultPassword").Text());
        };
    };
    // DefaultDomainName among them: a failure to write it is silent too.
    const std::vector<std::string> ALL = { "DefaultUserName", "DefaultDomain", "DefaultDomainName", "AutoAdminLogon",
                                           "ForceKestrove", "DontDisplayLastUserName" };
    // ALL without the one value whose write was made to fail.
    auto allBut = [&](const std::string& name) { return AllBut(ALL, name); };
    std::vector<FailingCall> cases = {
        { "nothing failing", Nothing(), {}, IDOK, written(ALL, false) },
        // Without the right to the logon key nothing is written, unnoticed.
        { "the logon key refuses writing",
          [](RegistrySandbox& reg, RegistryApiRecorder&) { reg.DenyWrite(LOGON_KEY); }, {}, IDOK,
          written({}, true) },
        { "no logon key",
          [](RegistrySandbox&, RegistryApiRecorder&) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, LOGON_KEY); }, {}, IDOK,
          [](RegistrySandbox& reg, RegistryApiRecorder& api) {
              EXPECT_FALSE(reg.KeyExists(LOGON_KEY));
              EXPECT_TRUE(api.writes.empty());
          } },
        { "the policy refused", FaultOn("LsaOpenPolicy", "", STATUS_DENIED), FAILED, IDOK, written(ALL, true) },
        { "the policy out of resources", FaultOn("LsaOpenPolicy", "", STATUS_NO_RESOURCES), FAILED, IDOK,
          written(ALL, true) },
        { "the secret refused", FaultOn("LsaStorePrivateData", "store", STATUS_DENIED), FAILED, IDOK,
          written(ALL, true) },
        { "the system's secret store, a stub here",
          [](RegistrySandbox&, RegistryApiRecorder& api) { api.systemSecretStore = true; }, FAILED, IDOK,
          written(ALL, true) },
        // The secret holds the password; a plain-text copy that will not go
        // is one more delete that goes unnoticed.
        { "deleting the plain text refused", FaultOn("RegDeleteValueA", "DefaultPassword", ERROR_ACCESS_DENIED), {},
          IDOK, written(ALL, true) },
        { "deleting the plain text out of resources",
          FaultOn("RegDeleteValueA", "DefaultPassword", ERROR_NO_SYSTEM_RESOURCES), {}, IDOK, written(ALL, true) },
    };
    // Each write is failed once with a refusal and once with lack of resources.
    for (LONG error : { ERROR_ACCESS_DENIED, ERROR_NO_SYSTEM_RESOURCES }) {
        const std::string how = error == ERROR_ACCESS_DENIED ? " refused" : " out of resources";
        // The user name stops everything after it.
        cases.push_back({ "writing DefaultUserName" + how, FaultOn("RegSetValueExA", "DefaultUserName", error), FAILED,
                          IDOK, [](RegistrySandbox& reg, RegistryApiRecorder& api) {
                              EXPECT_TRUE(api.secrets.empty());
                              EXPECT_EQ((std::vector<std::string>{ "DefaultPassword", "Shell" }), LogonNames(reg));
                          } });
        // Starts at 1, skipping the user name handled just above; every other failed write is
        // silent and leaves the rest written and the plain text removed.
        for (size_t i = 1; i < ALL.size(); i++)
            cases.push_back({ "writing " + ALL[i] + how, FaultOn("RegSetValueExA", ALL[i], error), {}, IDOK,
                              written(allBut(ALL[i]), false) });
    }
    RunEach(cases, false);
}

TEST(RunWindowFailing, RemovingSaysNothingAndGoesOnWhereItCan)
{
    // Sets the executable's name, as in the other failure tests.
    theApp.InitApplication("kestrove_tests.exe");
    // Logon values that remove deletes; the user name stays in the logon key.
    const std::vector<std::string> LOGON_REMOVED = { "DefaultDomain", "AutoAdminLogon", "ForceKestrove",
                                                     "DontDisplayLastUserName", "DefaultPassword" };
    const std::vector<std::string> SETTINGS = { "DefaultUserName", "DefaultPassword", "DefaultDomain",
                                                "AutoAdminLogon", "ForceKestrove", "DialogDelay" };
    // What stays of the logon key's values (besides "Shell" and the user
    // name), and of the settings key.
    struct Left
    {
        // Logon values expected to remain besides Shell and the user name.
        std::vector<std::string> logon;
        // Whether the settings key must still exist.
        bool settingsKey;
        // Value names expected to remain in the settings key.
        std::vector<std::string> settings;
        // Whether the last secret call recorded was a clearing one.
        bool secretCleared;
    };
    auto left = [](Left expected) -> Check {
        // Builds the expected logon names, sorted, and also checks that the parent key is never
        // removed.
        return [=](RegistrySandbox& reg, RegistryApiRecorder& api) {
            std::vector<std::string> logon = expected.logon;
            logon.push_back("Shell");
            logon.push_back("DefaultUserName");
            std::sort(logon.begin(), logon.end());
            EXPECT_EQ(logon, LogonNames(reg));
            EXPECT_EQ(expected.settingsKey, reg.KeyExists(SETTINGS_KEY));
            std::vector<std::string> settings = expected.settings;
            std::sort(settings.begin(), settings.end());
            EXPECT_EQ(settings, reg.ValueNames(SETTINGS_KEY));
            EXPECT_TRUE(reg.KeyExists(PARENT_KEY));
            EXPECT_EQ(expected.secretCleared, !api.secrets.empty() && api.secrets.back().cleared);
        };
    };
    // Simulates an earlier apply by putting a value in each logon name that remove deletes.
    Prepare applied = [](RegistrySandbox& reg, RegistryApiRecorder&) {
        for (const char* name : { "DefaultUserName", "DefaultDomain", "AutoAdminLogon", "ForceKestrove",
                                  "DontDisplayLastUserName" })
            reg.SetString(LOGON_KEY, name, "x");
    };
    // Runs the simulated apply first, then the given extra failure.
    auto plus = [applied](Prepare more) -> Prepare {
        return [=](RegistrySandbox& reg, RegistryApiRecorder& api) {
            applied(reg, api);
            more(reg, api);
        };
    };
    std::vector<FailingCall> cases = {
        { "nothing failing", applied, {}, IDOK, left({ {}, false, {}, true }) },
        { "the logon key refuses writing",
          plus([](RegistrySandbox& reg, RegistryApiRecorder&) { reg.DenyWrite(LOGON_KEY); }), {}, IDOK,
          left({ LOGON_REMOVED, true, SETTINGS, false }) },
        { "no logon key",
          plus([](RegistrySandbox&, RegistryApiRecorder&) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, LOGON_KEY); }), {}, IDOK,
          [](RegistrySandbox& reg, RegistryApiRecorder& api) {
              EXPECT_FALSE(reg.KeyExists(LOGON_KEY));
              // Without a logon key the settings key keeps all six values and no secret call is
              // made.
              EXPECT_EQ(6u, reg.ValueNames(SETTINGS_KEY).size());
              EXPECT_TRUE(api.secrets.empty());
          } },
        { "the policy refused", plus(FaultOn("LsaOpenPolicy", "", STATUS_DENIED)), {}, IDOK,
          left({ {}, false, {}, false }) },
        { "the policy out of resources", plus(FaultOn("LsaOpenPolicy", "", STATUS_NO_RESOURCES)), {}, IDOK,
          left({ {}, false, {}, false }) },
        { "clearing the secret refused", plus(FaultOn("LsaStorePrivateData", "clear", STATUS_DENIED)), {}, IDOK,
          left({ {}, false, {}, true }) },
        { "the system's secret store, a stub here",
          plus([](RegistrySandbox&, RegistryApiRecorder& api) { api.systemSecretStore = true; }), {}, IDOK,
          left({ {}, false, {}, true }) },
        { "the settings key refuses writing",
          plus([](RegistrySandbox& reg, RegistryApiRecorder&) { reg.DenyWrite(SETTINGS_KEY); }), {}, IDOK,
          left({ {}, true, SETTINGS, true }) },
        { "no settings key",
          plus([](RegistrySandbox& reg, RegistryApiRecorder&) {
              RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY);
          }),
          {}, IDOK, left({ {}, false, {}, true }) },
        { "the parent key refuses writing",
          plus([](RegistrySandbox& reg, RegistryApiRecorder&) { reg.DenyWrite(PARENT_KEY); }), {}, IDOK,
          left({ {}, true, {}, true }) },
        // A key with a subkey cannot be deleted: access denied.
        { "deleting the settings key refused",
          plus([](RegistrySandbox& reg, RegistryApiRecorder&) {
              // A subkey blocks deleting the settings key, leaving it empty but present.
              reg.CreateKey((std::string(SETTINGS_KEY) + "\\Sub").c_str());
          }),
          {}, IDOK, left({ {}, true, {}, true }) },
        { "deleting the settings key out of resources",
          plus(FaultOn("RegDeleteKeyA", "Kestrove", ERROR_NO_SYSTEM_RESOURCES)), {}, IDOK,
          left({ {}, true, {}, true }) },
    };
    for (LONG error : { ERROR_ACCESS_DENIED, ERROR_NO_SYSTEM_RESOURCES }) {
        const std::string how = error == ERROR_ACCESS_DENIED ? " refused" : " out of resources";
        // Each logon value's delete fails in turn; only that value stays in the logon key, and the
        // settings key is still removed.
        for (const auto& name : LOGON_REMOVED) {
            // A logon key's value; the settings key's values of the same name
            // go all the same.
            Prepare fail = [name, error, applied](RegistrySandbox& reg, RegistryApiRecorder& api) {
                applied(reg, api);
                api.faults.push_back({ "RegDeleteValueA", name, error });
            };
            cases.push_back({ "deleting " + name + how + " in both keys", fail, {}, IDOK,
                              left({ { name }, false, {}, true }) });
        }
        // The settings key goes with whatever values it still holds.
        cases.push_back({ "deleting DialogDelay" + how, plus(FaultOn("RegDeleteValueA", "DialogDelay", error)), {},
                          IDOK, left({ {}, false, {}, true }) });
    }
    RunEach(cases, true);
}
