// The events both built programs report on each road, as Wine shows them:
// its ReportEventW keeps nothing, but prints the type, the full ID and each
// insertion string on its debug channels, into the Unix standard error that
// the children share with this program (stderr-to-file.sh makes it a file).

#include "ProcessSupport.h"

namespace {

const char* const PASSWORD = "Pa55-w0rd!";
const char* const CHILD_WINEDEBUG = "fixme+advapi,+eventlog";
const char* const SETTINGS_KEY_TEXT = "HKLM\\Software\\Halvenmark\\Kestrove";

struct SeenEvent
{
    unsigned type;
    unsigned id;
    std::vector<std::string> strings;
};

std::ostream& operator<<(std::ostream& os, const SeenEvent& event)
{
    os << "{ type " << event.type << ", id 0x" << std::hex << event.id << std::dec;
    for (const auto& text : event.strings)
        os << ", \"" << text << "\"";
    return os << " }";
}

// What Wine prints of a string: backslashes and quotes escaped.
std::string Unescape(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size())
            i++;
        result += text[i];
    }
    return result;
}

// The events that children report from now on, read back from this
// program's standard error. Children started meanwhile get the debug
// channels that show them.
class ChildEvents
{
public:
    ChildEvents()
    {
        char szPrevious[256];
        DWORD cch = GetEnvironmentVariableA("WINEDEBUG", szPrevious, sizeof(szPrevious));
        m_hadWineDebug = cch > 0 && cch < sizeof(szPrevious);
        if (m_hadWineDebug)
            m_previousWineDebug = szPrevious;
        SetEnvironmentVariableA("WINEDEBUG", CHILD_WINEDEBUG);

        char szPath[MAX_PATH];
        cch = GetEnvironmentVariableA("KESTROVE_TEST_STDERR", szPath, sizeof(szPath));
        if (cch == 0 || cch >= sizeof(szPath)) {
            ADD_FAILURE() << "KESTROVE_TEST_STDERR names no file that is this program's standard error: run it "
                             "through ctest, or tests/stderr-to-file.sh";
            return;
        }
        m_hLog = CreateFileA(szPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                             OPEN_EXISTING, 0, NULL);
        EXPECT_NE(INVALID_HANDLE_VALUE, m_hLog) << szPath << ": error " << GetLastError();
        Take();
    }

    ~ChildEvents()
    {
        SetEnvironmentVariableA("WINEDEBUG", m_hadWineDebug ? m_previousWineDebug.c_str() : NULL);
        if (m_hLog != INVALID_HANDLE_VALUE)
            CloseHandle(m_hLog);
    }

    // The events printed since the last call, and all that was printed.
    std::vector<SeenEvent> Take(std::string* pText = NULL)
    {
        std::string text;
        char buffer[4096];
        DWORD cbRead = 0;
        while (m_hLog != INVALID_HANDLE_VALUE && ReadFile(m_hLog, buffer, sizeof(buffer), &cbRead, NULL) && cbRead > 0)
            text.append(buffer, cbRead);
        if (pText != NULL)
            *pText = text;
        m_allText += text;

        // "0124:fixme:advapi:ReportEventW (HANDLE,0x0001,0x0000,0xc00003e9,...): stub", then one
        // "0124:err:eventlog:ReportEventW L\"...\"" a string; lines of each process in order.
        std::vector<SeenEvent> events;
        std::map<std::string, size_t> current;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            std::string process = line.substr(0, line.find(':'));
            size_t call = line.find(":advapi:ReportEventW (");
            size_t insert = line.find(":eventlog:ReportEventW L\"");
            if (call != std::string::npos) {
                std::vector<std::string> fields;
                std::string args = line.substr(call + 22);
                for (size_t pos = 0; pos != std::string::npos;) {
                    size_t comma = args.find(',', pos);
                    fields.push_back(args.substr(pos, comma == std::string::npos ? comma : comma - pos));
                    pos = comma == std::string::npos ? comma : comma + 1;
                }
                if (fields.size() < 4)
                    continue;
                events.push_back({ static_cast<unsigned>(std::stoul(fields[1], NULL, 16)),
                                   static_cast<unsigned>(std::stoul(fields[3], NULL, 16)), {} });
                current[process] = events.size();
            } else if (insert != std::string::npos && current[process] > 0) {
                std::string quoted = line.substr(insert + 25);
                quoted = quoted.substr(0, quoted.rfind('"'));
                events[current[process] - 1].strings.push_back(Unescape(quoted));
            }
        }
        return events;
    }

    const std::string& AllText() const { return m_allText; }

