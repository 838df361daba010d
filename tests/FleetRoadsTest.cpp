// The roads a fleet takes, in this process: a settings key this machine
// cannot read the password of, text that is not in the code page on its way
// in, and the domain the account is asked about. A piped password in every
// encoding and code page is CodePagesTest.cpp's table.

#include "CommandSupport.h"

#include "../cfg/Console.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"

namespace {

const char* const PASSWORD_FAILED = "Error getting DefaultPassword registry values, run setup.";

// A value protected on this machine, one byte changed past its header: as a
// key made on another machine, it does not unprotect for real.
std::string ProtectedElsewhere(const std::string& password)
{
    std::string data = Protect(password);
    data[100] = static_cast<char>(data[100] ^ 0x5A);
    return data;
}

std::string StoredPassword(RegistrySandbox& registry)
{
    RegValue value = registry.Get(SETTINGS_KEY, "DefaultPassword");
    if (!value.exists)
        return "(missing)";
    return value.data.empty() ? std::string() : Unprotect(value.data);
}

using Fleet = KestroveTest;

}  // namespace

// Whatever makes the stored password unreadable, an apply stops as for a
// missing user name: nothing reaches the logon key or the secret, and the
// event says which value; check fails its account question. What can be
// read, empty included, is applied.
TEST_F(Fleet, APasswordThatCannotBeReadIsNeverApplied)
{
    using Store = std::function<void(RegistrySandbox&)>;
    struct Case
    {
        const char* label;
        Store store;
        bool readable;
        std::string words;      // check's, after "the stored password (DefaultPassword in the settings key) "
    };
    const std::string unprotected =
        "was protected on another machine or damaged, and cannot be unprotected here: store it again with "
        "\"kestrovecfg set\".";
    const Case cases[] = {
        { "protected on another machine",
          [](RegistrySandbox& r) { r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, ProtectedElsewhere("s3cret")); },
          false, unprotected },
        { "protected data cut short",
          [](RegistrySandbox& r) { r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect("s3cret").substr(0, 40)); },
          false, unprotected },
        { "a number", [](RegistrySandbox& r) { r.SetDword(SETTINGS_KEY, "DefaultPassword", 42); }, false,
          "is a value of type 4, neither a protected password nor text: store it again with \"kestrovecfg set\"." },
        { "several texts",
          [](RegistrySandbox& r) { r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_MULTI_SZ, std::string("a\0b\0\0", 5)); },
          false,
          "is a value of type 7, neither a protected password nor text: store it again with \"kestrovecfg set\"." },
        { "plain text too long for the reader",
          [](RegistrySandbox& r) { r.SetString(SETTINGS_KEY, "DefaultPassword", std::string(600, 'p')); }, false,
          "is plain text too long to be read whole (499 characters at most): store it again with \"kestrovecfg "
          "set\", which protects it." },
        { "plain text of 499 characters",
          [](RegistrySandbox& r) { r.SetString(SETTINGS_KEY, "DefaultPassword", std::string(499, 'p')); }, true, "" },
        { "protected", [](RegistrySandbox& r) { r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, Protect("s3cret")); },
          true, "" },
        { "empty", [](RegistrySandbox& r) { r.SetBytes(SETTINGS_KEY, "DefaultPassword", REG_BINARY, ""); }, true, "" },
        { "missing", [](RegistrySandbox& r) { r.Delete(SETTINGS_KEY, "DefaultPassword"); }, true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FreshCase();
        RegistryApiRecorder api;
        ASSERT_EQ(0, Set({ "/user:alice", "/domain:CORP", "/noverify" }, "s3cret\n").exitCode);
        registry.SetString(LOGON_KEY, "DefaultPassword", "the one that works");
        c.store(registry);
        const KeySnapshot logonBefore = registry.Snapshot(LOGON_KEY);
        api.secrets.clear();
        api.events.clear();
        api.writes.clear();

        CommandRun apply = Apply();

        if (c.readable) {
            EXPECT_EQ(0, apply.exitCode) << apply.err;
            EXPECT_EQ(1u, api.secrets.size());
            continue;
        }
        EXPECT_EQ(2, apply.exitCode);
        EXPECT_EQ("", apply.out);
        EXPECT_EQ(std::string("kestrovecfg: ") + PASSWORD_FAILED + "\r\n", apply.err);
        EXPECT_TRUE(logonBefore == registry.Snapshot(LOGON_KEY));
        EXPECT_TRUE(api.secrets.empty());
        EXPECT_TRUE(api.writes.empty());
        ASSERT_EQ(1u, api.events.size());
        EXPECT_EQ(0xC00003EEu, api.events[0].id);      // not set up, an error
        ASSERT_EQ(2u, api.events[0].strings.size());
        EXPECT_NE(std::wstring::npos, api.events[0].strings[0].find(L"(DefaultPassword)")) << api.events[0].strings[0];

        // Each form in its own words; and the plain text left in the logon
        // key waits for a password stored again, which apply cannot do.
        CommandRun check = Check();
        EXPECT_EQ(5, check.exitCode);
        EXPECT_EQ("fail credentials: the stored password (DefaultPassword in the settings key) " + c.words,
                  LineStarting(check.out, "fail credentials:"))
            << check.out;
        EXPECT_EQ("warn DefaultPassword: a plain-text password is in the logon key, where every user of this machine "
                  "can read it, and the stored password cannot be read, which an apply needs: store it again with "
                  "\"kestrovecfg set\", then run \"kestrovecfg apply\".",
                  LineStarting(check.out, "warn DefaultPassword: a plain-text"));
    }
}

