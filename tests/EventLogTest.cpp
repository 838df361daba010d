// The events of each road, as ReportEventW gets them. Wine's event log keeps
// nothing and its secret store always fails, so these cover what a process
// test cannot see there: an apply that succeeds, a refused logon, a report
// that fails.

#include "TestSupport.h"

#include "../app/KestroveDlg.h"
#include "../eventlog/EventLog.h"
#include "../setup/SetupDlg.h"

// Found by the checks of GoogleTest, so beside the type.
static std::ostream& operator<<(std::ostream& os, const RecordedEvent& event)
{
    os << "{ type " << event.type << ", id 0x" << std::hex << event.id << std::dec;
    for (const auto& text : event.strings)
        os << ", \"" << std::string(text.begin(), text.end()) << "\"";
    return os << " }";
}

static bool operator==(const RecordedEvent& a, const RecordedEvent& b)
{
    return a.type == b.type && a.id == b.id && a.strings == b.strings;
}

namespace {

const char* const PASSWORD = "Pa55-w0rd!";
const DWORD APPLIED = 0x400003E8, APPLY_FAILED = 0xC00003E9, REMOVED = 0x400003EA, REMOVE_INCOMPLETE = 0x800003EB,
            STORED = 0x400003EC, LOGON_REFUSED = 0xC00003ED, NOT_SET_UP = 0xC00003EE;
const NTSTATUS STATUS_ACCESS_DENIED_ = static_cast<NTSTATUS>(0xC0000022);

// The system's words (TestSupport.h), as the events hold them.
std::wstring SystemWords(LONG error)
{
    const std::string text = SystemText(error);
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

using Tweak = std::function<void(RegistrySandbox&, RegistryApiRecorder&)>;

Tweak Fails(const char* call, const char* name, LONG error)
{
    return [=](RegistrySandbox&, RegistryApiRecorder& api) { api.faults.push_back({ call, name, error }); };
}

class Events : public KestroveTest
{
protected:
    void TearDown() override
    {
        // Every event of the test went through this outermost recorder.
        for (const auto& event : api.events) {
            for (const auto& text : event.strings)
                EXPECT_EQ(std::string::npos, Narrow(text).find(PASSWORD)) << event;
        }
        KestroveTest::TearDown();
    }

    static void StoreSettings(RegistrySandbox& sandbox, const char* domain)
    {
        sandbox.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
        sandbox.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect(PASSWORD));
        sandbox.SetString(SETTINGS_KEY, "DefaultDomain", domain);
        sandbox.SetString(SETTINGS_KEY, "AutoAdminLogon", "1");
        sandbox.SetString(SETTINGS_KEY, "ForceKestrove", "1");
    }

    RegistryApiRecorder api;
};

}  // namespace

