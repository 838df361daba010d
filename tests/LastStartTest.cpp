// check's line about the last start and its lastStart object, read from
// Windows' event logs as the recorder serves them (Wine's EvtQuery reads
// nothing). The records are written as EvtRender gives them, one line of
// XML each, with the fields Microsoft documents for each event: the Security
// log's 4624 and 4625, Kernel-General's 12 in the System log, and Kestrove's
// own in the Application log; of the logon screen's 5004 and 5006 the data
// is not documented, and the one field here stands for it.

#include "CommandSupport.h"

#include <memory>

namespace {

const ULONGLONG SECOND = 10000000ULL;
const char* const PASSWORD = "Pa55 kiosk";
const wchar_t* const SYSTEM = L"System";
const wchar_t* const SECURITY = L"Security";
const wchar_t* const LOGON_UI = L"Microsoft-Windows-Authentication User Interface/Operational";
const wchar_t* const APPLICATION = L"Application";
const wchar_t* const WINLOGON = L"C:\\Windows\\System32\\winlogon.exe";
const wchar_t* const COMPUTER = L"KIOSK-07";
// How long Windows has run: the start is that long before now.
const ULONGLONG UPTIME_MS = 10 * 60 * 1000;

using Logs = std::map<std::wstring, FakeEventLog>;

ULONGLONG Now()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

SYSTEMTIME SystemTimeOf(ULONGLONG when, bool local)
{
    FILETIME ft = { static_cast<DWORD>(when), static_cast<DWORD>(when >> 32) };
    FILETIME ftLocal = ft;
    SYSTEMTIME st = {};
    if (local)
        FileTimeToLocalFileTime(&ft, &ftLocal);
    FileTimeToSystemTime(&ftLocal, &st);
    return st;
}

// As a record writes a time, to 100 ns (digits 7), or as Kernel-General's
// StartTime does (9).
std::wstring RecordTime(ULONGLONG when, int digits = 7)
{
    SYSTEMTIME st = SystemTimeOf(when, false);
    wchar_t sz[48];
    swprintf(sz, 48, L"%04u-%02u-%02uT%02u:%02u:%02u.%07llu%lsZ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
             st.wSecond, when % SECOND, digits == 9 ? L"00" : L"");
    return sz;
}

// As check's line says a time: this computer's.
std::string Local(ULONGLONG when)
{
    SYSTEMTIME st = SystemTimeOf(when, true);
    char sz[32];
    sprintf(sz, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return sz;
}

// As its JSON does: UTC, to the second.
std::string Utc(ULONGLONG when)
{
    SYSTEMTIME st = SystemTimeOf(when, false);
    char sz[32];
    sprintf(sz, "%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return sz;
}

std::wstring Escaped(const std::wstring& text)
{
    std::wstring escaped;
    for (wchar_t c : text) {
        if (c == L'&')
            escaped += L"&amp;";
        else if (c == L'<')
            escaped += L"&lt;";
        else if (c == L'>')
            escaped += L"&gt;";
        else if (c == L'\'')
            escaped += L"&apos;";
        else
            escaped += c;
    }
    return escaped;
}

std::wstring Data(const std::wstring& name, const std::wstring& value)
{
    return L"<Data Name='" + name + L"'>" + Escaped(value) + L"</Data>";
}

// A whole record: HEAD is its System's Provider to Keywords, as each
// provider writes them.
std::wstring Record(const std::wstring& head, ULONGLONG when, const wchar_t* channel, const std::wstring& data,
                    const std::wstring& user = L"")
{
    static int s_recordId = 41000;
    return L"<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>" + head
        + L"<TimeCreated SystemTime='" + RecordTime(when) + L"'/><EventRecordID>" + std::to_wstring(++s_recordId)
        + L"</EventRecordID><Correlation/><Execution ProcessID='696' ThreadID='740'/><Channel>" + channel
        + L"</Channel><Computer>" + COMPUTER + L"</Computer><Security" + (user.empty() ? L"" : L" UserID='" + user + L"'")
        + L"/></System><EventData>" + data + L"</EventData></Event>";
}

const wchar_t* const SECURITY_AUDITING =
    L"<Provider Name='Microsoft-Windows-Security-Auditing' Guid='{54849625-5478-4994-A5BA-3E3B0328C30D}'/>";

// 4624, version 2: an account was successfully logged on.
std::wstring Logon(ULONGLONG when, const std::wstring& user, const std::wstring& domain = COMPUTER,
                   const std::wstring& type = L"2", const std::wstring& process = WINLOGON,
                   const std::wstring& logonProcess = L"User32 ")
{
    return Record(std::wstring(SECURITY_AUDITING) + L"<EventID>4624</EventID><Version>2</Version><Level>0</Level>"
                      L"<Task>12544</Task><Opcode>0</Opcode><Keywords>0x8020000000000000</Keywords>",
                  when, SECURITY,
                  Data(L"SubjectUserSid", L"S-1-5-18") + Data(L"SubjectUserName", L"KIOSK-07$")
                      + Data(L"SubjectDomainName", L"WORKGROUP") + Data(L"SubjectLogonId", L"0x3e7")
                      + Data(L"TargetUserSid", L"S-1-5-21-3623811015-3361044348-30300820-1001")
                      + Data(L"TargetUserName", user) + Data(L"TargetDomainName", domain)
                      + Data(L"TargetLogonId", L"0x1a2b3c") + Data(L"LogonType", type)
                      + Data(L"LogonProcessName", logonProcess) + Data(L"AuthenticationPackageName", L"Negotiate")
                      + Data(L"WorkstationName", COMPUTER)
                      + Data(L"LogonGuid", L"{00000000-0000-0000-0000-000000000000}")
                      + Data(L"TransmittedServices", L"-") + Data(L"LmPackageName", L"-") + Data(L"KeyLength", L"0")
                      + Data(L"ProcessId", L"0x2b4") + Data(L"ProcessName", process)
                      + Data(L"IpAddress", L"127.0.0.1") + Data(L"IpPort", L"0")
                      + Data(L"ImpersonationLevel", L"%%1833") + Data(L"RestrictedAdminMode", L"-")
                      + Data(L"TargetOutboundUserName", L"-") + Data(L"TargetOutboundDomainName", L"-")
                      + Data(L"VirtualAccount", L"%%1843") + Data(L"TargetLinkedLogonId", L"0x1a2b5d")
                      + Data(L"ElevatedToken", L"%%1842"));
}

std::wstring Hex(DWORD n)
{
    wchar_t sz[16];
    swprintf(sz, 16, L"0x%lx", n);
    return sz;
}

// 4625, version 0: an account failed to log on, as winlogon's automatic
// logon fails.
std::wstring FailedLogon(ULONGLONG when, DWORD status, DWORD subStatus, const std::wstring& process = WINLOGON,
                         const std::wstring& logonProcess = L"User32 ")
{
    return Record(std::wstring(SECURITY_AUDITING) + L"<EventID>4625</EventID><Version>0</Version><Level>0</Level>"
                      L"<Task>12544</Task><Opcode>0</Opcode><Keywords>0x8010000000000000</Keywords>",
                  when, SECURITY,
                  Data(L"SubjectUserSid", L"S-1-5-18") + Data(L"SubjectUserName", L"KIOSK-07$")
                      + Data(L"SubjectDomainName", L"WORKGROUP") + Data(L"SubjectLogonId", L"0x3e7")
                      + Data(L"TargetUserSid", L"S-1-0-0") + Data(L"TargetUserName", L"kiosk")
                      + Data(L"TargetDomainName", COMPUTER) + Data(L"Status", Hex(status))
                      + Data(L"FailureReason", L"%%2313") + Data(L"SubStatus", Hex(subStatus))
                      + Data(L"LogonType", L"2") + Data(L"LogonProcessName", logonProcess)
                      + Data(L"AuthenticationPackageName", L"Negotiate") + Data(L"WorkstationName", COMPUTER)
                      + Data(L"TransmittedServices", L"-") + Data(L"LmPackageName", L"-") + Data(L"KeyLength", L"0")
                      + Data(L"ProcessId", L"0x2b4") + Data(L"ProcessName", process)
                      + Data(L"IpAddress", L"127.0.0.1") + Data(L"IpPort", L"0"));
}

// Kernel-General's 12: the operating system started, written half a
// second after its StartTime.
std::wstring Started(ULONGLONG when)
{
    return Record(L"<Provider Name='Microsoft-Windows-Kernel-General' Guid='{A68CA8B7-004F-D7B6-A698-07E2DE0F1F5D}'/>"
                  L"<EventID>12</EventID><Version>2</Version><Level>4</Level><Task>1</Task><Opcode>0</Opcode>"
                  L"<Keywords>0x8000000000000080</Keywords>",
                  when + SECOND / 2, SYSTEM,
                  Data(L"MajorVersion", L"10") + Data(L"MinorVersion", L"0") + Data(L"BuildVersion", L"19045")
                      + Data(L"QfeVersion", L"3803") + Data(L"ServiceVersion", L"0") + Data(L"BootMode", L"0")
                      + Data(L"StartTime", RecordTime(when, 9)),
                  L"S-1-5-18");
}

// One of Kestrove's events, as ReportEventW writes it: its qualifiers the
// ID's severity, its strings Data without names.
std::wstring KestroveRan(ULONGLONG when, int id = 1000)
{
    const bool error = id == 1001 || id == 1005 || id == 1006;
    return Record(L"<Provider Name='Kestrove'/><EventID Qualifiers='" + std::wstring(error ? L"49152" : L"16384") + L"'>"
                      + std::to_wstring(id) + L"</EventID><Version>0</Version><Level>" + (error ? L"2" : L"4")
                      + L"</Level><Task>0</Task><Opcode>0</Opcode><Keywords>0x80000000000000</Keywords>",
                  when, APPLICATION, L"<Data>KIOSK-07\\kiosk</Data>", L"S-1-5-18");
}

std::wstring LogonUi(ULONGLONG when, int id, const std::wstring& details)
{
    return Record(L"<Provider Name='Microsoft-Windows-Authentication User Interface'/><EventID>" + std::to_wstring(id)
                      + L"</EventID><Version>0</Version><Level>2</Level><Task>0</Task><Opcode>0</Opcode>"
                        L"<Keywords>0x8000000000000000</Keywords>",
                  when, LOGON_UI, details.empty() ? L"" : Data(L"Details", details), L"S-1-5-18");
}

void Add(Logs& logs, const wchar_t* channel, const std::wstring& record)
{
    logs[channel].records.push_back(record);
}

// The machine's clock around its start S: S + seconds.
struct Clock
{
    ULONGLONG start;
    ULONGLONG At(int seconds) const { return start + static_cast<ULONGLONG>(static_cast<long long>(seconds) * SECOND); }
    std::string operator()(int seconds) const { return Local(At(seconds)); }
    std::string Json(int seconds) const { return Utc(At(seconds)); }
};

struct Case
{
    std::string label;
    // The logs of a machine that started at S and had Kestrove apply at
    // S + 15 s; this adds to them or changes them.
    std::function<void(Logs&, const Clock&)> records;
    const char* severity;
    std::function<std::string(const Clock&)> sentence;
    // What lastStart holds, besides its severity and the sentence.
    std::function<std::vector<std::string>(const Clock&)> holds;
};

const std::string RAN_BEFORE = " Kestrove ran before it, at ";

std::string Refused(const Clock& t, DWORD status, const std::string& words)
{
    char code[16];
    sprintf(code, "0x%08lX", status);
    return "the start at " + t(0) + " did not log on automatically: at " + t(20) + " Windows refused kiosk with "
        + code + ": " + words + RAN_BEFORE + t(15) + " (event 1000).";
}

// Every reason of 4625 named in plain words, as winlogon writes it: in the
// SubStatus where the Status only says that the logon failed or that the
// account is restricted.
std::vector<Case> StatusCases()
{
    struct Status
    {
        DWORD status;
        DWORD subStatus;
        const char* words;
    };
    static const Status statuses[] = {
        { 0xC000006D, 0xC000006A, "the stored password is wrong: store the account's own with \"kestrovecfg set\"." },
        { 0xC000006D, 0xC0000064,
          "there is no such account: create it, or store the right user name with \"kestrovecfg set\"." },
        { 0xC000006E, 0xC000006F,
          "the account may not log on at this time (its logon hours): allow it the hours at which this machine "
          "starts." },
        { 0xC000006E, 0xC0000070,
          "the account may not log on at this computer (its logon workstations): add this computer to them." },
        { 0xC000006E, 0xC0000071,
          "the account's password has expired: give the account a new one, then store it with \"kestrovecfg set\"." },
        { 0xC000006E, 0xC0000072, "the account is disabled: enable it." },
        { 0xC000006E, 0xC0000193, "the account has expired: extend it, or set it never to expire." },
        { 0xC000006D, 0xC0000224,
          "the account must change its password at its next logon, which an automatic logon cannot do: give it a new "
          "password without that demand, then store it with \"kestrovecfg set\"." },
        { 0xC0000234, 0x0,
          "the account is locked out after too many wrong passwords: unlock it, and make sure the stored password is "
          "its own." },
        { 0xC000015B, 0x0,
          "the account is not granted logon at this computer (\"Allow log on locally\", or \"Deny log on locally\" "
          "names it): grant it that right." },
        { 0xC000005E, 0x0,
          "no domain controller answers, so Windows cannot check the domain account now: make sure this computer "
          "reaches its domain." },
        { 0xC0000133, 0x0,
          "this computer's clock and its domain controller's differ too much: correct this computer's time, then "
          "start it again." },
        { 0xC0000413, 0x0, "a reason not named here: see Microsoft's reference of event 4625 for the code." },
    };
    std::vector<Case> cases;
    for (const Status& s : statuses) {
        const DWORD code = s.subStatus != 0 ? s.subStatus : s.status;
        char label[64];
        sprintf(label, "4625 with 0x%08lX", code);
        cases.push_back({ label,
                          [=](Logs& logs, const Clock& t) {
                              Add(logs, SECURITY, FailedLogon(t.At(20), s.status, s.subStatus));
                          },
                          "fail", [=](const Clock& t) { return Refused(t, code, s.words); },
                          [=](const Clock& t) {
                              char failure[256];
                              sprintf(failure, "\"failure\":{\"time\":\"%s\",\"eventId\":4625,\"log\":\"Security\","
                                               "\"code\":\"0x%08lX\",\"words\":",
                                      t.Json(20).c_str(), code);
                              return std::vector<std::string>{ failure, "\"logon\":null" };
                          } });
    }
    return cases;
}

std::vector<Case> Cases()
{
    const std::string noLogon = "no automatic logon of kiosk recorded since the start at ";
    const std::string audit = ": a client computer records a failed logon only where its audit policy includes "
                              "failures (auditpol /set /subcategory:\"Logon\" /failure:enable).";
    std::vector<Case> cases = {
        { "the stored account logged on, after Windows' own sessions and other logons",
          [](Logs& logs, const Clock& t) {
              Add(logs, SECURITY, Logon(t.At(5), L"SYSTEM", L"NT AUTHORITY", L"5", L"C:\\Windows\\System32\\services.exe",
                                        L"Advapi  "));
              Add(logs, SECURITY, Logon(t.At(8), L"DWM-1", L"Window Manager", L"2", WINLOGON, L"Advapi  "));
              // check's own question at a start-up task, not winlogon's.
              Add(logs, SECURITY, FailedLogon(t.At(12), 0xC000006D, 0xC000006A,
                                              L"C:\\Program Files\\Kestrove\\kestrovecfg.exe", L"Advapi  "));
              Add(logs, SECURITY, Logon(t.At(41), L"kiosk"));
          },
          "ok",
          [](const Clock& t) {
              return "KIOSK-07\\kiosk logged on automatically at " + t(41) + ", 41 seconds after the start at " + t(0)
                  + "." + RAN_BEFORE + t(15) + " (event 1000).";
          },
          [](const Clock& t) {
              return std::vector<std::string>{
                  "\"start\":\"" + t.Json(0) + "\",\"startRecorded\":true",
                  "\"kestroveRun\":{\"time\":\"" + t.Json(15) + "\",\"eventId\":1000,\"beforeLogon\":true}",
                  "\"logon\":{\"time\":\"" + t.Json(41)
                      + "\",\"account\":\"KIOSK-07\\\\kiosk\",\"storedAccount\":true,\"secondsAfterStart\":41}",
                  "\"failure\":null,\"unreadable\":[]}" };
          } },
        { "in other letters, with cached domain credentials, its attributes in double quotes",
          [](Logs& logs, const Clock& t) {
              std::wstring record = Logon(t.At(30), L"KIOSK", L"CORP", L"11");
              for (wchar_t& c : record)
                  c = c == L'\'' ? L'"' : c;
              Add(logs, SECURITY, record);
          },
          "ok",
          [](const Clock& t) {
              return "CORP\\KIOSK logged on automatically at " + t(30) + ", 30 seconds after the start at " + t(0)
                  + "." + RAN_BEFORE + t(15) + " (event 1000).";
          },
          [](const Clock&) { return std::vector<std::string>{ "\"storedAccount\":true" }; } },
        { "Kestrove ran only after the logon, and failed",
          [](Logs& logs, const Clock& t) {
              logs[APPLICATION].records = { KestroveRan(t.At(60), 1001) };
              Add(logs, SECURITY, Logon(t.At(41), L"kiosk"));
          },
          "ok",
          [](const Clock& t) {
              return "KIOSK-07\\kiosk logged on automatically at " + t(41) + ", 41 seconds after the start at " + t(0)
                  + ". Kestrove ran only after it, at " + t(60) + " (event 1001).";
          },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"kestroveRun\":{\"time\":\"" + t.Json(60)
                                               + "\",\"eventId\":1001,\"beforeLogon\":false}" };
          } },
        { "no run of Kestrove recorded",
          [](Logs& logs, const Clock& t) {
              logs[APPLICATION].records.clear();
              Add(logs, SECURITY, Logon(t.At(41), L"kiosk"));
          },
          "ok",
          [](const Clock& t) {
              return "KIOSK-07\\kiosk logged on automatically at " + t(41) + ", 41 seconds after the start at " + t(0)
                  + ". Kestrove recorded no run since the start.";
          },
          [](const Clock&) { return std::vector<std::string>{ "\"kestroveRun\":null" }; } },
        { "the Application log unreadable",
          [](Logs& logs, const Clock& t) {
              logs[APPLICATION].error = ERROR_ACCESS_DENIED;
              Add(logs, SECURITY, Logon(t.At(41), L"kiosk"));
          },
          "ok",
          [](const Clock& t) {
              return "KIOSK-07\\kiosk logged on automatically at " + t(41) + ", 41 seconds after the start at " + t(0)
                  + ". Whether Kestrove ran is not known: the Application log cannot be read: "
                  + SystemText(ERROR_ACCESS_DENIED);
          },
          [](const Clock&) {
              return std::vector<std::string>{ "\"unreadable\":[{\"log\":\"Application\",\"error\":"
                                               + JsonString(SystemText(ERROR_ACCESS_DENIED)) + "}]" };
          } },
        { "another account first, its name escaped in the record",
          [](Logs& logs, const Clock& t) {
              Add(logs, SECURITY, Logon(t.At(30), L"O'Neil & co", L"CORP"));
              Add(logs, SECURITY, Logon(t.At(90), L"kiosk"));
          },
          "warn",
          [](const Clock& t) {
              return "CORP\\O'Neil & co logged on first, at " + t(30) + ", 30 seconds after the start at " + t(0)
                  + ", not the stored account kiosk: typed at the logon screen, or a person's own automatic logon."
                  + RAN_BEFORE + t(15) + " (event 1000).";
          },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"logon\":{\"time\":\"" + t.Json(30)
                                               + "\",\"account\":\"CORP\\\\O'Neil & co\",\"storedAccount\":false" };
          } },
        { "the automatic logon failed, then a person typed the account's password",
          [](Logs& logs, const Clock& t) {
              Add(logs, SECURITY, FailedLogon(t.At(20), 0xC000006D, 0xC000006A));
              Add(logs, SECURITY, Logon(t.At(200), L"kiosk"));
          },
          "fail",
          [](const Clock& t) {
              return Refused(t, 0xC000006A,
                             "the stored password is wrong: store the account's own with \"kestrovecfg set\".");
          },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"logon\":{\"time\":\"" + t.Json(200) + "\"",
                                               "\"code\":\"0xC000006A\"" };
          } },
        { "the logon screen: automatic logon failed with a status",
          [](Logs& logs, const Clock& t) { Add(logs, LOGON_UI, LogonUi(t.At(20), 5004, L"0xc000006d")); }, "fail",
          [](const Clock& t) {
              return "the start at " + t(0) + " did not log on automatically: at " + t(20)
                  + " Windows' automatic logon failed (event 5004) with 0xC000006D: the user name or the password is "
                    "wrong, or there is no such account: store the right password with \"kestrovecfg set\"."
                  + RAN_BEFORE + t(15) + " (event 1000).";
          },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"failure\":{\"time\":\"" + t.Json(20)
                                               + "\",\"eventId\":5004,\"log\":\"Microsoft-Windows-Authentication User "
                                                 "Interface/Operational\",\"code\":\"0xC000006D\",\"words\":" };
          } },
        { "the logon screen: automatic logon failed, in words",
          [](Logs& logs, const Clock& t) {
              Add(logs, LOGON_UI, LogonUi(t.At(20), 5004, L"The user name or password is incorrect."));
          },
          "fail",
          [](const Clock& t) {
              return "the start at " + t(0) + " did not log on automatically: at " + t(20)
                  + " Windows' automatic logon failed (event 5004): \"The user name or password is incorrect.\"."
                  + RAN_BEFORE + t(15) + " (event 1000).";
          },
          [](const Clock&) { return std::vector<std::string>{ "\"code\":null" }; } },
        { "the logon screen: the automatic logon's password could not be loaded",
          [](Logs& logs, const Clock& t) { Add(logs, LOGON_UI, LogonUi(t.At(20), 5006, L"")); }, "fail",
          [](const Clock& t) {
              return "the start at " + t(0) + " did not log on automatically: at " + t(20)
                  + " Windows could not load the automatic logon's password (event 5006) and showed its logon screen: "
                    "run \"kestrovecfg apply\", which stores it again."
                  + RAN_BEFORE + t(15) + " (event 1000).";
          },
          [](const Clock&) { return std::vector<std::string>{ "\"eventId\":5006", "\"code\":null" }; } },
        { "no record of a logon", [](Logs&, const Clock&) {}, "warn",
          [=](const Clock& t) { return noLogon + t(0) + audit + " Kestrove ran at " + t(15) + " (event 1000)."; },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"kestroveRun\":{\"time\":\"" + t.Json(15)
                                               + "\",\"eventId\":1000,\"beforeLogon\":null}",
                                               "\"logon\":null,\"failure\":null,\"unreadable\":[]" };
          } },
        { "no logon screen's log on this Windows",
          [](Logs& logs, const Clock&) { logs[LOGON_UI].error = ERROR_EVT_CHANNEL_NOT_FOUND; }, "warn",
          [=](const Clock& t) { return noLogon + t(0) + audit + " Kestrove ran at " + t(15) + " (event 1000)."; },
          [](const Clock&) { return std::vector<std::string>{ "\"unreadable\":[]" }; } },
        { "the Security log unreadable",
          [](Logs& logs, const Clock&) { logs[SECURITY].error = ERROR_ACCESS_DENIED; }, "warn",
          [](const Clock& t) {
              return "whether kiosk logged on automatically at the start at " + t(0)
                  + " is not known: the Security log cannot be read here: run check elevated or as SYSTEM: "
                  + SystemText(ERROR_ACCESS_DENIED) + " Kestrove ran at " + t(15) + " (event 1000).";
          },
          [](const Clock&) {
              return std::vector<std::string>{ "\"unreadable\":[{\"log\":\"Security\",\"error\":"
                                               + JsonString(SystemText(ERROR_ACCESS_DENIED)) + "}]" };
          } },
        { "the Security log unreadable, and the logon screen's failure",
          [](Logs& logs, const Clock& t) {
              logs[SECURITY].error = ERROR_ACCESS_DENIED;
              Add(logs, LOGON_UI, LogonUi(t.At(20), 5006, L""));
          },
          "fail",
          [](const Clock& t) {
              return "the start at " + t(0) + " did not log on automatically: at " + t(20)
                  + " Windows could not load the automatic logon's password (event 5006) and showed its logon screen: "
                    "run \"kestrovecfg apply\", which stores it again."
                  + RAN_BEFORE + t(15) + " (event 1000).";
          },
          [](const Clock&) { return std::vector<std::string>{ "\"unreadable\":[{\"log\":\"Security\"" }; } },
        { "two starts: only the last counts",
          [](Logs& logs, const Clock& t) {
              const int earlier = -30 * 60;
              logs[SYSTEM].records.insert(logs[SYSTEM].records.begin(), Started(t.At(earlier)));
              logs[APPLICATION].records.insert(logs[APPLICATION].records.begin(), KestroveRan(t.At(earlier + 15)));
              Add(logs, SECURITY, Logon(t.At(earlier + 41), L"kiosk"));
              Add(logs, SECURITY, FailedLogon(t.At(20), 0xC000006E, 0xC0000072));
          },
          "fail", [](const Clock& t) { return Refused(t, 0xC0000072, "the account is disabled: enable it."); },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"start\":\"" + t.Json(0) + "\"", "\"logon\":null" };
          } },
        { "a logon and a run before the start",
          [](Logs& logs, const Clock& t) {
              logs[APPLICATION].records = { KestroveRan(t.At(-2 * 60 * 60 + 15)) };
              Add(logs, SECURITY, Logon(t.At(-2 * 60 * 60 + 41), L"kiosk"));
          },
          "warn",
          [=](const Clock& t) { return noLogon + t(0) + audit + " Kestrove recorded no run since the start."; },
          [](const Clock&) { return std::vector<std::string>{ "\"kestroveRun\":null,\"logon\":null" }; } },
    };
    for (const Case& c : StatusCases())
        cases.push_back(c);
    return cases;
}

