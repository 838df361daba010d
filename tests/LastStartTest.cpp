// check's line about the last start and its lastStart object, read from
// Windows' event logs as the recorder serves them, newest first (Wine's
// EvtQuery reads nothing). The records are written as EvtRender gives them,
// one line of XML each, with the fields Microsoft documents for each event:
// the Security log's 4624 and 4625 in the forms of Windows 10 and 11 (event
// version 2, the logon asked for by svchost.exe) and of Windows 7 (version
// 0, by winlogon.exe), Kernel-General's 12 in the System log, and Kestrove's
// own in the Application log. Of Kernel-Boot's 27 and the logon screen's
// 5004 and 5006 Microsoft documents no data: 27's BootType is as
// administrators' guides read it, and 5004's one field stands for its own.

#include "ManagedSupport.h"

#include "../cfg/Findings.h"

#include <memory>

namespace {

const ULONGLONG SECOND = 10000000ULL;
const int DAY = 24 * 60 * 60;
const char* const PASSWORD = "Pa55 kiosk";
const wchar_t* const SYSTEM = L"System";
const wchar_t* const SECURITY = L"Security";
const wchar_t* const LOGON_UI = L"Microsoft-Windows-Authentication User Interface/Operational";
const wchar_t* const APPLICATION = L"Application";
const wchar_t* const WINLOGON = L"C:\\Windows\\System32\\winlogon.exe";
const wchar_t* const SVCHOST = L"C:\\Windows\\System32\\svchost.exe";
// This computer's name, which Windows writes as a local account's domain.
std::wstring ThisComputer()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD cch = ARRAYSIZE(name);
    return GetComputerNameW(name, &cch) ? name : L"";
}
const std::wstring COMPUTER = ThisComputer();
const std::string HERE(COMPUTER.begin(), COMPUTER.end());
// The recorder's account kiosk (RID 1001), and another's.
const wchar_t* const KIOSK_SID = L"S-1-5-21-1000-2000-3000-1001";
const wchar_t* const OTHER_SID = L"S-1-5-21-3623811015-3361044348-30300820-1104";
// How long Windows has run: the start is that long before now.
const ULONGLONG UPTIME_MS = 10 * 60 * 1000;

using Logs = std::map<std::wstring, FakeEventLog>;

// The forms in which Windows writes a logon at the console.
struct Form
{
    const char* name;
    const wchar_t* process;
    int version;        // of 4624
};
const Form FORMS[] = { { "Windows 10", SVCHOST, 2 }, { "Windows 7", WINLOGON, 0 } };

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

// As check's line says a time: this computer's (a few minutes or days ago,
// the offset of today).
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

std::wstring Hex(DWORD n)
{
    wchar_t sz[16];
    swprintf(sz, 16, L"0x%lx", n);
    return sz;
}

// Kernel-General's 12: the operating system started, written half a
// second after its StartTime, at a full start only.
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

// Kernel-Boot's 27, "The boot type was 0x%1": 0 at a full start, 1 at a
// Fast Startup, 2 at a resume from hibernation.
std::wstring Booted(ULONGLONG when, int type)
{
    return Record(L"<Provider Name='Microsoft-Windows-Kernel-Boot' Guid='{15CA44FF-4D7A-4BAA-BBA5-0998955E531E}'/>"
                  L"<EventID>27</EventID><Version>0</Version><Level>4</Level><Task>33</Task><Opcode>0</Opcode>"
                  L"<Keywords>0x8000000000000000</Keywords>",
                  when, SYSTEM, Data(L"BootType", Hex(static_cast<DWORD>(type))) + Data(L"LoadOptions", L" NOEXECUTE=OPTIN"),
                  L"S-1-5-18");
}

