// The roads a fleet takes, in this process: a settings key this machine
// cannot read the password of, text that is not in the code page on its way
// in, and the domain the account is asked about.

#include "CommandSupport.h"

#include "../cfg/Console.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"

namespace {

const char* const PASSWORD_FAILED = "Error getting DefaultPassword registry values, run setup.";
const char* const NOT_IN_CODE_PAGE = "kestrovecfg: the password holds characters the system's code page cannot hold\r\n";
const char* const NOT_WHOLE = "kestrovecfg: the password on standard input cannot be read whole: UTF-16 after its mark cut "
                              "short, or holding U+0000 or half a surrogate pair, or UTF-8 after a mark that is none\r\n";
const char* const NOT_KNOWN = "kestrovecfg: cannot tell how this text is encoded: mark it or send UTF-8\r\n";
const char* const LINE_BREAK =
    "kestrovecfg: the password on standard input is more than one line: a password holds no CR or LF\r\n";
const char* const NONE_GIVEN = "kestrovecfg: no password on standard input (/nopassword stores an empty one)\r\n";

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

// A password piped in is read in the encoding it comes in, and stored in the
// code page exactly as typed; what cannot be read for certain, or what the
// code page cannot hold, is refused, with nothing stored. Without a mark,
// bytes with a zero are UTF-16 only when they end in UTF-16's CR or LF.
TEST_F(Fleet, APipedPasswordIsReadInItsEncodingAndStoredExactly)
{
    struct Case
    {
        const char* label;
        std::string input;
        std::string stored;     // "" with a message: refused
        const char* err;
    };
    const Case cases[] = {
        { "plain ASCII", "Secret 42\r\n", "Secret 42", "" },
        { "UTF-8, as PowerShell 7 sends it", "p\xC3\xA4ssw\xC3\xB6rd\n", "p\xE4ssw\xF6rd", "" },
        { "UTF-8 with its mark", "\xEF\xBB\xBFp\xC3\xA4ss\r\n", "p\xE4ss", "" },
        { "the code page (no console: the system's), as Notepad's ANSI", "p\xE4ss\n", "p\xE4ss", "" },
        { "a byte of the code page that is no UTF-8 after an ASCII start", "abc\xFC\n", "abc\xFC", "" },
        { "UTF-8 the code page cannot hold", "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C\n", "", NOT_IN_CODE_PAGE },
        { "a UTF-8 mark before bytes that are no UTF-8", "\xEF\xBB\xBF\xFF\xFE\n", "", NOT_WHOLE },
        { "a UTF-8 mark before a zero", Raw("\xEF\xBB\xBFp\0w\n"), "", NOT_WHOLE },
        { "nothing at all", "", "", NONE_GIVEN },
        { "more bytes than the longest password takes", std::string(4 * (32767 + 2) + 1, 'p'), "",
          "kestrovecfg: The password must be at most 32767 characters, as many as the logon secret holds.\r\n" },

        // One line end ends it; the setup window cannot type one within it,
        // and nothing but a line end is no password.
        { "no line end", "pass", "pass", "" },
        { "CR alone", "pass\r", "pass", "" },
        { "CR, then CR LF", "pass\r\r\n", "", LINE_BREAK },
        { "CR within, CR at the end", "pass\rnext\r", "", LINE_BREAK },
        { "a second line", "pass\nnext", "", LINE_BREAK },
        { "an empty line after it", "pass\n\n", "", LINE_BREAK },
        { "LF CR", "pass\n\r", "", LINE_BREAK },
        { "two lines, a zero in the second: no 8-bit text, nor UTF-16", Raw("pass\nnext\0line\n"), "", NOT_KNOWN },
        { "a line end alone", "\r\n", "", NONE_GIVEN },
        { "LF alone", "\n", "", NONE_GIVEN },
        { "UTF-8's mark alone", "\xEF\xBB\xBF", "", NONE_GIVEN },
        { "UTF-16's mark alone", Raw("\xFF\xFE"), "", NONE_GIVEN },
        { "UTF-16's mark and a line end", Raw("\xFF\xFE\r\0\n\0"), "", NONE_GIVEN },
        { "UTF-16 LE without a mark, an empty line", Raw("\r\0\n\0"), "", NONE_GIVEN },
        { "UTF-16 LE with its mark, CR within", Raw("\xFF\xFEp\0\r\0w\0\n\0"), "", LINE_BREAK },
        { "UTF-16 LE without a mark, two lines", Raw("p\0\n\0w\0\n\0"), "", LINE_BREAK },
        { "UTF-16 BE without a mark, CR, then CR LF", Raw("\0p\0\r\0\r\0\n"), "", LINE_BREAK },

        { "UTF-16 LE with its mark, CR LF, as a file of Windows PowerShell", Raw("\xFF\xFEp\0\xE4\0s\0s\0\r\0\n\0"),
          "p\xE4ss", "" },
        { "UTF-16 LE with its mark, LF", Raw("\xFF\xFEp\0w\0\n\0"), "pw", "" },
        { "UTF-16 LE with its mark, no line end", Raw("\xFF\xFEp\0w\0"), "pw", "" },
        { "UTF-16 LE without a mark, CR LF, as cmd /u writes it", Raw("p\0\xE4\0s\0s\0\r\0\n\0"), "p\xE4ss", "" },
        { "UTF-16 LE without a mark, LF", Raw("p\0w\0\n\0"), "pw", "" },
        { "UTF-16 LE without a mark, CR", Raw("p\0w\0\r\0"), "pw", "" },
        { "UTF-16 LE without a mark, no line end", Raw("p\0w\0"), "", NOT_KNOWN },
        { "UTF-16 LE without a mark, more after its line", Raw("p\0w\0\n\0\xFF\xFE\0\0x"), "", NOT_KNOWN },
        { "UTF-16 BE with its mark, CR LF", Raw("\xFE\xFF\0p\0\xE4\0s\0s\0\r\0\n"), "p\xE4ss", "" },
        { "UTF-16 BE with its mark, LF", Raw("\xFE\xFF\0p\0w\0\n"), "pw", "" },
        { "UTF-16 BE with its mark, no line end", Raw("\xFE\xFF\0p\0w"), "pw", "" },
        { "UTF-16 BE without a mark, CR LF", Raw("\0p\0\xE4\0s\0s\0\r\0\n"), "p\xE4ss", "" },
        { "UTF-16 BE without a mark, no line end", Raw("\0p\0w"), "", NOT_KNOWN },
        { "UTF-16 with a mark, Cyrillic: a character with no zero byte at all", Raw("\xFF\xFE\x1F\x04\x30\x04"), "",
          NOT_IN_CODE_PAGE },
        { "UTF-16 LE with its mark, a character of the code page past Latin-1", Raw("\xFF\xFE\xAC\x20p\0\n\0"),
          "\x80p", "" },
        { "UTF-16 LE without a mark, the same", Raw("\xAC\x20p\0\n\0"), "\x80p", "" },
        { "UTF-16 BE without a mark, the same", Raw("\x20\xAC\0p\0\n"), "\x80p", "" },
        { "UTF-16 LE without a mark, Cyrillic and LF: its only zero in its LF",
          Raw("\x1F\x04\x30\x04\x40\x04\n\0"), "", NOT_IN_CODE_PAGE },
        // Its first byte is an 8-bit LF: read as 8-bit, an empty password.
        { "UTF-16 LE without a mark, \"\xD0\x8A\xD0\x9F\" CR LF", Raw("\x0A\x04\x1F\x04\r\0\n\0"), "", NOT_IN_CODE_PAGE },
        { "UTF-16 BE without a mark, the same", Raw("\x04\x0A\x04\x1F\0\r\0\n"), "", NOT_IN_CODE_PAGE },
        { "UTF-16 LE without a mark, a character with a zero low byte (U+4E00), as cmd /u writes it",
          Raw("p\0\0\x4E\r\0\n\0"), "", NOT_IN_CODE_PAGE },
        { "UTF-16 LE without a mark, U+4E00 U+6700, no line end", Raw("\0\x4E\0\x67"), "", NOT_KNOWN },
        { "UTF-16 BE with its mark, Cyrillic", Raw("\xFE\xFF\x04\x1F\x04\x30\0\n"), "", NOT_IN_CODE_PAGE },
        { "UTF-16 LE with its mark, a surrogate pair (U+1F600)", Raw("\xFF\xFE" "a\0\x3D\xD8\x00\xDE\r\0\n\0"), "",
          NOT_IN_CODE_PAGE },
        { "UTF-16 BE with its mark, a surrogate pair", Raw("\xFE\xFF\0a\xD8\x3D\xDE\x00\0\n"), "", NOT_IN_CODE_PAGE },
        { "UTF-16 LE without a mark, a surrogate pair", Raw("a\0\x3D\xD8\x00\xDE\n\0"), "", NOT_IN_CODE_PAGE },
        { "UTF-16, a high surrogate alone", Raw("\xFF\xFE\x3D\xD8p\0\n\0"), "", NOT_WHOLE },
        { "UTF-16, a low surrogate alone at the end", Raw("\xFF\xFEp\0\x00\xDE\r\0\n\0"), "", NOT_WHOLE },
        { "UTF-16, a high surrogate last before the line end", Raw("\xFE\xFF\0p\xD8\x3D\0\n"), "", NOT_WHOLE },
        { "UTF-16 without a mark, a high surrogate alone", Raw("\x3D\xD8p\0\n\0"), "", NOT_KNOWN },
        { "UTF-16 LE with its mark, cut in the middle of a character", Raw("\xFF\xFEp\0w"), "", NOT_WHOLE },
        { "UTF-16 BE with its mark, cut short", Raw("\xFE\xFF\0p\0"), "", NOT_WHOLE },
        { "UTF-16 without a mark, an odd number of bytes", Raw("p\0w\0x"), "", NOT_KNOWN },
        { "UTF-16 without a mark, its LF cut in half", Raw("p\0w\0\n"), "", NOT_KNOWN },
        { "zeros on both sides, ending in little endian's LF", Raw("ab\0c\0d\r\0\n\0"), "", NOT_IN_CODE_PAGE },
        { "zeros on both sides, ending in big endian's LF", Raw("\0a\0bc\0\0\n"), "", NOT_IN_CODE_PAGE },
        { "a character U+0000 in the middle, LE with its mark", Raw("\xFF\xFEp\0\0\0w\0\n\0"), "", NOT_WHOLE },
        { "a character U+0000 in the middle, BE with its mark", Raw("\xFE\xFF\0p\0\0\0w\0\n"), "", NOT_WHOLE },
        { "a character U+0000, LE without a mark", Raw("p\0\0\0w\0\n\0"), "", NOT_KNOWN },
        { "a zero in 8-bit text", Raw("pw\0rest\n"), "", NOT_KNOWN },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FreshCase();
        RegistryApiRecorder api;
        CommandRun run = Set({ "/user:alice", "/noverify" }, c.input);
        if (c.err[0] != 0) {
            EXPECT_EQ(1, run.exitCode);
            EXPECT_EQ(c.err, run.err);
            EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
            continue;
        }
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(c.stored, StoredPassword(registry));
    }
}

// Bytes without a mark that are no UTF-8 are in the system's code page
// (Notepad's ANSI) or in the console's (cmd's echo and redirections): where
// a console has another code page than the system, which was meant cannot
// be told. Wine gives these in-process tests no console (the process tests
// meet one); the rule is shown here with the console's code page given.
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
    } cases[] = {
        { "no console", 0, "P\xE4sswort\r\n", PASSWORD_READ, "P\xE4sswort" },
        { "a console of the system's code page (chcp 1252)", 1252, "P\xE4sswort\r\n", PASSWORD_READ, "P\xE4sswort" },
        { "cmd's echo on a console of 850", 850, "P\x84sswort\r\n", PASSWORD_ENCODING_UNKNOWN, "" },
        { "Notepad's ANSI at a console of 850", 850, "P\xE4sswort\r\n", PASSWORD_ENCODING_UNKNOWN, "" },
        { "UTF-8 at a console of 850", 850, "P\xC3\xA4sswort\r\n", PASSWORD_READ, "P\xE4sswort" },
        { "ASCII at a console of 850", 850, "Pass 42\r\n", PASSWORD_READ, "Pass 42" },
        { "cmd /u at a console of 850", 850, Raw("P\0\xE4\0s\0s\0\r\0\n\0"), PASSWORD_READ, "P\xE4ss" },
        { "no UTF-8 at a console of UTF-8 (chcp 65001)", 65001, "P\xE4sswort\n", PASSWORD_ENCODING_UNKNOWN, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CString password;
        EXPECT_EQ(c.result, PasswordFromBytes(reinterpret_cast<const BYTE*>(c.input.data()),
                                              static_cast<int>(c.input.size()), c.console, password));
        EXPECT_EQ(std::string(c.stored), static_cast<LPCSTR>(password));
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
        { "UTF-8", "p\xC3\xA4ss\n", "p\xE4ss" },
        { "UTF-16 LE without a mark, as cmd /u writes it", Raw("p\0w\0\r\0\n\0"), "pw" },
        { "UTF-16 BE without a mark", Raw("\0p\0w\0\n"), "pw" },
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