class LastStart : public KestroveTest
{
protected:
    // A machine set up for kiosk and applied, whose start was at S and
    // whose Kestrove applied at S + 15 s; check's two answers once
    // records has changed its logs.
    void Check(const std::function<void(Logs&, const Clock&)>& records, CommandRun& text, CommandRun& json)
    {
        FreshCase();
        api.reset();    // before the next one, which would take it as its outer
        api.reset(new RegistryApiRecorder);
        api->accounts[L"kiosk"].password = L"Pa55 kiosk";
        api->accounts[L"kiosk"].flags = UF_DONT_EXPIRE_PASSWD;
        ASSERT_EQ(0, Set({ "/user:kiosk" }, std::string(PASSWORD) + "\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
        api->uptime = UPTIME_MS;
        // A start on a whole second, so that every time is one.
        clock.start = (Now() - UPTIME_MS * 10000) / SECOND * SECOND;
        Logs logs;
        Add(logs, SYSTEM, Started(clock.start));
        Add(logs, APPLICATION, KestroveRan(clock.At(15)));
        logs[SECURITY];
        logs[LOGON_UI];
        records(logs, clock);
        api->eventLogs = logs;
        text = ::Check();
        json = CheckJson();
    }

    std::unique_ptr<RegistryApiRecorder> api;
    Clock clock;
};

}  // namespace

// The line after the sums, in its words; the object in the JSON, beside the
// findings: neither changes the sums or the exit code.
TEST_F(LastStart, EachRoadHasItsLineAfterTheSumsAndItsObject)
{
    const std::vector<Case> cases = Cases();
    for (size_t n = 0; n < cases.size(); n++) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.label);
        CommandRun text, json;
        Check(c.records, text, json);
        const std::string sentence = c.sentence(clock);