// One of Kestrove's events, as ReportEventW writes it: its qualifiers the
// ID's severity, its strings Data without names.
std::wstring KestroveRan(ULONGLONG when, int id = 1000)
{
    const bool error = id == 1001 || id == 1005 || id == 1006 || id == 1009 || id == 1011 || id == 1013 || id == 1014
        || id == 1016;
    const bool warning = id == 1010 || id == 1012 || id == 1015;
    return Record(L"<Provider Name='Kestrove'/><EventID Qualifiers='"
                      + std::wstring(error ? L"49152" : warning ? L"32768" : L"16384") + L"'>" + std::to_wstring(id)
                      + L"</EventID><Version>0</Version><Level>" + (error ? L"2" : warning ? L"3" : L"4")
                      + L"</Level><Task>0</Task><Opcode>0</Opcode><Keywords>0x80000000000000</Keywords>",
                  when, APPLICATION, L"<Data>" + COMPUTER + L"\\kiosk</Data>", L"S-1-5-18");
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

// The machine around its start S: its clock (S + seconds), how long Windows
// has run (from its last full start), and the form of its logons.
struct Clock
{
    ULONGLONG start;
    const Form* form;
    ULONGLONG uptimeMs = UPTIME_MS;

    ULONGLONG At(int seconds) const { return start + static_cast<ULONGLONG>(static_cast<long long>(seconds) * SECOND); }
    std::string operator()(int seconds) const { return Local(At(seconds)); }
    std::string Json(int seconds) const { return Utc(At(seconds)); }

    // 4624 at S + seconds: an account was successfully logged on; by
    // default at the console, as the logon screen logs on.
    std::wstring Logon(int seconds, const std::wstring& user, const std::wstring& domain = COMPUTER,
                       const std::wstring& sid = KIOSK_SID, const std::wstring& type = L"2",
                       const std::wstring& logonProcess = L"User32 ", const wchar_t* process = nullptr) const
    {
        std::wstring data = Data(L"SubjectUserSid", L"S-1-5-18") + Data(L"SubjectUserName", COMPUTER + L"$")
            + Data(L"SubjectDomainName", L"WORKGROUP") + Data(L"SubjectLogonId", L"0x3e7")
            + Data(L"TargetUserSid", sid) + Data(L"TargetUserName", user) + Data(L"TargetDomainName", domain)
            + Data(L"TargetLogonId", L"0x1a2b3c") + Data(L"LogonType", type) + Data(L"LogonProcessName", logonProcess)
            + Data(L"AuthenticationPackageName", L"Negotiate") + Data(L"WorkstationName", COMPUTER)
            + Data(L"LogonGuid", L"{00000000-0000-0000-0000-000000000000}") + Data(L"TransmittedServices", L"-")
            + Data(L"LmPackageName", L"-") + Data(L"KeyLength", L"0") + Data(L"ProcessId", L"0x2b4")
            + Data(L"ProcessName", process != nullptr ? process : form->process) + Data(L"IpAddress", L"127.0.0.1")
            + Data(L"IpPort", L"0");
        if (form->version >= 1)
            data += Data(L"ImpersonationLevel", L"%%1833");
        if (form->version >= 2)
            data += Data(L"RestrictedAdminMode", L"-") + Data(L"TargetOutboundUserName", L"-")
                + Data(L"TargetOutboundDomainName", L"-") + Data(L"VirtualAccount", L"%%1843")
                + Data(L"TargetLinkedLogonId", L"0x1a2b5d") + Data(L"ElevatedToken", L"%%1842");
        return Record(std::wstring(SECURITY_AUDITING) + L"<EventID>4624</EventID><Version>"
                          + std::to_wstring(form->version)
                          + L"</Version><Level>0</Level><Task>12544</Task><Opcode>0</Opcode>"
                            L"<Keywords>0x8020000000000000</Keywords>",
                      At(seconds), SECURITY, data);
    }

    // 4625, version 0 on both: an account failed to log on, as the logon
    // screen's automatic logon fails.
    std::wstring FailedLogon(int seconds, DWORD status, DWORD subStatus, const std::wstring& logonProcess = L"User32 ",
                             const wchar_t* process = nullptr, const std::wstring& domain = COMPUTER) const
    {
        return Record(std::wstring(SECURITY_AUDITING) + L"<EventID>4625</EventID><Version>0</Version><Level>0</Level>"
                          L"<Task>12544</Task><Opcode>0</Opcode><Keywords>0x8010000000000000</Keywords>",
                      At(seconds), SECURITY,
                      Data(L"SubjectUserSid", L"S-1-5-18") + Data(L"SubjectUserName", COMPUTER + L"$")
                          + Data(L"SubjectDomainName", L"WORKGROUP") + Data(L"SubjectLogonId", L"0x3e7")
                          + Data(L"TargetUserSid", L"S-1-0-0") + Data(L"TargetUserName", L"kiosk")
                          + Data(L"TargetDomainName", domain) + Data(L"Status", Hex(status))
                          + Data(L"FailureReason", L"%%2313") + Data(L"SubStatus", Hex(subStatus))
                          + Data(L"LogonType", L"2") + Data(L"LogonProcessName", logonProcess)
                          + Data(L"AuthenticationPackageName", L"Negotiate") + Data(L"WorkstationName", COMPUTER)
                          + Data(L"TransmittedServices", L"-") + Data(L"LmPackageName", L"-")
                          + Data(L"KeyLength", L"0") + Data(L"ProcessId", L"0x2b4")
                          + Data(L"ProcessName", process != nullptr ? process : form->process)
                          + Data(L"IpAddress", L"127.0.0.1") + Data(L"IpPort", L"0"));
    }

    // Windows' own sessions at each start, Advapi's logons from winlogon.
    void OwnSessions(Logs& logs) const
    {
        Add(logs, SECURITY, Logon(3, L"UMFD-0", L"Font Driver Host", L"S-1-5-96-0-0", L"2", L"Advapi  ", WINLOGON));
        Add(logs, SECURITY, Logon(8, L"DWM-1", L"Window Manager", L"S-1-5-90-0-1", L"2", L"Advapi  ", WINLOGON));
    }

    // Its records before S: a full start some days earlier, with its logon;
    // S is then a Fast Startup start.
    void FullStartBefore(Logs& logs, int daysBefore)
    {
        const int earlier = -daysBefore * DAY;
        uptimeMs += static_cast<ULONGLONG>(daysBefore) * DAY * 1000;
        logs[SYSTEM].records = { Started(At(earlier)), Booted(At(earlier + 1), 0), Booted(At(0), 1) };
        logs[APPLICATION].records.insert(logs[APPLICATION].records.begin(), KestroveRan(At(earlier + 15)));
        logs[SECURITY].records.insert(logs[SECURITY].records.begin(), Logon(earlier + 41, L"kiosk"));
    }
};

struct Case
{
    std::string label;
    // The logs of a machine that started in full at S and had Kestrove
    // apply at S + 15 s; this adds to them or changes them.
    std::function<void(Logs&, Clock&)> records;
    const char* severity;
    std::function<std::string(const Clock&)> sentence;
    // What lastStart holds, besides its severity and the sentence.
    std::function<std::vector<std::string>(const Clock&)> holds;
};

const std::string FULL = " (full start)";
const std::string FAST = " (Fast Startup)";

std::string RanBefore(const Clock& t, int seconds = 15, const char* event = "1000, applied")
{
    return " Kestrove ran before it, at " + t(seconds) + " (event " + event + ").";
}

std::string Refused(const Clock& t, DWORD status, const std::string& words, const std::string& kind = FULL)
{
    char code[16];
    sprintf(code, "0x%08lX", status);
    return "the start at " + t(0) + kind + " did not log on automatically: at " + t(20) + " Windows refused kiosk with "
        + code + ": " + words + RanBefore(t);
}

const std::string WRONG_PASSWORD = "the stored password is wrong: store the account's own with \"kestrovecfg set\".";
const std::string AUDIT = ": a client computer records a failed logon only where its audit policy includes failures "
                          "(auditpol /set /subcategory:{0CCE9215-69AE-11D9-BED3-505054503030} /failure:enable, and "
                          "{0CCE9217-69AE-11D9-BED3-505054503030} for lockouts).";

std::string NoLogon(const Clock& t)
{
    return "no automatic logon of kiosk recorded since the start at " + t(0) + FULL + AUDIT;
}

std::string LoggedOn(const Clock& t, int seconds = 41, const std::string& kind = FULL)
{
    return HERE + "\\kiosk logged on automatically at " + t(seconds) + ", " + std::to_string(seconds)
        + " seconds after the start at " + t(0) + kind + ".";
}

// Every reason of 4625 named in plain words, as the logon screen writes
// it: in the SubStatus where the Status only says that the logon failed or
// that the account is restricted.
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
                          [=](Logs& logs, Clock& t) { Add(logs, SECURITY, t.FailedLogon(20, s.status, s.subStatus)); },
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

// A Security log that cannot be read, in the words of its cause.
Case SecurityUnreadable(const std::string& label, LONG error, const std::string& words)
{
    return { label, [=](Logs& logs, Clock&) { logs[SECURITY].error = error; }, "warn",
             [=](const Clock& t) {
                 return "whether kiosk logged on automatically at the start at " + t(0) + FULL
                     + " is not known: the Security log cannot be read here: " + words
                     + " Kestrove ran at " + t(15) + " (event 1000, applied).";
             },
             [=](const Clock&) {
                 return std::vector<std::string>{ "\"unreadable\":[{\"log\":\"Security\",\"error\":"
                                                  + JsonString(SystemText(error)) + "}]" };
             } };
}

// Kestrove's start-up run that ended so.
Case RunEnded(int event, const char* outcome, const char* json)
{
    return { "Kestrove's run ended with " + std::to_string(event),
             [=](Logs& logs, Clock& t) {
                 logs[APPLICATION].records = { KestroveRan(t.At(15), event) };
                 Add(logs, SECURITY, t.Logon(41, L"kiosk"));
             },
             "ok",
             [=](const Clock& t) {
                 return LoggedOn(t) + RanBefore(t, 15, (std::to_string(event) + ", " + outcome).c_str());
             },
             [=](const Clock& t) {
                 return std::vector<std::string>{ "\"kestroveRun\":{\"time\":\"" + t.Json(15) + "\",\"eventId\":"
                                                  + std::to_string(event) + ",\"outcome\":\"" + json
                                                  + "\",\"beforeLogon\":true}" };
             } };
}

// Another account of the domain CORP first, then the stored one.
Case AnotherFirst(const std::string& label, const std::wstring& user)
{
    const std::string name(user.begin(), user.end());
    return { label,
             [=](Logs& logs, Clock& t) {
                 Add(logs, SECURITY, t.Logon(30, user, L"CORP", OTHER_SID));
                 Add(logs, SECURITY, t.Logon(90, L"kiosk"));
             },
             "warn",
             [=](const Clock& t) {
                 return "CORP\\" + name + " logged on first, at " + t(30) + ", 30 seconds after the start at " + t(0)
                     + FULL + ", not the stored account kiosk: typed at the logon screen, or a person's own automatic "
                              "logon."
                     + RanBefore(t);
             },
             [=](const Clock& t) {
                 return std::vector<std::string>{ "\"logon\":{\"time\":\"" + t.Json(30) + "\",\"account\":\"CORP\\\\"
                                                  + name + "\",\"storedAccount\":false" };
             } };
}

std::vector<Case> Cases()
{
    std::vector<Case> cases = {
        { "the stored account logged on, after Windows' own sessions, a service, check's own question and a RunAs",
          [](Logs& logs, Clock& t) {
              t.OwnSessions(logs);
              Add(logs, SECURITY, t.Logon(5, L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", L"5", L"Advapi  ",
                                          L"C:\\Windows\\System32\\services.exe"));
              Add(logs, SECURITY, t.FailedLogon(12, 0xC000006D, 0xC000006A, L"Advapi  ",
                                                L"C:\\Program Files\\Kestrove\\kestrovecfg.exe"));
              Add(logs, SECURITY, t.Logon(13, L"kiosk", COMPUTER, KIOSK_SID, L"2", L"seclogo", SVCHOST));
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
          },
          "ok", [](const Clock& t) { return LoggedOn(t) + RanBefore(t); },
          [](const Clock& t) {
              return std::vector<std::string>{
                  "\"start\":\"" + t.Json(0) + "\",\"startRecorded\":true,\"kind\":\"full\",\"resumed\":null,",
                  "\"kestroveRun\":{\"time\":\"" + t.Json(15)
                      + "\",\"eventId\":1000,\"outcome\":\"applied\",\"beforeLogon\":true}",
                  "\"logon\":{\"time\":\"" + t.Json(41)
                      + "\",\"account\":\"" + HERE + "\\\\kiosk\",\"storedAccount\":true,\"secondsAfterStart\":41}",
                  "\"failure\":null,\"unreadable\":[]}" };
          } },
        { "in other letters, with cached domain credentials, its attributes in double quotes",
          [](Logs& logs, Clock& t) {
              std::wstring record = t.Logon(30, L"KIOSK", L"CORP", KIOSK_SID, L"11");
              for (wchar_t& c : record)
                  c = c == L'\'' ? L'"' : c;
              Add(logs, SECURITY, record);
          },
          "ok",
          [](const Clock& t) {
              return "CORP\\KIOSK logged on automatically at " + t(30) + ", 30 seconds after the start at " + t(0)
                  + FULL + "." + RanBefore(t);
          },
          [](const Clock&) { return std::vector<std::string>{ "\"storedAccount\":true" }; } },
        AnotherFirst("another account of the same name first, known by its SID", L"kiosk"),
        { "only Windows' own sessions and a RunAs of the stored account: no logon at the console",
          [](Logs& logs, Clock& t) {
              t.OwnSessions(logs);
              Add(logs, SECURITY, t.Logon(60, L"kiosk", COMPUTER, KIOSK_SID, L"2", L"seclogo", SVCHOST));
          },
          "warn", [](const Clock& t) { return NoLogon(t) + " Kestrove ran at " + t(15) + " (event 1000, applied)."; },
          [](const Clock&) { return std::vector<std::string>{ "\"logon\":null,\"failure\":null" }; } },
        { "Kestrove ran only after the logon, and failed",
          [](Logs& logs, Clock& t) {
              logs[APPLICATION].records = { KestroveRan(t.At(60), 1001) };
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
          },
          "ok",
          [](const Clock& t) {
              return LoggedOn(t) + " Kestrove ran only after it, at " + t(60) + " (event 1001, failed).";
          },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"kestroveRun\":{\"time\":\"" + t.Json(60)
                                               + "\",\"eventId\":1001,\"outcome\":\"failed\",\"beforeLogon\":false}" };
          } },
        RunEnded(1014, "failed", "failed"),
        RunEnded(1013, "failed", "failed"),
        RunEnded(1009, "failed", "failed"),
        RunEnded(1016, "failed", "failed"),
        RunEnded(1007, "applied switched off", "appliedSwitchedOff"),
        RunEnded(1008, "a change settled", "settled"),
        { "a change cut off settled, then applied: the apply tells the run",
          [](Logs& logs, Clock& t) {
              logs[APPLICATION].records = { KestroveRan(t.At(14), 1010), KestroveRan(t.At(15)) };
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
          },
          "ok", [](const Clock& t) { return LoggedOn(t) + RanBefore(t); },
          [](const Clock&) { return std::vector<std::string>{ "\"eventId\":1000,\"outcome\":\"applied\"" }; } },
        { "no run of Kestrove recorded",
          [](Logs& logs, Clock& t) {
              logs[APPLICATION].records.clear();
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
          },
          "ok", [](const Clock& t) { return LoggedOn(t) + " Kestrove recorded no run since the start."; },
          [](const Clock&) { return std::vector<std::string>{ "\"kestroveRun\":null" }; } },
        { "the Application log unreadable",
          [](Logs& logs, Clock& t) {
              logs[APPLICATION].error = ERROR_ACCESS_DENIED;
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
          },
          "ok",
          [](const Clock& t) {
              return LoggedOn(t) + " Whether Kestrove ran is not known: the Application log cannot be read: run check "
                                   "elevated or as SYSTEM: "
                  + SystemText(ERROR_ACCESS_DENIED);
          },
          [](const Clock&) {
              return std::vector<std::string>{ "\"unreadable\":[{\"log\":\"Application\",\"error\":"
                                               + JsonString(SystemText(ERROR_ACCESS_DENIED)) + "}]" };
          } },
        AnotherFirst("another account first, its name escaped in the record", L"O'Neil & co"),
        { "the automatic logon refused, then the account's password typed: both said",
          [](Logs& logs, Clock& t) {
              Add(logs, SECURITY, t.FailedLogon(20, 0xC000006D, 0xC000006A));
              Add(logs, SECURITY, t.Logon(200, L"kiosk"));
          },
          "fail",
          [](const Clock& t) {
              return Refused(t, 0xC000006A, WRONG_PASSWORD) + " Then " + HERE + "\\kiosk logged on, at " + t(200)
                  + ": typed, or a later automatic try.";
          },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"logon\":{\"time\":\"" + t.Json(200) + "\"",
                                               "\"storedAccount\":true", "\"code\":\"0xC000006A\"" };
          } },
        { "the automatic logon refused, then another account",
          [](Logs& logs, Clock& t) {
              Add(logs, SECURITY, t.FailedLogon(20, 0xC000006D, 0xC000006A));
              Add(logs, SECURITY, t.Logon(200, L"lobby", L"CORP", OTHER_SID));
          },
          "fail",
          [](const Clock& t) {
              return Refused(t, 0xC000006A, WRONG_PASSWORD) + " Then CORP\\lobby logged on, at " + t(200) + ".";
          },
          [](const Clock&) { return std::vector<std::string>{ "\"storedAccount\":false", "\"eventId\":4625" }; } },
        { "a refusal after the stored account logged on counts for nothing",
          [](Logs& logs, Clock& t) {
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
              Add(logs, SECURITY, t.FailedLogon(300, 0xC000006D, 0xC000006A));
          },
          "ok", [](const Clock& t) { return LoggedOn(t) + RanBefore(t); },
          [](const Clock&) { return std::vector<std::string>{ "\"failure\":null" }; } },
        { "the logon screen: automatic logon failed with a status",
          [](Logs& logs, Clock& t) { Add(logs, LOGON_UI, LogonUi(t.At(20), 5004, L"0xc000006d")); }, "fail",
          [](const Clock& t) {
              return "the start at " + t(0) + FULL + " did not log on automatically: at " + t(20)
                  + " Windows' automatic logon failed (event 5004) with 0xC000006D: the user name or the password is "
                    "wrong, or there is no such account: store the right password with \"kestrovecfg set\"."
                  + RanBefore(t);
          },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"failure\":{\"time\":\"" + t.Json(20)
                                               + "\",\"eventId\":5004,\"log\":\"Microsoft-Windows-Authentication User "
                                                 "Interface/Operational\",\"code\":\"0xC000006D\",\"words\":" };
          } },
        { "the logon screen: automatic logon failed, in words",
          [](Logs& logs, Clock& t) {
              Add(logs, LOGON_UI, LogonUi(t.At(20), 5004, L"The user name or password is incorrect."));
          },
          "fail",
          [](const Clock& t) {
              return "the start at " + t(0) + FULL + " did not log on automatically: at " + t(20)
                  + " Windows' automatic logon failed (event 5004): \"The user name or password is incorrect.\"."
                  + RanBefore(t);
          },
          [](const Clock&) { return std::vector<std::string>{ "\"code\":null" }; } },
        { "the logon screen: the automatic logon's password could not be loaded",
          [](Logs& logs, Clock& t) { Add(logs, LOGON_UI, LogonUi(t.At(20), 5006, L"")); }, "fail",
          [](const Clock& t) {
              return "the start at " + t(0) + FULL + " did not log on automatically: at " + t(20)
                  + " Windows could not load the automatic logon's password (event 5006) and showed its logon screen: "
                    "run \"kestrovecfg apply\", which stores it again."
                  + RanBefore(t);
          },
          [](const Clock&) { return std::vector<std::string>{ "\"eventId\":5006", "\"code\":null" }; } },
        { "no record of a logon", [](Logs&, Clock&) {}, "warn",
          [](const Clock& t) { return NoLogon(t) + " Kestrove ran at " + t(15) + " (event 1000, applied)."; },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"kestroveRun\":{\"time\":\"" + t.Json(15)
                                               + "\",\"eventId\":1000,\"outcome\":\"applied\",\"beforeLogon\":null}",
                                               "\"logon\":null,\"failure\":null,\"unreadable\":[]" };
          } },
        { "no logon screen's log on this Windows",
          [](Logs& logs, Clock&) { logs[LOGON_UI].error = ERROR_EVT_CHANNEL_NOT_FOUND; }, "warn",
          [](const Clock& t) { return NoLogon(t) + " Kestrove ran at " + t(15) + " (event 1000, applied)."; },
          [](const Clock&) { return std::vector<std::string>{ "\"unreadable\":[]" }; } },
        SecurityUnreadable("the Security log: access denied", ERROR_ACCESS_DENIED,
                           "run check elevated or as SYSTEM: " + SystemText(ERROR_ACCESS_DENIED)),
        SecurityUnreadable("the Security log: the service did not answer in time", ERROR_TIMEOUT,
                           "the Event Log service did not answer in time: try again."),
        SecurityUnreadable("the Security log: the Event Log service stopped", RPC_S_SERVER_UNAVAILABLE,
                           "the Event Log service is not running: start it."),
        SecurityUnreadable("the Security log: no such channel", ERROR_EVT_CHANNEL_NOT_FOUND,
                           "this Windows has no such log."),
        SecurityUnreadable("the Security log: another cause, in the system's words", ERROR_INVALID_DATA,
                           SystemText(ERROR_INVALID_DATA)),
        { "the Security log unreadable, and the logon screen's failure",
          [](Logs& logs, Clock& t) {
              logs[SECURITY].error = ERROR_ACCESS_DENIED;
              Add(logs, LOGON_UI, LogonUi(t.At(20), 5006, L""));
          },
          "fail",
          [](const Clock& t) {
              return "the start at " + t(0) + FULL + " did not log on automatically: at " + t(20)
                  + " Windows could not load the automatic logon's password (event 5006) and showed its logon screen: "
                    "run \"kestrovecfg apply\", which stores it again."
                  + RanBefore(t);
          },
          [](const Clock&) { return std::vector<std::string>{ "\"unreadable\":[{\"log\":\"Security\"" }; } },
        { "two full starts: only the last counts",
          [](Logs& logs, Clock& t) {
              const int earlier = -30 * 60;
              logs[SYSTEM].records.insert(logs[SYSTEM].records.begin(),
                                          { Started(t.At(earlier)), Booted(t.At(earlier + 1), 0) });
              logs[APPLICATION].records.insert(logs[APPLICATION].records.begin(), KestroveRan(t.At(earlier + 15)));
              Add(logs, SECURITY, t.Logon(earlier + 41, L"kiosk"));
              Add(logs, SECURITY, t.FailedLogon(20, 0xC000006E, 0xC0000072));
          },
          "fail", [](const Clock& t) { return Refused(t, 0xC0000072, "the account is disabled: enable it."); },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"start\":\"" + t.Json(0) + "\"", "\"logon\":null" };
          } },
        { "a logon and a run before the start",
          [](Logs& logs, Clock& t) {
              logs[APPLICATION].records = { KestroveRan(t.At(-2 * 60 * 60 + 15)) };
              logs[SECURITY].records = { t.Logon(-2 * 60 * 60 + 41, L"kiosk") };
          },
          "warn", [](const Clock& t) { return NoLogon(t) + " Kestrove recorded no run since the start."; },
          [](const Clock&) { return std::vector<std::string>{ "\"kestroveRun\":null,\"logon\":null" }; } },
        { "a Fast Startup start after an older full start, and today's refusal",
          [](Logs& logs, Clock& t) {
              t.FullStartBefore(logs, 3);
              Add(logs, SECURITY, t.FailedLogon(20, 0xC000006D, 0xC000006A));
          },
          "fail", [](const Clock& t) { return Refused(t, 0xC000006A, WRONG_PASSWORD, FAST); },
          [](const Clock& t) {
              return std::vector<std::string>{
                  "\"start\":\"" + t.Json(0) + "\",\"startRecorded\":true,\"kind\":\"fastStartup\",\"resumed\":null,",
                  "\"logon\":null" };
          } },
        { "a Fast Startup start that logged on",
          [](Logs& logs, Clock& t) {
              t.FullStartBefore(logs, 12);
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
          },
          "ok", [](const Clock& t) { return LoggedOn(t, 41, FAST) + RanBefore(t); },
          [](const Clock&) { return std::vector<std::string>{ "\"kind\":\"fastStartup\"" }; } },
        { "a resume from hibernation since the start, which logs no one on",
          [](Logs& logs, Clock& t) {
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
              Add(logs, SYSTEM, Booted(t.At(300), 2));
          },
          "ok",
          [](const Clock& t) {
              return LoggedOn(t) + RanBefore(t) + " Windows resumed from hibernation at " + t(300)
                  + ", which logs no one on.";
          },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"kind\":\"full\",\"resumed\":\"" + t.Json(300) + "\"" };
          } },
        { "a resume from hibernation after a Fast Startup start: the start stays the Fast Startup",
          [](Logs& logs, Clock& t) {
              t.FullStartBefore(logs, 2);
              Add(logs, SYSTEM, Booted(t.At(300), 2));
          },
          "warn",
          [](const Clock& t) {
              return "no automatic logon of kiosk recorded since the start at " + t(0) + FAST + AUDIT
                  + " Kestrove ran at " + t(15) + " (event 1000, applied). Windows resumed from hibernation at "
                  + t(300) + ", which logs no one on.";
          },
          [](const Clock& t) {
              return std::vector<std::string>{ "\"start\":\"" + t.Json(0) + "\"", "\"kind\":\"fastStartup\"" };
          } },
        { "a full start known only by Kernel-Boot's 27",
          [](Logs& logs, Clock& t) {
              logs[SYSTEM].records = { Booted(t.At(0), 0) };
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
          },
          "ok", [](const Clock& t) { return LoggedOn(t) + RanBefore(t); },
          [](const Clock&) { return std::vector<std::string>{ "\"startRecorded\":true,\"kind\":\"full\"" }; } },
    };
    for (const Case& c : StatusCases())
        cases.push_back(c);
    return cases;
}

