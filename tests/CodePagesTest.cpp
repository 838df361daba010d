// A password piped in each encoding tools send, in each code page a fleet
// meets: 1252 as the suite runs, and 1251, 936, 932 and UTF-8 as
// tests/CMakeLists.txt runs this table again under LC_ALL of a locale of
// each, from which Wine takes its ANSI code page. There is no console here,
// so bytes of no Unicode form are in that code page too.

#include "CommandSupport.h"

#include "../registry/Settings.h"

#include <map>

namespace {

std::string Encoded(const std::wstring& text, UINT codePage)
{
    std::string bytes(text.size() * 4, '\0');
    int cb = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0],
                                 static_cast<int>(bytes.size()), NULL, NULL);
    bytes.resize(cb > 0 ? cb : 0);
    return bytes;
}

std::string Utf8(const std::wstring& text)
{
    return Encoded(text, CP_UTF8);
}

std::string Utf16(const std::wstring& text, bool bigEndian)
{
    std::string bytes;
    for (wchar_t wch : text) {
        char low = static_cast<char>(wch & 0xFF), high = static_cast<char>(wch >> 8);
        bytes += bigEndian ? std::string{ high, low } : std::string{ low, high };
    }
    return bytes;
}

std::wstring FromCodePage(const std::string& bytes)
{
    std::wstring text(bytes.size(), L'\0');
    int cch = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                  &text[0], static_cast<int>(text.size()));
    text.resize(cch > 0 ? cch : 0);
    return text;
}

bool IsUtf8(const std::string& bytes)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), NULL, 0) > 0;
}

bool HeldBy(const char* codePages, UINT codePage)
{
    return (std::string(" ") + codePages + " ").find(" " + std::to_string(codePage) + " ") != std::string::npos;
}

template <size_t N>
std::string Raw(const char (&bytes)[N])
{
    return std::string(bytes, N - 1);
}

struct Stored
{
    std::string err;        // "" when stored
    std::wstring settings;  // the protected password of the settings key, in Unicode
    std::wstring secret;    // the logon secret an apply then stores
};

using CodePages = KestroveTest;

}  // namespace