        EXPECT_EQ(0, text.exitCode) << text.out << text.err;
        EXPECT_EQ(0, json.exitCode);
        const std::vector<std::string> lines = Lines(text.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ("0 failed, 0 warnings: this machine logs on by itself at its next start.", lines[lines.size() - 2]);
        EXPECT_EQ(std::string(c.severity) + " last start: " + sentence, lines.back());
        EXPECT_TRUE(Contains(json.out, "\"willLogOn\":true")) << json.out;
        EXPECT_TRUE(Contains(json.out, "\"failed\":0,\"warnings\":0,")) << json.out;
        EXPECT_TRUE(Contains(json.out, "\"lastStart\":{\"severity\":\"" + std::string(c.severity)
                                           + "\",\"text\":" + JsonString(sentence) + ","))
            << json.out;
        for (const std::string& piece : c.holds(clock))
            EXPECT_TRUE(Contains(json.out, piece)) << piece << "\n" << json.out;
        WriteCheckSample("last-start-" + std::to_string(n), c.label, "last-start", c.severity, PASSWORD, text, json);
    }
}

// Each log is asked only for the events that tell, from the start on (the
// start's own record from an hour before it), never for the whole log; and
// the logon screen's log only while no failure is found.
TEST_F(LastStart, EveryQueryIsBoundedToTheStartAndItsEvents)
{
    CommandRun text, json;
    Check([](Logs& logs, const Clock& t) { Add(logs, SECURITY, Logon(t.At(41), L"kiosk")); }, text, json);
    ASSERT_EQ(8u, api->eventQueries.size());    // check, then check /json
    const std::wstring since = L"TimeCreated[@SystemTime>='" + RecordTime(clock.start).substr(0, 23) + L"Z']";
    EXPECT_EQ(L"Security: *[System[(EventID=4624 or EventID=4625) and " + since
                  + L"]] and *[EventData[Data[@Name='LogonType']='2' or Data[@Name='LogonType']='11']]",
              api->eventQueries[1]);
    EXPECT_EQ(std::wstring(LOGON_UI) + L": *[System[(EventID=5004 or EventID=5006) and " + since + L"]]",
              api->eventQueries[2]);
    EXPECT_EQ(L"Application: *[System[(Provider[@Name='Kestrove'] and (EventID=1000 or EventID=1001 or EventID=1005 "
              L"or EventID=1006 or EventID=1007)) and " + since + L"]]",
              api->eventQueries[3]);
    const std::wstring& system = api->eventQueries[0];
    const std::wstring systemStart = L"System: *[System[(Provider[@Name='Microsoft-Windows-Kernel-General'] and "
                                     L"EventID=12) and TimeCreated[@SystemTime>='";
    ASSERT_EQ(systemStart, system.substr(0, systemStart.size()));
    // To the second: an hour before now less the time Windows has run.
    const std::wstring bound = system.substr(systemStart.size(), 19);
    EXPECT_LE(RecordTime(clock.At(-60 * 60)).substr(0, 19), bound);
    EXPECT_GE(RecordTime(clock.At(-60 * 60 + 5)).substr(0, 19), bound);

    api->eventQueries.clear();
    Check([](Logs& logs, const Clock& t) { Add(logs, SECURITY, FailedLogon(t.At(20), 0xC000006D, 0xC000006A)); },
          text, json);
    EXPECT_EQ(6u, api->eventQueries.size()) << "no logon screen's log where the Security log tells";
}