class LastStart : public KestroveTest
{
protected:
    void Fresh(bool byAccounts = false)
    {
        FreshCase();
        api.reset();    // before the next one, which would take it as its outer
        api.reset(new RegistryApiRecorder);
        api->accounts[L"kiosk"].password = L"Pa55 kiosk";
        api->accounts[L"kiosk"].flags = UF_DONT_EXPIRE_PASSWD;
        api->logonsByAccounts = byAccounts;
        api->random = Seeded(1217);
    }

    // The logs of a machine whose start was at S, in the form given, and
    // whose Kestrove applied at S + 15 s, as records changes them.
    void Record(const std::function<void(Logs&, Clock&)>& records, const Form& form = FORMS[0])
    {
        // A start on a whole second, so that every time is one.
        clock = { (Now() - UPTIME_MS * 10000) / SECOND * SECOND, &form };
        Logs logs;
        Add(logs, SYSTEM, Started(clock.start));
        Add(logs, SYSTEM, Booted(clock.At(1), 0));
        Add(logs, APPLICATION, KestroveRan(clock.At(15)));
        logs[SECURITY];
        logs[LOGON_UI];
        records(logs, clock);
        api->uptime = clock.uptimeMs;
        api->eventLogs = logs;
    }

    // A machine set up for kiosk and applied, its logs as records changes
    // them: check's two answers.
    void Check(const std::function<void(Logs&, Clock&)>& records, CommandRun& text, CommandRun& json,
               const Form& form = FORMS[0])
    {
        Fresh();
        ASSERT_EQ(0, Set({ "/user:kiosk" }, std::string(PASSWORD) + "\n").exitCode);
        ASSERT_EQ(0, Apply().exitCode);
        Record(records, form);
        text = ::Check();
        json = CheckJson();
    }