private:
    HANDLE m_hLog = INVALID_HANDLE_VALUE;
    bool m_hadWineDebug = false;
    std::string m_previousWineDebug;
    std::string m_allText;
};

// "kestrovecfg ARGS" with INPUT on standard input; its output is not looked at here.
DWORD RunCfg(const std::string& args, const char* input = NULL)
{
    return RunKestroveCfg(args, input).exitCode;
}

const unsigned ERROR_TYPE = EVENTLOG_ERROR_TYPE, WARNING_TYPE = EVENTLOG_WARNING_TYPE,
               INFORMATION_TYPE = EVENTLOG_INFORMATION_TYPE;

// One event of this type and ID, whose strings begin with these (the
// system's texts are Wine's).
void ExpectOne(const std::vector<SeenEvent>& events, unsigned type, unsigned id,
               const std::vector<std::string>& leading)
{
    ASSERT_EQ(1u, events.size()) << (events.empty() ? SeenEvent{} : events[0]);
    const SeenEvent& event = events[0];
    EXPECT_EQ(type, event.type) << event;
    EXPECT_EQ(id, event.id) << event;
    ASSERT_LE(leading.size(), event.strings.size()) << event;
    for (size_t i = 0; i < leading.size(); i++)
        EXPECT_EQ(leading[i], event.strings[i]) << event;
}

class EventsSeen : public ProcessTest
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(std::string::npos, events.AllText().find(PASSWORD)) << "the password in a child's output";
        ProcessTest::TearDown();
    }

    ChildEvents events;
};

}  // namespace

TEST_F(EventsSeen, KestroveReportsEveryRoad)
{
    ChildRun run = RunKestrove("kestrove.exe");
    ExpectOne(events.Take(), ERROR_TYPE, 0xC00003EE, { std::string("there is no settings key ") + SETTINGS_KEY_TEXT });

    run = RunKestrove("kestrove.exe setup", EnterAndConfirm("alice", PASSWORD, "CORP", true, "0"));
    EXPECT_EQ(1, run.setupWindows);
    ExpectOne(events.Take(), INFORMATION_TYPE, 0x400003EC, { "CORP\\alice", "on" });

    // Wine's secret store always fails: an apply there is always 1001.
    run = RunKestrove("kestrove.exe");
    ExpectSecretNotStoredBox(run);
    ExpectOne(events.Take(), ERROR_TYPE, 0xC00003E9,
              { "CORP\\alice", "the password cannot be stored as the logon secret DefaultPassword" });

    run = RunKestrove("kestrove.exe remove");
    EXPECT_TRUE(run.boxes.empty());
    ExpectOne(events.Take(), INFORMATION_TYPE, 0x400003EA, {});
}

TEST_F(EventsSeen, KestroveCfgReportsEveryRoadButShow)
{
    EXPECT_EQ(2u, RunCfg("apply"));
    ExpectOne(events.Take(), ERROR_TYPE, 0xC00003EE, { std::string("there is no settings key ") + SETTINGS_KEY_TEXT });

    EXPECT_EQ(0u, RunCfg("set /user:alice /disable", (std::string(PASSWORD) + "\n").c_str()));
    ExpectOne(events.Take(), INFORMATION_TYPE, 0x400003EC, { "alice", "off" });

    // Detection scripts run it often: it leaves no trace.
    EXPECT_EQ(0u, RunCfg("show"));
    EXPECT_TRUE(events.Take().empty());

    EXPECT_EQ(4u, RunCfg("apply"));
    ExpectOne(events.Take(), ERROR_TYPE, 0xC00003E9,
              { "alice", "the password cannot be stored as the logon secret DefaultPassword" });

    EXPECT_EQ(0u, RunCfg("remove"));
    ExpectOne(events.Take(), INFORMATION_TYPE, 0x400003EA, {});

    // A settings key that cannot be opened for writing stays, for real.
    EXPECT_EQ(0u, RunCfg("set /user:alice /nopassword"));
    events.Take();
    SetDacl(SETTINGS_KEY, "D:P(A;CI;KR;;;WD)");
    EXPECT_EQ(3u, RunCfg("remove"));
    ExpectOne(events.Take(), WARNING_TYPE, 0x800003EB,
              { std::string("the settings key ") + SETTINGS_KEY_TEXT + " cannot be opened" });
}