// Without the start's record, the start is now less the time Windows has
// run; a machine that will not log on keeps its exit code and sums.
TEST_F(LastStart, TellsThePastBesideAnAnswerThatItDoesNotChange)
{
    CommandRun text, json;
    Check([](Logs& logs, const Clock& t) {
              logs[SYSTEM].error = ERROR_ACCESS_DENIED;
              Add(logs, SECURITY, Logon(t.At(41), L"kiosk"));
          },
          text, json);
    const std::string start = "ok last start: KIOSK-07\\kiosk logged on automatically at " + clock(41) + ", ";
    EXPECT_EQ(start, Lines(text.out).back().substr(0, start.size())) << text.out;
    EXPECT_TRUE(Contains(json.out, "\"startRecorded\":false")) << json.out;
    EXPECT_TRUE(Contains(json.out, "\"unreadable\":[{\"log\":\"System\"")) << json.out;

    Check([](Logs& logs, const Clock& t) { Add(logs, SECURITY, Logon(t.At(41), L"kiosk")); }, text, json);
    registry.SetString(LOGON_KEY, "AutoAdminLogon", "0");
    text = ::Check();
    json = CheckJson();
    EXPECT_EQ(5, text.exitCode);
    const std::vector<std::string> lines = Lines(text.out);
    EXPECT_EQ("1 failed, 0 warnings: this machine will not log on by itself.", lines[lines.size() - 2]);
    EXPECT_EQ(0u, lines.back().find("ok last start: ")) << text.out;
    EXPECT_TRUE(Contains(json.out, "\"willLogOn\":false")) << json.out;
    EXPECT_TRUE(Contains(json.out, "\"failed\":1,")) << json.out;
}