    std::unique_ptr<RegistryApiRecorder> api;
    Clock clock = { 0, &FORMS[0] };
};

std::string LastLine(const CommandRun& run)
{
    const std::vector<std::string> lines = Lines(run.out);
    return lines.empty() ? "" : lines.back();
}

}  // namespace

// The line after the sums, in its words; the object in the JSON, beside the
// findings: neither changes the sums or the exit code. Each case with the
// logons of Windows 10 and of Windows 7.
TEST_F(LastStart, EachRoadHasItsLineAfterTheSumsAndItsObject)
{
    const std::vector<Case> cases = Cases();
    int n = 0;
    for (const Form& form : FORMS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.label);
            CommandRun text, json;
            Check(c.records, text, json, form);
            const std::string sentence = c.sentence(clock);

            EXPECT_EQ(0, text.exitCode) << text.out << text.err;
            EXPECT_EQ(0, json.exitCode);
            const std::vector<std::string> lines = Lines(text.out);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ("0 failed, 0 warnings: this machine logs on by itself at its next start.",
                      lines[lines.size() - 2]);
            EXPECT_EQ(std::string(c.severity) + " last start: " + sentence, lines.back());
            EXPECT_TRUE(Contains(json.out, "\"willLogOn\":true")) << json.out;
            EXPECT_TRUE(Contains(json.out, "\"failed\":0,\"warnings\":0,")) << json.out;
            EXPECT_TRUE(Contains(json.out, "\"lastStart\":{\"severity\":\"" + std::string(c.severity)
                                               + "\",\"text\":" + JsonString(sentence) + ","))
                << json.out;
            for (const std::string& piece : c.holds(clock))
                EXPECT_TRUE(Contains(json.out, piece)) << piece << "\n" << json.out;
            WriteCheckSample("last-start-" + std::to_string(n++), std::string(form.name) + ": " + c.label,
                             "last-start", c.severity, PASSWORD, text, json);
        }
    }
}