TEST_F(CodePages, APipedPasswordIsStoredAsMeantOrRefused)
{
    const UINT codePage = GetACP();
    ASSERT_TRUE(HeldBy("1252 1251 936 932 65001", codePage)) << "no cases for code page " << codePage;
    auto run = [this](const std::string& input) {
        // What a case left: only the settings key matters to the next one
        // (a fresh sandbox costs twenty times its case).
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY);
        RegistryApiRecorder api;
        Stored result;
        CommandRun set = Set({ "/user:alice", "/noverify" }, input);
        result.err = set.err;
        if (set.exitCode != 0) {
            EXPECT_EQ(1, set.exitCode);
            EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
            return result;
        }
        RegValue value = registry.Get(SETTINGS_KEY, "DefaultPassword");
        result.settings = FromCodePage(Unprotect(value.data));
        EXPECT_EQ(0, Apply().exitCode);
        EXPECT_EQ(1u, api.secrets.size());
        if (!api.secrets.empty())
            result.secret = api.secrets.back().data;
        return result;
    };

    // Each text in each form: stored exactly where the code page holds it,
    // refused where it does not.
    const struct
    {
        const wchar_t* text;
        const char* heldBy;
    } texts[] = {
        { L"p\u00E4ss", "1252 65001" },
        { L"\u040A\u041F", "1251 65001" },                          // UTF-16 of no zero byte: 0A 04 1F 04
        { L"p\u4E00", "936 932 65001" },                            // a zero low byte: U+4E00
        { L"\u30D1\u30B9\u30EF\u30FC\u30C9", "936 932 65001" },
        { L"\u041F\u0430\u0440\u043E\u043B\u044C", "1251 936 932 65001" },
        { L"\u20ACp", "1252 1251 936 65001" },
        { L"a\U0001F600", "65001" },
    };
    const struct
    {
        const char* label;
        std::function<std::string(const std::wstring&)> bytes;
    } forms[] = {
        { "UTF-8, as PowerShell 7 sends it", [](const std::wstring& t) { return Utf8(t) + "\n"; } },
        { "UTF-8 with its mark", [](const std::wstring& t) { return "\xEF\xBB\xBF" + Utf8(t) + "\r\n"; } },
        { "UTF-16 LE with its mark, as Windows PowerShell's files",
          [](const std::wstring& t) { return Raw("\xFF\xFE") + Utf16(t + L"\r\n", false); } },
        { "UTF-16 LE without a mark, as cmd /u writes it", [](const std::wstring& t) { return Utf16(t + L"\r\n", false); } },
        { "UTF-16 BE without a mark", [](const std::wstring& t) { return Utf16(t + L"\r\n", true); } },
        { "UTF-16 BE with its mark, no line end", [](const std::wstring& t) { return Raw("\xFE\xFF") + Utf16(t, true); } },
    };
    const std::string NOT_IN_CODE_PAGE = "kestrovecfg: the password holds characters the system's code page cannot hold\r\n";
    for (const auto& text : texts) {
        const bool held = HeldBy(text.heldBy, codePage);
        for (const auto& form : forms) {
            SCOPED_TRACE(std::string(form.label) + ": " + Utf8(text.text));
            Stored stored = run(form.bytes(text.text));
            EXPECT_EQ(held ? "" : NOT_IN_CODE_PAGE, stored.err);
            EXPECT_EQ(held ? text.text : L"", stored.settings);
            EXPECT_EQ(held ? text.text : L"", stored.secret);
        }
        // In the code page itself, as Notepad's ANSI or cmd's echo. Bytes
        // that are valid UTF-8 as well are UTF-8's: 936's "p" and U+4E00
        // are 70 D2 BB, UTF-8 for "p" and U+04BB.
        const std::string bytes = Encoded(text.text, CP_ACP);
        if (held && (codePage == CP_UTF8 || !IsUtf8(bytes))) {
            SCOPED_TRACE("the code page: " + Utf8(text.text));
            Stored stored = run(bytes + "\r\n");
            EXPECT_EQ("", stored.err);
            EXPECT_EQ(text.text, stored.settings);
            EXPECT_EQ(text.text, stored.secret);
        }
    }

    // What no rule reads for certain, or what is no one line, is refused in
    // every code page.
    const std::string NOT_KNOWN = "kestrovecfg: cannot tell how this text is encoded: mark it or send UTF-8\r\n";
    const std::string LINE_BREAK =
        "kestrovecfg: the password on standard input is more than one line: a password holds no CR or LF\r\n";
    const std::string NONE_GIVEN = "kestrovecfg: no password on standard input (/nopassword stores an empty one)\r\n";
    const struct
    {
        const char* label;
        std::string input;
        std::string err;
    } refused[] = {
        { "a zero in 8-bit text", Raw("pw\0rest\n"), NOT_KNOWN },
        { "UTF-16 LE without a mark or a line end: U+4E00 U+6700", Raw("\0\x4E\0\x67"), NOT_KNOWN },
        { "UTF-16 BE without a mark or a line end, the same", Raw("\x4E\0\x67\0"), NOT_KNOWN },
        { "UTF-16 without a mark, an odd number of bytes", Raw("p\0w\0\n\0x"), NOT_KNOWN },
        { "CR, then CR LF", "pass\r\r\n", LINE_BREAK },
        { "CR within, CR at the end", "pass\rnext\r", LINE_BREAK },
        { "UTF-16 LE without a mark, CR within", Raw("p\0\r\0w\0\r\0\n\0"), LINE_BREAK },
        { "a line end alone", "\r\n", NONE_GIVEN },
        { "UTF-16 LE's line end alone", Raw("\r\0\n\0"), NONE_GIVEN },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.err, run(c.input).err);
    }

    // Bytes that are no text of the code page: a lead byte of 936 and 932
    // without its second byte, no UTF-8; 1252 and 1251 read every byte.
    const std::map<UINT, std::wstring> lone = {
        { 1252, L"p\u0081" }, { 1251, L"p\u0403" }, { 936, L"" }, { 932, L"" }, { CP_UTF8, L"" },
    };
    SCOPED_TRACE("p 81 CR LF");
    Stored stored = run("p\x81\r\n");
    EXPECT_EQ(lone.at(codePage).empty() ? NOT_KNOWN : "", stored.err);
    EXPECT_EQ(lone.at(codePage), stored.settings);
}
