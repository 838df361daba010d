// The roads a fleet takes, with the built programs as real processes: a key
// whose password this machine cannot unprotect, passwords piped in the
// encodings tools send, a Unicode command line, and the setup window given
// Unicode text.

#include "ProcessSupport.h"

#include <algorithm>
#include <array>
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

namespace {

enum Page { P1252, P1251, P936, P932, P65001, PAGES };
const UINT CODE_PAGES[PAGES] = { 1252, 1251, 936, 932, 65001 };

// The password stored in the code page's bytes, or NULL: refused with err.
// NULL and no err: no case in that code page.
struct Outcome
{
    const wchar_t* stored;
    const char* err;
};

const Outcome NO_CASE = { NULL, NULL };
const Outcome NOT_HELD = { NULL, "the password holds characters the system's code page cannot hold" };
const Outcome NOT_KNOWN = { NULL, "cannot tell how this text is encoded: mark it, send UTF-8, or say how it is "
                                  "encoded with /encoding:" };
const Outcome TWO_8_BIT = { NULL, "this text reads as more than one password: send it with a mark, or say how it is "
                                  "encoded with /encoding:utf-8 (or ansi, oem, utf-16le); it reads so in utf-8, ansi" };
const Outcome CONTROL = { NULL, "the password on standard input holds a control character other than tab, which "
                                "the setup window cannot enter" };
const Outcome NOT_WHOLE = { NULL, "the password on standard input is no whole text in the encoding its mark and "
                                  "/encoding: name: cut short, a mark that /encoding: does not name, U+0000, half a "
                                  "surrogate pair or bytes of no character" };
const Outcome TWO_16_BIT = { NULL, "this text reads as more than one password: send it with a mark, or say how it "
                                   "is encoded with /encoding:utf-8 (or ansi, oem, utf-16le); it reads so in utf-16le, "
                                   "utf-16be" };

Outcome Stored(const wchar_t* text)
{
    return { text, NULL };
}

std::array<Outcome, PAGES> All(const Outcome& outcome)
{
    return { outcome, outcome, outcome, outcome, outcome };
}

std::wstring WideOf(const std::string& bytes)
{
    std::wstring text(bytes.size(), L'\0');
    int cch = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0],
                                  static_cast<int>(text.size()));
    text.resize(cch > 0 ? cch : 0);
    return text;
}

}  // namespace