// Each log is asked, newest first, for the events that tell from the start
// on (the start's own records from an hour before the last full start), and
// for any record before that, which ends the read; the logon screen's log
// only while no failure is found.
TEST_F(LastStart, EveryQueryIsBoundedToTheStartAndItsEvents)
{
    CommandRun text, json;
    Check([](Logs& logs, Clock& t) { Add(logs, SECURITY, t.Logon(41, L"kiosk")); }, text, json);
    ASSERT_EQ(8u, api->eventQueries.size());    // check, then check /json
    const std::wstring time = RecordTime(clock.start).substr(0, 23) + L"Z'";
    const std::wstring older = L" or *[System[TimeCreated[@SystemTime<'" + time + L"]]]";
    const std::wstring since = L"TimeCreated[@SystemTime>='" + time + L"]";
    EXPECT_EQ(L"Security: *[System[(EventID=4624 or EventID=4625) and " + since
                  + L"]] and *[EventData[Data[@Name='LogonType']='2' or Data[@Name='LogonType']='11']]" + older,
              api->eventQueries[1]);
    EXPECT_EQ(std::wstring(LOGON_UI) + L": *[System[(EventID=5004 or EventID=5006) and " + since + L"]]" + older,
              api->eventQueries[2]);
    EXPECT_EQ(L"Application: *[System[(Provider[@Name='Kestrove']) and " + since + L"]]" + older,
              api->eventQueries[3]);
    const std::wstring& system = api->eventQueries[0];
    const std::wstring systemStart = L"System: *[System[((Provider[@Name='Microsoft-Windows-Kernel-General'] and "
                                     L"EventID=12) or (Provider[@Name='Microsoft-Windows-Kernel-Boot'] and "
                                     L"EventID=27)) and TimeCreated[@SystemTime>='";
    ASSERT_EQ(systemStart, system.substr(0, systemStart.size()));
    // To the second: an hour before now less the time Windows has run.
    const std::wstring bound = system.substr(systemStart.size(), 19);
    EXPECT_LE(RecordTime(clock.At(-60 * 60)).substr(0, 19), bound);
    EXPECT_GE(RecordTime(clock.At(-60 * 60 + 5)).substr(0, 19), bound);
    EXPECT_EQ(L" or *[System[TimeCreated[@SystemTime<'" + system.substr(systemStart.size(), 24) + L"']]]",
              system.substr(system.size() - 66));

    api->eventQueries.clear();
    Check([](Logs& logs, Clock& t) { Add(logs, SECURITY, t.FailedLogon(20, 0xC000006D, 0xC000006A)); }, text, json);
    EXPECT_EQ(6u, api->eventQueries.size()) << "no logon screen's log where the Security log tells";
}

