// The roads a fleet takes, with the built programs as real processes: a key
// whose password this machine cannot unprotect, passwords piped in the
// encodings tools send, a Unicode command line, and the setup window given
// Unicode text.

#include "ProcessSupport.h"

#include <memory>

namespace {

using FleetProcess = ProcessTest;

// Drives a setup window: TEXT put into box nID through WM_SETTEXT's W form,
// then OK; once the box it shows has gone, the window is seen still open
// (*pbStillOpen) and cancelled. A window that stores closes by itself.
ChildDriver PutWideThenOK(int nID, const std::wstring& text, bool* pbStillOpen)
{
    auto step = std::make_shared<int>(0);
    return [=](size_t, HWND hDlg) {
        DWORD_PTR result = 0;
        if (*step == 0) {
            RemoteSetText(hDlg, IDC_USERNAME, "kiosk");
            SendMessageTimeoutW(GetDlgItem(hDlg, nID), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                SMTO_ABORTIFHUNG, REMOTE_TIMEOUT_MS, &result);
            PostMessageA(GetDlgItem(hDlg, IDOK), BM_CLICK, 0, 0);
            *step = 1;
            return false;
        }
        // Disabled while its message box is up.
        if (*step == 1 && !IsWindowEnabled(hDlg))
            *step = 2;
        if (*step == 2 && IsWindowEnabled(hDlg)) {
            *pbStillOpen = true;
            PostMessageA(hDlg, WM_COMMAND, IDCANCEL, 0);
            return true;
        }
        return false;
    };
}

}  // namespace

// A settings key whose password was protected elsewhere (one byte of it
// changed past its header, which makes CryptUnprotectData fail for real):
// neither program applies it, and check says why.
TEST_F(FleetProcess, APasswordProtectedElsewhereIsNeverApplied)
{
    ASSERT_EQ(0u, RunKestroveCfg("set /user:kiosk /domain:EXAMPLE /noverify", "Kiosk-pass 42\n").exitCode);
    Values settings = ReadValues(SETTINGS_KEY);
    std::string data = settings["DefaultPassword"].data;
    ASSERT_GT(data.size(), 100u);
    data[100] = static_cast<char>(data[100] ^ 0x5A);
    WriteValue(SETTINGS_KEY, "DefaultPassword", Binary(data));
    ASSERT_EQ("(cannot unprotect)", Unprotect(data));
    WriteValue(LOGON_KEY, "DefaultPassword", Sz("the one that works"));
    const Values logonBefore = ReadValues(LOGON_KEY);

    CfgRun apply = RunKestroveCfg("apply");
    EXPECT_EQ(2u, apply.exitCode);
    EXPECT_EQ("kestrovecfg: Error getting DefaultPassword registry values, run setup.\r\n", apply.err);
    EXPECT_EQ(logonBefore, ReadValues(LOGON_KEY));

    ChildRun run = RunKestrove("kestrove.exe");
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(std::vector<std::string>{ "Error getting DefaultPassword registry values, run setup." }, run.BoxTexts());
    EXPECT_EQ(logonBefore, ReadValues(LOGON_KEY));

    CfgRun check = RunKestroveCfg("check");
    EXPECT_EQ(5u, check.exitCode);
    EXPECT_TRUE(Contains(check.out, "\r\nfail credentials: the stored password (DefaultPassword in the settings key) "
                                    "was protected on another machine or damaged"))
        << check.out;
}