// Real pipes carrying what PowerShell 7, Windows PowerShell, Notepad, cmd,
// cmd /u and Ansible send, at the console Wine gives a program started with
// CREATE_NO_WINDOW (437 on 1252, 866 on 1251, 936, 932 and UTF-8 on the
// others, as Windows gives the OEM code page): each stored exactly, or
// refused with the settings and the logon key as they were. CTest runs it
// again under LC_ALL of each code page (tests/CMakeLists.txt); the whole
// table is in-process (CodePagesTest.cpp).
TEST_F(FleetProcess, APipedPasswordIsStoredAsSentOrRefusedAtARealConsole)
{
    const UINT* found = std::find(CODE_PAGES, CODE_PAGES + PAGES, GetACP());
    ASSERT_NE(CODE_PAGES + PAGES, found) << "no cases for code page " << GetACP();
    const int page = static_cast<int>(found - CODE_PAGES);
    const std::wstring PAROL = L"\u041F\u0430\u0440\u043E\u043B\u044C";
    // Each code page's own text, which its OEM code page holds too.
    const wchar_t* const own[PAGES] = { L"Pa55\u00E4", L"Pa55\u0436", L"Pa55\u4E2D\u6587", L"Pa55\u65E5\u672C",
                                        L"Pa55\u00E4" };
    const std::wstring mine = own[page];
    const struct
    {
        const char* label;
        std::string input;
        const char* options;
        std::array<Outcome, PAGES> outcomes;
    } cases[] = {
        { "UTF-8, as PowerShell 7 sends it", Encoded(L"p\u00E4ss\r\n", CP_UTF8), "",
          { Stored(L"p\u00E4ss"), NOT_HELD, TWO_8_BIT, TWO_8_BIT, Stored(L"p\u00E4ss") } },
        { "the same, said", Encoded(L"p\u00E4ss\r\n", CP_UTF8), " /encoding:utf-8",
          { Stored(L"p\u00E4ss"), NOT_HELD, NOT_HELD, NOT_HELD, Stored(L"p\u00E4ss") } },
        { "UTF-8 of Cyrillic", Encoded(PAROL + L"\r\n", CP_UTF8), "",
          { NOT_HELD, Stored(PAROL.c_str()), TWO_8_BIT, Stored(PAROL.c_str()), Stored(PAROL.c_str()) } },
        { "ASCII without a line end, as Ansible sends it", "Pa55word", "", All(Stored(L"Pa55word")) },
        { "the code page's own text, as Notepad's ANSI", Encoded(mine + L"\r\n", CP_ACP), "",
          { NOT_KNOWN, NOT_KNOWN, Stored(own[P936]), Stored(own[P932]), Stored(own[P65001]) } },
        { "the same, said", Encoded(mine + L"\r\n", CP_ACP), " /encoding:ansi",
          { Stored(own[P1252]), Stored(own[P1251]), Stored(own[P936]), Stored(own[P932]), Stored(own[P65001]) } },
        { "the OEM code page's own text, as cmd's echo", Encoded(mine + L"\r\n", CP_OEMCP), "",
          { NOT_KNOWN, NOT_KNOWN, Stored(own[P936]), Stored(own[P932]), Stored(own[P65001]) } },
        { "the same, said", Encoded(mine + L"\r\n", CP_OEMCP), " /encoding:oem",
          { Stored(own[P1252]), Stored(own[P1251]), Stored(own[P936]), Stored(own[P932]), Stored(own[P65001]) } },
        { "UTF-16 LE without a mark, as cmd /u writes it", Le(mine + L"\r\n"), "",
          { Stored(own[P1252]), Stored(own[P1251]), Stored(own[P936]), Stored(own[P932]), Stored(own[P65001]) } },
        { "UTF-16 BE with its mark", "\xFE\xFF" + Be(PAROL + L"\r\n"), "",
          { NOT_HELD, Stored(PAROL.c_str()), Stored(PAROL.c_str()), Stored(PAROL.c_str()), Stored(PAROL.c_str()) } },
        { "UTF-16 LE without a mark or a line end, as [IO.File]::WriteAllBytes writes it", Le(PAROL), "",
          { NOT_HELD, Stored(PAROL.c_str()), Stored(PAROL.c_str()), Stored(PAROL.c_str()), TWO_16_BIT } },
        { "GBK that is UTF-8 too", Encoded(L"\u732B" L"123\r\n", 936), "",
          { NO_CASE, NO_CASE, TWO_8_BIT, NO_CASE, NO_CASE } },
        { "the same, said", Encoded(L"\u732B" L"123\r\n", 936), " /encoding:936",
          { NO_CASE, NO_CASE, Stored(L"\u732B" L"123"), NO_CASE, NO_CASE } },
        { "Shift-JIS that is UTF-8 too", Encoded(L"\uFF8E\uFF71\r\n", 932), "",
          { NO_CASE, NO_CASE, NO_CASE, TWO_8_BIT, NO_CASE } },
        { "the same, said", Encoded(L"\uFF8E\uFF71\r\n", 932), " /encoding:ansi",
          { NO_CASE, NO_CASE, NO_CASE, Stored(L"\uFF8E\uFF71"), NO_CASE } },
        { "a C string, its terminator sent too", std::string("Pa55\n\0", 6), "", All(NOT_KNOWN) },
        { "a control character", "Pa55\x1Bword\r\n", "", All(CONTROL) },
        { "UTF-16 LE with its mark, cut short", std::string("\xFF\xFEp\0\xE4\0s", 7), "", All(NOT_WHOLE) },
    };
    // A refusal leaves the entry stored before it as it was: the first, or
    // the one the last case stored.
    ASSERT_EQ(0u, RunKestroveCfg("set /user:before /noverify", "Pa55-before\n").exitCode);
    for (const auto& c : cases) {
        const Outcome& expected = c.outcomes[page];
        if (expected.stored == NULL && expected.err == NULL)
            continue;
        SCOPED_TRACE(std::string(c.label) + c.options);
        const Values settingsBefore = ReadValues(SETTINGS_KEY);
        const Values logonBefore = ReadValues(LOGON_KEY);
        CfgRun run = RunKestroveCfgWith(std::string("set /user:kiosk /noverify") + c.options, c.input);
        if (expected.stored == NULL) {
            EXPECT_EQ(1u, run.exitCode);
            EXPECT_EQ(std::string("kestrovecfg: ") + expected.err + "\r\n", run.err);
            EXPECT_EQ(settingsBefore, ReadValues(SETTINGS_KEY));
            EXPECT_EQ(logonBefore, ReadValues(LOGON_KEY));
            continue;
        }
        EXPECT_EQ(0u, run.exitCode) << run.err;
        EXPECT_EQ(expected.stored, WideOf(Unprotect(ReadValues(SETTINGS_KEY)["DefaultPassword"].data)));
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