// With 100,000 records before the start in each log, each query is given
// the records since the start and the first one before it, never more: the
// service is asked to select that one too, and the read ends on it.
TEST_F(LastStart, TheLogsAreReadBackOnlyToTheStart)
{
    CommandRun text, json;
    Fresh();
    ASSERT_EQ(0, Set({ "/user:kiosk" }, std::string(PASSWORD) + "\n").exitCode);
    ASSERT_EQ(0, Apply().exitCode);
    Record([](Logs& logs, Clock& t) {
        t.OwnSessions(logs);
        Add(logs, SECURITY, t.Logon(41, L"kiosk"));
        for (int i = 0; i < 40; i++)
            Add(logs, SECURITY, t.Logon(50 + i, L"SYSTEM", L"NT AUTHORITY", L"S-1-5-18", L"5", L"Advapi  "));
        Add(logs, SYSTEM, Booted(t.At(300), 2));
        Add(logs, APPLICATION, KestroveRan(t.At(400), 1004));
        Add(logs, LOGON_UI, LogonUi(t.At(500), 5004, L"0xc000006d"));
        const ULONGLONG before = t.At(-3 * 60 * 60);
        for (const wchar_t* channel : { SYSTEM, SECURITY, LOGON_UI, APPLICATION }) {
            logs[channel].olderCount = 100000;
            logs[channel].older = channel == SECURITY ? t.FailedLogon(-3 * 60 * 60, 0xC000006D, 0xC000006A)
                : channel == SYSTEM                   ? Started(before)
                : channel == LOGON_UI                 ? LogonUi(before, 5006, L"")
                                                      : KestroveRan(before);
        }
    });
    text = ::Check();
    ASSERT_EQ(4u, api->eventQueries.size());
    for (size_t i = 0; i < api->eventQueries.size(); i++) {
        const std::wstring channel = api->eventQueries[i].substr(0, api->eventQueries[i].find(L':'));
        SCOPED_TRACE(std::string(channel.begin(), channel.end()));
        // The System log's read ends on the start's own record.
        EXPECT_EQ(api->eventLogs[channel].records.size() + (channel == SYSTEM ? 0 : 1), api->eventRecordsGiven[i]);
    }
    EXPECT_EQ("ok last start: " + LoggedOn(clock) + RanBefore(clock) + " Windows resumed from hibernation at "
                  + clock(300) + ", which logs no one on.",
              LastLine(text));
}