TEST_F(Events, RunModeReportsTheApplyOrItsFirstFailureBeforeAnyBox)
{
    const std::wstring ACCOUNT = L"CORP\\alice";
    static const struct { const char* label; const char* domain; Tweak tweak; RecordedEvent event; } cases[] = {
        { "all written", "CORP", Tweak(), { EVENTLOG_INFORMATION_TYPE, APPLIED, { ACCOUNT } } },
        { "no domain: the user name alone", "", Tweak(), { EVENTLOG_INFORMATION_TYPE, APPLIED, { L"alice" } } },
        { "secret refused", "CORP", Fails("LsaStorePrivateData", "store", STATUS_ACCESS_DENIED_),
          { EVENTLOG_ERROR_TYPE, APPLY_FAILED,
            { ACCOUNT, L"the password cannot be stored as the logon secret DefaultPassword", SystemWords(5) } } },
        { "domain refused", "CORP", Fails("RegSetValueExA", "DefaultDomain", ERROR_WRITE_FAULT),
          { EVENTLOG_ERROR_TYPE, APPLY_FAILED,
            { ACCOUNT, L"the value DefaultDomain cannot be written into the logon key", SystemWords(29) } } },
        { "plain-text copy stays", "CORP", Fails("RegDeleteValueA", "DefaultPassword", ERROR_ACCESS_DENIED),
          { EVENTLOG_ERROR_TYPE, APPLY_FAILED,
            { ACCOUNT, L"the plain-text value DefaultPassword cannot be deleted from the logon key",
              SystemWords(5) } } },
        { "logon key read-only", "CORP",
          [](RegistrySandbox& sandbox, RegistryApiRecorder&) { sandbox.DenyWrite(LOGON_KEY); },
          { EVENTLOG_ERROR_TYPE, APPLY_FAILED,
            { ACCOUNT,
              L"the logon key HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon cannot be opened",
              SystemWords(5) } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        RegistryApiRecorder recorder;
        MessageBoxRecorder boxes;
        StoreSettings(sandbox, c.domain);
        if (c.tweak)
            c.tweak(sandbox, recorder);
        // Nobody may be there to close the box at start-up: the event is in first.
        size_t eventsAtBox = 0;
        boxes.onBox = [&](HWND) { eventsAtBox = recorder.events.size(); };
        CKestroveDlg dlg;
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_EQ(std::vector<RecordedEvent>{ c.event }, recorder.events);
        if (!boxes.boxes.empty())
            EXPECT_EQ(1u, eventsAtBox);
    }
}

TEST_F(Events, RunModeWithoutSettingsReportsNotSetUpBeforeItsBox)
{
    static const struct { const char* label; bool key; std::wstring what; } cases[] = {
        { "no settings key", false, L"there is no settings key HKLM\\Software\\Halvenmark\\Kestrove" },
        { "no user name", true, L"the settings key holds no readable user name (DefaultUserName)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        RegistryApiRecorder recorder;
        MessageBoxRecorder boxes;
        if (c.key)
            sandbox.SetString(SETTINGS_KEY, "DefaultDomain", "CORP");
        size_t eventsAtBox = 0;
        boxes.onBox = [&](HWND) { eventsAtBox = recorder.events.size(); };
        CKestroveDlg dlg;
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
        RecordedEvent expected{ EVENTLOG_ERROR_TYPE, NOT_SET_UP, { c.what, SystemWords(ERROR_FILE_NOT_FOUND) } };
        EXPECT_EQ(std::vector<RecordedEvent>{ expected }, recorder.events);
        EXPECT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(1u, eventsAtBox);
    }
}

TEST_F(Events, RemoveModeReportsRemovedOrTheFirstThingLeft)
{
    const RecordedEvent REMOVED_EVENT{ EVENTLOG_INFORMATION_TYPE, REMOVED, {} };
    auto left = [](const std::wstring& what, LONG error) {
        return RecordedEvent{ EVENTLOG_WARNING_TYPE, REMOVE_INCOMPLETE, { what, SystemWords(error) } };
    };
    static const struct { const char* label; bool stored; Tweak tweak; RecordedEvent event; } cases[] = {
        { "everything there", true, Tweak(), REMOVED_EVENT },
        { "nothing there: what was not there counts as removed", false, Tweak(), REMOVED_EVENT },
        { "domain stays", true, Fails("RegDeleteValueA", "DefaultDomain", ERROR_ACCESS_DENIED),
          left(L"the value DefaultDomain cannot be deleted from the logon key", ERROR_ACCESS_DENIED) },
        { "secret stays", true, Fails("LsaStorePrivateData", "clear", STATUS_ACCESS_DENIED_),
          left(L"the logon secret DefaultPassword cannot be cleared", ERROR_ACCESS_DENIED) },
        { "settings key read-only", true,
          [](RegistrySandbox& sandbox, RegistryApiRecorder&) { sandbox.DenyWrite(SETTINGS_KEY); },
          left(L"the settings key HKLM\\Software\\Halvenmark\\Kestrove cannot be opened", ERROR_ACCESS_DENIED) },
        { "settings key stays", true, Fails("RegDeleteKeyA", "Kestrove", ERROR_ACCESS_DENIED),
          left(L"the settings key HKLM\\Software\\Halvenmark\\Kestrove cannot be deleted", ERROR_ACCESS_DENIED) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        RegistryApiRecorder recorder;
        MessageBoxRecorder boxes;
        if (c.stored) {
            StoreSettings(sandbox, "CORP");
            sandbox.SetString(LOGON_KEY, "DefaultDomain", "CORP");
            sandbox.SetString(LOGON_KEY, "AutoAdminLogon", "1");
        }
        if (c.tweak)
            c.tweak(sandbox, recorder);
        EXPECT_FALSE(RunApp("remove"));
        EXPECT_EQ(std::vector<RecordedEvent>{ c.event }, recorder.events);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

TEST_F(Events, SetupReportsStoredSettingsOnlyWhenTheyWereStored)
{
    auto fill = [](const char* userName) {
        return [=](HWND hDlg) {
            SetDlgItemTextA(hDlg, IDC_USERNAME, userName);
            SetDlgItemTextA(hDlg, IDC_PASSWORD, PASSWORD);
            SetDlgItemTextA(hDlg, IDC_DOMAIN, "CORP");
            SendDlgItemMessageA(hDlg, IDC_ENABLE, BM_SETCHECK, BST_UNCHECKED, 0);
            SetDlgItemTextA(hDlg, IDC_DELAY, "0");
            SendMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
        };
    };
    static const struct { const char* label; const char* userName; Tweak tweak; bool reported; } cases[] = {
        { "stored", "alice", Tweak(), true },
        { "no user name: refused", "", Tweak(), false },
        { "a value not written", "alice", Fails("RegSetValueExA", "DefaultDomain", ERROR_ACCESS_DENIED), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        RegistryApiRecorder recorder;
        MessageBoxRecorder boxes;
        if (c.tweak)
            c.tweak(sandbox, recorder);
        DialogScript script({ fill(c.userName), [](HWND hDlg) { EndDialog(hDlg, IDCANCEL); } });
        CSetupDlg dlg;
        dlg.DoModal();
        std::vector<RecordedEvent> expected;
        if (c.reported)
            expected.push_back({ EVENTLOG_INFORMATION_TYPE, STORED, { L"CORP\\alice", L"off" } });
        EXPECT_EQ(expected, recorder.events);
    }
}

TEST_F(Events, ARefusedLogonNamesTheAccountAndTheSystemsWords)
{
    Settings settings;
    settings.strUserName = "alice";
    settings.strPassword = PASSWORD;
    settings.strDomain = "CORP";
    ReportLogonRefused(settings, ERROR_LOGON_FAILURE);
    settings.strDomain.Empty();
    ReportLogonRefused(settings, ERROR_ACCOUNT_DISABLED);
    EXPECT_EQ((std::vector<RecordedEvent>{
                  { EVENTLOG_ERROR_TYPE, LOGON_REFUSED, { L"CORP\\alice", SystemWords(ERROR_LOGON_FAILURE) } },
                  { EVENTLOG_ERROR_TYPE, LOGON_REFUSED, { L"alice", SystemWords(ERROR_ACCOUNT_DISABLED) } },
              }),
              api.events);
}

TEST_F(Events, AReportThatFailsChangesNothing)
{
    struct Outcome
    {
        BOOL result;
        std::vector<std::string> boxes;
        KeySnapshot logonKey;
        bool settingsKey;
        size_t events;
    };
    static const struct { const char* label; bool stored; const char* commandLine; } roads[] = {
        { "run mode", true, "" },
        { "run mode without settings", false, "" },
        { "remove mode", true, "remove" },
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.label);
        Outcome outcomes[2];
        for (int failing = 0; failing < 2; failing++) {
            RegistrySandbox sandbox;
            RegistryApiRecorder recorder;
            MessageBoxRecorder boxes;
            if (road.stored)
                StoreSettings(sandbox, "CORP");
            if (failing)
                recorder.faults.push_back({ "ReportEventW", "", ERROR_INVALID_HANDLE });
            outcomes[failing] = { RunApp(road.commandLine), boxes.Texts(), sandbox.Snapshot(LOGON_KEY),
                                  sandbox.KeyExists(SETTINGS_KEY), recorder.events.size() };
        }
        EXPECT_EQ(outcomes[0].result, outcomes[1].result);
        EXPECT_EQ(outcomes[0].boxes, outcomes[1].boxes);
        EXPECT_TRUE(outcomes[0].logonKey == outcomes[1].logonKey);
        EXPECT_EQ(outcomes[0].settingsKey, outcomes[1].settingsKey);
        EXPECT_EQ(1u, outcomes[1].events);      // it was tried, once
    }
}