// Bytes as written, zeros and all.
template <size_t N>
std::string Raw(const char (&bytes)[N])
{
    return std::string(bytes, N - 1);
}

// Bytes without a mark that are no UTF-8 are in the system's code page
// (Notepad's ANSI) or in the console's (cmd's echo and redirections): where
// a console has another code page than the system, which was meant cannot
// be told, and only UTF-8 is a reading. Wine gives these in-process tests no
// console (the process tests meet one); the rule is shown here with the
// console's code page given.
TEST_F(Fleet, BytesOfNoUnicodeFormAreTakenOnlyInTheCodePageOfBothConsoleAndSystem)
{
    ASSERT_EQ(1252u, GetACP());
    const struct
    {
        const char* label;
        UINT console;
        std::string input;
        PasswordInput result;
        const char* stored;
        const char* readings;   // named when they differ
    } cases[] = {
        { "no console", 0, "P\xE4sswort\r\n", PASSWORD_READ, "P\xE4sswort", "" },
        { "a console of the system's code page (chcp 1252)", 1252, "P\xE4sswort\r\n", PASSWORD_READ, "P\xE4sswort", "" },
        { "cmd's echo on a console of 850", 850, "P\x84sswort\r\n", PASSWORD_ENCODING_UNKNOWN, "", "" },
        { "Notepad's ANSI at a console of 850", 850, "P\xE4sswort\r\n", PASSWORD_ENCODING_UNKNOWN, "", "" },
        { "UTF-8 at a console of 850", 850, "P\xC3\xA4sswort\r\n", PASSWORD_READ, "P\xE4sswort", "" },
        { "UTF-8 at a console of the system's code page: \"P\xC3\x83\xC2\xA4sswort\" in it", 1252,
          "P\xC3\xA4sswort\r\n", PASSWORD_READINGS_DIFFER, "", "utf-8, ansi" },
        { "UTF-8 with no console, the same", 0, "P\xC3\xA4sswort\r\n", PASSWORD_READINGS_DIFFER, "", "utf-8, ansi" },
        { "ASCII at a console of 850", 850, "Pass 42\r\n", PASSWORD_READ, "Pass 42", "" },
        { "ASCII with no console, the same in both", 0, "Pass 42\r\n", PASSWORD_READ, "Pass 42", "" },
        { "cmd /u at a console of 850", 850, Raw("P\0\xE4\0s\0s\0\r\0\n\0"), PASSWORD_READ, "P\xE4ss", "" },
        { "no UTF-8 at a console of UTF-8 (chcp 65001)", 65001, "P\xE4sswort\n", PASSWORD_ENCODING_UNKNOWN, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CString password, readings;
        EXPECT_EQ(c.result, PasswordFromBytes(reinterpret_cast<const BYTE*>(c.input.data()),
                                              static_cast<int>(c.input.size()), 0, c.console, password, readings));
        EXPECT_EQ(std::string(c.stored), static_cast<LPCSTR>(password));
        if (c.result != PASSWORD_READ)
            EXPECT_EQ(std::string(c.readings), static_cast<LPCSTR>(readings));
    }
}

// /encoding: names one encoding, once, in any letter case: a name, or the
// number of a code page this system reads exactly. Anything else is refused
// before a password is read, saying what it takes; nothing is stored.
TEST_F(Fleet, TheEncodingIsOneThisSystemReadsNamedOnce)
{
    const std::string REFUSED = "kestrovecfg: /encoding: takes one of utf-8, utf-16le, utf-16be, ansi, oem or a code "
                                "page's number, once\r\n";
    const struct
    {
        std::vector<std::string> args;
        const char* stored;     // NULL: refused
    } cases[] = {
        { { "/encoding:utf-8" }, "Pa55" },
        { { "-ENCODING:ANSI" }, "Pa55" },
        { { "/encoding:oem" }, "Pa55" },
        { { "/encoding:1252" }, "Pa55" },
        { { "/encoding:437" }, "Pa55" },
        { { "/encoding:utf8" }, NULL },
        { { "/encoding:utf-16" }, NULL },
        { { "/encoding:" }, NULL },
        { { "/encoding:0" }, NULL },        // the system's own, by no code page's number
        { { "/encoding:1" }, NULL },
        { { "/encoding:+1252" }, NULL },
        { { "/encoding:1252x" }, NULL },
        { { "/encoding:65000" }, NULL },    // UTF-7, which no exact reading takes
        { { "/encoding:50220" }, NULL },    // ISO 2022, the same
        { { "/encoding:99999" }, NULL },
        { { "/encoding:4294968548" }, NULL },
        { { "/encoding:utf-8", "/encoding:utf-8" }, NULL },
        { { "/encoding:utf-8", "/encoding:ansi" }, NULL },
        { { "/encoding:utf7", "/encoding:utf-8" }, NULL },
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = { "/user:alice", "/noverify" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        FreshCase();
        RegistryApiRecorder api;
        CommandRun run = Set(args, "Pa55\r\n");
        if (c.stored == NULL) {
            EXPECT_EQ(1, run.exitCode);
            EXPECT_EQ(REFUSED, run.err);
            EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
            continue;
        }
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(c.stored, StoredPassword(registry));
    }
}

// A writer may keep the pipe open after its line, waiting for the program
// to end: the line is read without waiting for more. A zero byte written
// only if the program still waits after some seconds would make an 8-bit
// line no text at all.
TEST_F(Fleet, APipedLineIsReadWithoutWaitingForTheWriterToClose)
{
    const struct
    {
        const char* label;
        std::string input;
        const char* stored;
    } cases[] = {
        { "LF at an even offset, as UTF-16 LE's would be", "pass\n", "pass" },
        { "LF at an odd offset", "passw\n", "passw" },
        { "CR LF", "pass\r\n", "pass" },
        { "UTF-8 with its mark", "\xEF\xBB\xBFp\xC3\xA4ss\n", "p\xE4ss" },
        { "UTF-16 LE without a mark, as cmd /u writes it", Raw("p\0w\0\r\0\n\0"), "pw" },
        { "UTF-16 BE without a mark", Raw("\0p\0w\0\r\0\n"), "pw" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FreshCase();
        HANDLE hRead = NULL, hWrite = NULL;
        ASSERT_TRUE(CreatePipe(&hRead, &hWrite, NULL, 0));
        DWORD cbWritten = 0;
        WriteFile(hWrite, c.input.data(), static_cast<DWORD>(c.input.size()), &cbWritten, NULL);
        struct Writer
        {
            HANDLE hWrite;
            HANDLE hDone;
        } writer = { hWrite, CreateEventA(NULL, TRUE, FALSE, NULL) };
        HANDLE hThread = CreateThread(NULL, 0, [](LPVOID pv) -> DWORD {
            Writer* p = static_cast<Writer*>(pv);
            if (WaitForSingleObject(p->hDone, 5000) == WAIT_TIMEOUT) {
                DWORD cb = 0;
                WriteFile(p->hWrite, "\0", 1, &cb, NULL);
            }
            return 0;
        }, &writer, 0, NULL);

        CommandRun run = SetOn(hRead, { "/user:alice", "/noverify" });

        SetEvent(writer.hDone);
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
        CloseHandle(writer.hDone);
        CloseHandle(hWrite);
        CloseHandle(hRead);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(c.stored, StoredPassword(registry));
    }
}

// The arguments come from the Unicode command line: a name the code page
// holds is stored exactly, one it cannot hold is refused, never stored as
// question marks, and what may be a password is never shown.
TEST_F(Fleet, ArgumentsAreTakenAsTheUnicodeCommandLineHoldsThem)
{
    struct Case
    {
        const char* label;
        std::vector<std::wstring> args;
        int exitCode;
        const char* err;
        const char* userName;       // stored, when not refused
        const char* domain;
    };
    const Case cases[] = {
        { "a name in the code page", { L"kestrovecfg", L"set", L"/user:J\u00FCrgen", L"/domain:M\u00DCNCHEN", L"/nopassword" },
          0, "", "J\xFCrgen", "M\xDC" "NCHEN" },
        { "a Japanese user name", { L"kestrovecfg", L"set", L"/user:\u30E6\u30FC\u30B6\u30FC", L"/nopassword" }, 1,
          "kestrovecfg: /user holds characters the system's code page cannot hold\r\n", NULL, NULL },
        { "a Greek domain", { L"kestrovecfg", L"set", L"/user:kiosk", L"-domain:\u0391\u0398\u0397\u039D\u0391", L"/nopassword" },
          1, "kestrovecfg: -domain holds characters the system's code page cannot hold\r\n", NULL, NULL },
        { "a word that may be a password", { L"kestrovecfg", L"set", L"/user:kiosk", L"Pa55\u0436" }, 1,
          "kestrovecfg: an argument holds characters the system's code page cannot hold (not shown: it may be a "
          "password)\r\n",
          NULL, NULL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FreshCase();
        RegistryApiRecorder api;
        CommandRun run = RunWide(c.args);
        EXPECT_EQ(c.exitCode, run.exitCode) << run.err;
        if (c.userName == NULL) {
            EXPECT_EQ(c.err, run.err);
            EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
            continue;
        }
        EXPECT_EQ(c.userName, registry.Get(SETTINGS_KEY, "DefaultUserName").Text());
        EXPECT_EQ(c.domain, registry.Get(SETTINGS_KEY, "DefaultDomain").Text());
    }
}

// set, apply and check ask Windows about the account in the domain its
// automatic logon uses: the stored one, or this computer's name for none. A
// user principal name names its own domain, and is asked about with none,
// whatever domain is stored; DefaultDomainName is written as for any name.
TEST_F(Fleet, TheAccountIsAskedAboutInTheDomainWindowsLogsOnTo)
{
    const std::string computer = ComputerName();
    ASSERT_FALSE(computer.empty());
    const struct
    {
        const char* user;
        const char* domain;
        std::wstring asked;
        std::string domainName;     // written into the logon key
    } cases[] = {
        { "alice", "CORP", L"CORP", "CORP" },
        { "alice", "", std::wstring(computer.begin(), computer.end()), computer },
        { "alice", ".", L".", "." },
        { "bob@corp.example", "", L"(null)", computer },
        { "bob@corp.example", "CORP", L"(null)", "CORP" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " in the domain \"" + c.domain + "\"");
        FreshCase();
        RegistryApiRecorder api;
        ASSERT_EQ(0, Set({ std::string("/user:") + c.user, std::string("/domain:") + c.domain }, "s3cret\n").exitCode);
        Apply();
        Check();
        ASSERT_EQ(3u, api.logons.size());
        for (const RecordedLogon& logon : api.logons) {
            EXPECT_EQ(std::wstring(c.user, c.user + strlen(c.user)), logon.user);
            EXPECT_EQ(c.asked, logon.domain);
        }
        EXPECT_EQ(c.domainName, registry.Get(LOGON_KEY, "DefaultDomainName").Text());
    }
}

// The events say what happened: an apply that leaves automatic logon off is
// not "Windows logs on as the account".
TEST_F(Fleet, AnApplyThatLeavesAutomaticLogonOffSaysSo)
{
    RegistryApiRecorder api;
    ASSERT_EQ(0, Set({ "/user:alice", "/domain:CORP", "/disable" }, "s3cret\n").exitCode);
    api.events.clear();
    ASSERT_EQ(0, Apply().exitCode);
    ASSERT_EQ(1u, api.events.size());
    EXPECT_EQ(0x400003EFu, api.events[0].id);      // 1007, information
    EXPECT_EQ((std::vector<std::wstring>{ L"CORP\\alice", L"0" }), api.events[0].strings);

    ASSERT_EQ(0, Set({ "/user:alice", "/domain:CORP", "/enable" }, "s3cret\n").exitCode);
    api.events.clear();
    ASSERT_EQ(0, Apply().exitCode);
    ASSERT_EQ(1u, api.events.size());
    EXPECT_EQ(0x400003E8u, api.events[0].id);      // 1000
    EXPECT_EQ((std::vector<std::wstring>{ L"CORP\\alice" }), api.events[0].strings);
}