// Real pipes carrying what PowerShell 7, Windows PowerShell's files, Notepad,
// cmd and cmd /u send: each stored exactly in the code page (1252 here), or
// refused with nothing stored. The other code pages' table is in-process
// (CodePagesTest.cpp).
TEST_F(FleetProcess, APipedPasswordIsStoredAsItWasMeantInEveryEncoding)
{
    const struct
    {
        const char* label;
        std::string input;
        const char* stored;     // NULL: refused, with err
        const char* err;
    } cases[] = {
        { "UTF-8", "p\xC3\xA4ssw\xC3\xB6rd\n", "p\xE4ssw\xF6rd", NULL },
        { "UTF-8 with its mark", "\xEF\xBB\xBFp\xC3\xA4ss\r\n", "p\xE4ss", NULL },
        { "UTF-16 LE with its mark", std::string("\xFF\xFEp\x00\xE4\x00s\x00s\x00\r\x00\n\x00", 14), "p\xE4ss", NULL },
        { "UTF-16 LE without a mark, as cmd /u writes it", std::string("p\0\xE4\0s\0s\0\r\0\n\0", 12), "p\xE4ss", NULL },
        { "UTF-16 BE with its mark", std::string("\xFE\xFF\0p\0\xE4\0s\0s\0\r\0\n", 14), "p\xE4ss", NULL },
        { "UTF-16 BE without a mark", std::string("\0p\0\xE4\0s\0s\0\n", 10), "p\xE4ss", NULL },
        { "ANSI, at the console Wine gives the program, of code page 437", "p\xE4ss\r\n", NULL,
          "kestrovecfg: cannot tell how this text is encoded: mark it or send UTF-8\r\n" },
        { "ASCII", "pass 42\r\n", "pass 42", NULL },
        { "UTF-8 that the code page cannot hold", "\xD0\x9F\xD0\xB0\n", NULL,
          "kestrovecfg: the password holds characters the system's code page cannot hold\r\n" },
        { "UTF-16 LE with its mark, cut short", std::string("\xFF\xFEp\0\xE4\0s", 7), NULL,
          "kestrovecfg: the password on standard input cannot be read whole: UTF-16 after its mark cut short, or "
          "holding U+0000 or half a surrogate pair, or UTF-8 after a mark that is none\r\n" },
        { "UTF-16 LE without a mark, cut short", std::string("p\0\xE4\0s", 5), NULL,
          "kestrovecfg: cannot tell how this text is encoded: mark it or send UTF-8\r\n" },
        { "a zero in 8-bit text", std::string("pw\0rest\n", 8), NULL,
          "kestrovecfg: cannot tell how this text is encoded: mark it or send UTF-8\r\n" },
        { "a CR within", "pass\rnext\r", NULL,
          "kestrovecfg: the password on standard input is more than one line: a password holds no CR or LF\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CleanRegistry();
        CfgRun run = RunKestroveCfgWith("set /user:kiosk /noverify", c.input);
        if (c.stored == NULL) {
            EXPECT_EQ(1u, run.exitCode);
            EXPECT_EQ(c.err, run.err);
            EXPECT_FALSE(KeyExists(SETTINGS_KEY));
            continue;
        }
        EXPECT_EQ(0u, run.exitCode) << run.err;
        EXPECT_EQ(c.stored, Unprotect(ReadValues(SETTINGS_KEY)["DefaultPassword"].data));
    }
}

// A real Unicode command line: a name the code page holds arrives exactly,
// one it cannot hold is refused rather than stored as "????".
TEST_F(FleetProcess, ANameOnTheCommandLineIsStoredExactlyOrRefused)
{
    CfgRun japanese = RunKestroveCfg("set /user:\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC /nopassword");
    EXPECT_EQ(1u, japanese.exitCode);
    EXPECT_EQ("kestrovecfg: /user holds characters the system's code page cannot hold\r\n", japanese.err);
    EXPECT_FALSE(KeyExists(SETTINGS_KEY));

    CfgRun german = RunKestroveCfg("set /user:J\xC3\xBCrgen /nopassword");
    EXPECT_EQ(0u, german.exitCode) << german.err;
    EXPECT_EQ(Sz("J\xFCrgen"), ReadValues(SETTINGS_KEY)["DefaultUserName"]);
}

// The setup window is a Unicode one: text typed or pasted in any language
// reaches it as it is, and what the code page cannot hold is refused.
TEST_F(FleetProcess, TheSetupWindowTakesUnicodeTextAndRefusesWhatTheCodePageCannotHold)
{
    bool stillOpen = false;
    ChildRun refused = RunTogether({ "kestrove.exe setup" }, PutWideThenOK(IDC_PASSWORD, L"\u043F\u0430\u0440\u043E\u043B\u044C",
                                                              &stillOpen))[0];
    EXPECT_EQ(0u, refused.exitCode);
    EXPECT_EQ(std::vector<std::string>{ "The password must use only characters of this system's code page." },
              refused.BoxTexts());
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(KeyExists(SETTINGS_KEY));

    ChildRun stored = RunTogether({ "kestrove.exe setup" }, PutWideThenOK(IDC_PASSWORD, L"p\u00E4ssw\u00F6rd", &stillOpen))[0];
    EXPECT_EQ(std::vector<std::string>{ "Kestrove has been successfully setup." }, stored.BoxTexts());
    EXPECT_EQ("p\xE4ssw\xF6rd", Unprotect(ReadValues(SETTINGS_KEY)["DefaultPassword"].data));
}