// Without the start's records, the start is now less the time Windows has
// run, its last full start; a machine that will not log on keeps its exit
// code and sums.
TEST_F(LastStart, TellsThePastBesideAnAnswerThatItDoesNotChange)
{
    CommandRun text, json;
    Check([](Logs& logs, Clock& t) {
              logs[SYSTEM].error = ERROR_ACCESS_DENIED;
              Add(logs, SECURITY, t.Logon(41, L"kiosk"));
          },
          text, json);
    const std::string start = "ok last start: " + HERE + "\\kiosk logged on automatically at " + clock(41) + ", ";
    EXPECT_EQ(start, LastLine(text).substr(0, start.size())) << text.out;
    EXPECT_TRUE(Contains(LastLine(text), " (the last full start). Kestrove ran before it")) << text.out;
    EXPECT_TRUE(Contains(json.out, "\"startRecorded\":false,\"kind\":null,")) << json.out;
    EXPECT_TRUE(Contains(json.out, "\"unreadable\":[{\"log\":\"System\"")) << json.out;

    Check([](Logs& logs, Clock& t) { Add(logs, SECURITY, t.Logon(41, L"kiosk")); }, text, json);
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

// An account that is not this computer's own is known by its name and the
// domain Windows writes; a user principal name, whose domain Windows writes
// by its NetBIOS name, by its name alone.
TEST_F(LastStart, AnAccountNotOfThisComputerIsKnownByItsNameAndDomain)
{
    struct Account
    {
        const char* user;
        const char* domain;
        const wchar_t* first;           // the first logon's domain
        const wchar_t* failedDomain;    // a refusal's before it
        const char* severity;
    } accounts[] = {
        { "kiosk", "CORP", L"CORP", L"CORP", "fail" },
        { "kiosk", "CORP", L"KIOSK-07", L"KIOSK-07", "warn" },
        { "kiosk", "corp", L"CORP", L"KIOSK-07", "ok" },
        { "kiosk@corp.example", "", L"CORP", L"CORP", "fail" },
    };
    for (const Account& a : accounts) {
        SCOPED_TRACE(std::string(a.user) + " in " + a.domain);
        Fresh();
        std::vector<std::string> args = { std::string("/user:") + a.user };
        if (a.domain[0] != 0)
            args.push_back(std::string("/domain:") + a.domain);
        ASSERT_EQ(0, Set(args, std::string(PASSWORD) + "\n").exitCode);
        Record([&](Logs& logs, Clock& t) {
            Add(logs, SECURITY, t.FailedLogon(20, 0xC000006D, 0xC000006A, L"User32 ", nullptr, a.failedDomain));
            Add(logs, SECURITY, t.Logon(41, L"kiosk", a.first, OTHER_SID));
        });
        const std::string line = LastLine(::Check());
        EXPECT_EQ(std::string(a.severity) + " last start: ", line.substr(0, strlen(a.severity) + 13)) << line;
    }
}

// Advice after a refused logon fits the account, and taking it works: a
// managed account's password is Kestrove's to give; a stored password that
// cannot be read is stored again before any apply.
TEST_F(LastStart, AdviceAfterARefusalFitsTheAccountAndWorks)
{
    struct Road
    {
        const char* label;
        bool managed;
        bool unreadable;
        std::function<void(Logs&, Clock&)> records;
        std::string words;
        std::function<void(RegistryApiRecorder&)> advice;   // taken
    };
    const std::string rotate = FindingOf(MANAGED_REFUSED)->pszText;
    const std::vector<Road> roads = {
        { "managed, refused as wrong", true, false,
          [](Logs& logs, Clock& t) { Add(logs, SECURITY, t.FailedLogon(20, 0xC000006D, 0xC000006A)); },
          "Windows refused kiosk with 0xC000006A: " + rotate,
          [](RegistryApiRecorder&) { ASSERT_EQ(0, Rotate().exitCode); } },
        { "managed, refused as expired", true, false,
          [](Logs& logs, Clock& t) { Add(logs, SECURITY, t.FailedLogon(20, 0xC000006E, 0xC0000071)); },
          "Windows refused kiosk with 0xC0000071: the account's password has expired: run \"kestrovecfg rotate\", "
          "which gives it a new one.",
          [](RegistryApiRecorder&) { ASSERT_EQ(0, Rotate().exitCode); } },
        { "managed, no such account", true, false,
          [](Logs& logs, Clock& t) { Add(logs, SECURITY, t.FailedLogon(20, 0xC000006D, 0xC0000064)); },
          "Windows refused kiosk with 0xC0000064: there is no such account: run \"kestrovecfg set /user:kiosk "
          "/managed\", which makes it.",
          [](RegistryApiRecorder& a) {
              a.accounts.erase(L"kiosk");
              ASSERT_EQ(0, Set({ "/user:kiosk", "/managed" }).exitCode);
          } },
        { "a person's, the stored password unreadable, the secret not loaded", false, true,
          [](Logs& logs, Clock& t) { Add(logs, LOGON_UI, LogonUi(t.At(20), 5006, L"")); },
          "Windows could not load the automatic logon's password (event 5006) and showed its logon screen: store it "
          "again with \"kestrovecfg set\", then run \"kestrovecfg apply\".",
          [](RegistryApiRecorder&) {
              ASSERT_EQ(0, Set({ "/user:kiosk" }, std::string(PASSWORD) + "\n").exitCode);
              ASSERT_EQ(0, Apply().exitCode);
          } },
        { "managed, the stored password unreadable, the secret not loaded", true, true,
          [](Logs& logs, Clock& t) { Add(logs, LOGON_UI, LogonUi(t.At(20), 5006, L"")); },
          "Windows could not load the automatic logon's password (event 5006) and showed its logon screen: run "
          "\"kestrovecfg rotate\", which gives it a new one.",
          [](RegistryApiRecorder&) { ASSERT_EQ(0, Rotate().exitCode); } },
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.label);
        Fresh(true);
        if (road.managed) {
            api->accounts.erase(L"kiosk");
            ASSERT_EQ(0, Set({ "/user:kiosk", "/managed" }).exitCode);
        } else {
            ASSERT_EQ(0, Set({ "/user:kiosk" }, std::string(PASSWORD) + "\n").exitCode);
            ASSERT_EQ(0, Apply().exitCode);
        }
        if (road.unreadable)
            registry.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, "not protected data");
        // The account's password is the managed one as of now: what Windows
        // refused was an earlier.
        Record(road.records);
        const std::string line = LastLine(::Check());
        EXPECT_TRUE(Contains(line, "fail last start: the start at ")) << line;
        EXPECT_TRUE(Contains(line, road.words)) << line;
        EXPECT_FALSE(road.unreadable && Contains(line, "run \"kestrovecfg apply\", which")) << line;

        road.advice(*api);
        const CommandRun after = ::Check();
        const std::vector<std::string> lines = Lines(after.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(0, after.exitCode) << after.out;
        EXPECT_TRUE(Contains(after.out, "ok credentials: Windows takes kiosk with the stored password.")) << after.out;
    }
}