// Wine's LogonUserW prints the user and the domain it was given, never the
// password: set, apply and check ask in the domain Windows logs on to, for a
// local account this computer's name, and with no domain for a user
// principal name, whatever domain is stored with it.
TEST_F(EventsSeen, TheAccountIsAskedAboutInTheDomainWindowsLogsOnTo)
{
    const std::string computer = ComputerName();
    const struct
    {
        const char* options;
        std::string asked;      // the user and the domain, as Wine prints them
    } cases[] = {
        { "/user:kiosk", "L\"kiosk\" L\"" + computer + "\"" },
        { "/user:kiosk /domain:EXAMPLE", "L\"kiosk\" L\"EXAMPLE\"" },
        { "/user:bob@corp.example", "L\"bob@corp.example\" (null)" },
        { "/user:bob@corp.example /domain:CORP", "L\"bob@corp.example\" (null)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        CleanRegistry();
        events.Take();
        EXPECT_EQ(0u, RunCfg(std::string("set ") + c.options, (std::string(PASSWORD) + "\n").c_str()));
        RunCfg("apply");
        RunCfg("check");
        std::string text;
        events.Take(&text);
        const std::string asked = "LogonUserW " + c.asked + " ";
        size_t count = 0;
        for (size_t pos = text.find(asked); pos != std::string::npos; pos = text.find(asked, pos + 1))
            count++;
        EXPECT_EQ(3u, count) << text;
        EXPECT_EQ(std::string::npos, text.find(PASSWORD));
    }
}

// What Wine runs for real of a managed account: a new one made, added to
// Users and, since Wine's secret store fails, taken back with the whole
// change; with no settings before, none after. No trace of netapi32,
// advapi32 or the events holds the password Kestrove made.
TEST_F(EventsSeen, ANewManagedAccountIsMadeAndTakenBackWithoutAWordOfItsPassword)
{
    SetEnvironmentVariableA("WINEDEBUG", "fixme+netapi32,fixme+advapi,+eventlog");
    CfgRun run = RunKestroveCfg("set /user:kiosk /managed");
    std::string text;
    std::vector<SeenEvent> seen = events.Take(&text);
    EXPECT_EQ(4u, run.exitCode);
    EXPECT_EQ("kestrovecfg: cannot store the password as the logon secret DefaultPassword: File not found.\r\n"
              "kestrovecfg: Nothing was changed: no account of that name is left, and the settings and the logon "
              "secret are as they were.\r\n",
              run.err);
    EXPECT_NE(std::string::npos, text.find("NetUserAdd")) << text;
    EXPECT_NE(std::string::npos, text.find("NetLocalGroupAddMembers ((null) L\"Users\" 3")) << text;
    EXPECT_FALSE(KeyExists(SETTINGS_KEY)) << "no settings before, none after";
    ExpectOne(seen, ERROR_TYPE, 0xC00003F1,
              { "kiosk", "the password cannot be stored as the logon secret DefaultPassword", "File not found.",
                "Nothing was changed: no account of that name is left, and the settings and the logon secret are as "
                "they were." });
    // The password lived only in the child's memory: a word of exactly 24
    // characters of its alphabet with all four kinds, set apart as a trace
    // sets a string apart (quotes, blanks), would be it.
    const std::string symbols = "!#$%&()*+,-./:;<=>?@[]^_{|}~";
    auto inAlphabet = [&](char c) { return isalnum(static_cast<unsigned char>(c)) || symbols.find(c) != std::string::npos; };
    for (const std::string& output : { run.out, run.err, text }) {
        for (size_t start = 0; start < output.size();) {
            size_t end = start;
            while (end < output.size() && inAlphabet(output[end]))
                end++;
            const std::string word = output.substr(start, end - start);
            bool upper = false, lower = false, digit = false, symbol = false;
            for (char c : word) {
                upper |= c >= 'A' && c <= 'Z';
                lower |= c >= 'a' && c <= 'z';
                digit |= c >= '0' && c <= '9';
                symbol |= symbols.find(c) != std::string::npos;
            }
            EXPECT_FALSE(word.size() == 24 && upper && lower && digit && symbol) << word;
            start = end + 1;
        }
    }
}

// A person's settings, and set /managed for another account that fails
// (here, as always under Wine, at the secret): the settings key is what it
// was, byte for byte, and so is the logon key.
TEST_F(EventsSeen, AFailedManagedAccountLeavesAPersonsSettingsByteForByte)
{
    ASSERT_EQ(0u, RunCfg("set /user:olduser /noverify", (std::string(PASSWORD) + "\n").c_str()));
    const Values settings = ReadValues(SETTINGS_KEY);
    const Values logon = ProgramLogonValues();
    events.Take();

    CfgRun run = RunKestroveCfg("set /user:kiosk /managed");

    EXPECT_EQ(4u, run.exitCode) << run.err;
    EXPECT_EQ(settings, ReadValues(SETTINGS_KEY));
    EXPECT_EQ(logon, ProgramLogonValues());
    EXPECT_EQ(0u, RunCfg("show")) << "still olduser's settings";
    EXPECT_TRUE(Contains(RunKestroveCfg("show").out, "Settings.UserName: olduser\r\n"));
}

// The account that runs the command, as the built program finds it in its
// own process: refused before any write (under Wine, resetting a password
// would end the process), with its event, over managed settings that name
// it as if a person had changed them by hand. set /managed, which waits for
// nothing, shows it on any machine; rotate first waits until Windows has
// run 10 minutes, and refuses it in-process, where the clock is the test's
// (Managed.RotateAndTheSettleStepRefuseAnAccountKestroveMayNotManageBeforeAnyWrite).
TEST_F(EventsSeen, TheAccountRunningTheCommandIsRefusedBeforeAnyWrite)
{
    char szMe[256];
    DWORD cch = sizeof(szMe);
    ASSERT_TRUE(GetUserNameA(szMe, &cch));
    const std::string me = szMe;
    WriteValues(SETTINGS_KEY, { { "DefaultUserName", Sz(me) }, { "DefaultPassword", Binary("") },
                                { "DefaultDomain", Sz("") }, { "AutoAdminLogon", Sz("1") }, { "ForceKestrove", Sz("1") },
                                { "ManagedAccount", Dword(1) } });
    const Values settings = ReadValues(SETTINGS_KEY);
    const Values logon = ProgramLogonValues();
    events.Take();

    SetEnvironmentVariableA("WINEDEBUG", "fixme+netapi32,fixme+advapi,+eventlog");
    CfgRun run = RunKestroveCfg("set /user:" + me + " /managed");
    std::string text;
    std::vector<SeenEvent> seen = events.Take(&text);

    EXPECT_EQ(1u, run.exitCode);
    const std::string refusal =
        me + " is the account that runs this command, which Kestrove never manages, so nothing was changed";
    EXPECT_EQ("kestrovecfg: " + refusal + "\r\n", run.err);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(settings, ReadValues(SETTINGS_KEY));
    EXPECT_EQ(logon, ProgramLogonValues());
    for (const char* write : { "NetUserAdd", "NetUserSetInfo", "NetLocalGroupAddMembers", "LsaStorePrivateData" })
        EXPECT_EQ(std::string::npos, text.find(write)) << text;
    ExpectOne(seen, ERROR_TYPE, 0xC00003F3, { me, refusal });
}