// Times in this computer's zone with the offset that held at their moment,
// whatever the offset today: a start in January and one in July, each read
// back months later. CTest runs it again in Europe/Berlin (+1, in summer +2);
// in a zone of no offset the times are UTC's.
TEST_F(LastStart, TimesAreShownWithTheOffsetThatHeldThen)
{
    const char* zone = getenv("TZ");
    TIME_ZONE_INFORMATION info;
    int winter = 0, summer = 0;
    if (zone != nullptr && strcmp(zone, "Europe/Berlin") == 0) {
        winter = 60;
        summer = 120;
    } else if (GetTimeZoneInformation(&info) != TIME_ZONE_ID_UNKNOWN || info.Bias != 0) {
        GTEST_SKIP() << "a zone of its own: the test knows Europe/Berlin's and UTC's offsets";
    }
    SYSTEMTIME now;
    GetSystemTime(&now);
    for (int month : { 1, 7 }) {
        SCOPED_TRACE(month);
        SYSTEMTIME st = {};
        st.wYear = static_cast<WORD>(now.wYear - 1);
        st.wMonth = static_cast<WORD>(month);
        st.wDay = 15;
        st.wHour = 6;
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        const ULONGLONG start = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        Fresh();
        ASSERT_EQ(0, Set({ "/user:kiosk" }, std::string(PASSWORD) + "\n").exitCode);
        Record([&](Logs& logs, Clock& t) {
            const ULONGLONG shift = t.start - start;
            t.start = start;
            t.uptimeMs += shift / 10000;
            logs[SYSTEM].records = { Started(start) };
            logs[APPLICATION].records = { KestroveRan(t.At(15)) };
            Add(logs, SECURITY, t.Logon(41, L"kiosk"));
        });
        char expected[160];
        const int hour = 6 + (month == 1 ? winter : summer) / 60;
        sprintf(expected, "ok last start: %s\\kiosk logged on automatically at %04u-%02d-15 %02d:00:41, 41 "
                          "seconds after the start at %04u-%02d-15 %02d:00:00 (full start).",
                HERE.c_str(), st.wYear, month, hour, st.wYear, month, hour);
        const std::string line = LastLine(::Check());
        EXPECT_EQ(0u, line.find(expected)) << line;
        char utc[32];
        sprintf(utc, "\"start\":\"%04u-%02d-15T06:00:00Z\"", st.wYear, month);
        EXPECT_TRUE(Contains(CheckJson().out, utc));
    }
}
