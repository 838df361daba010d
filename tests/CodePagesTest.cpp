// A password piped in each encoding tools send, in each code page a fleet
// meets: 1252 as the suite runs, and 1251, 936, 932 and UTF-8 as
// tests/CMakeLists.txt runs this table again under LC_ALL of a locale of
// each, from which Wine takes its ANSI code page. Wine gives this process no
// console, so the system's code page is a reading of any bytes without a
// mark; the process tests (FleetProcessTest.cpp) meet the consoles Windows
// gives a program.

#include "CommandSupport.h"

#include "../registry/Settings.h"

#include <array>

namespace {

std::string Utf8(const std::wstring& text)
{
    return Encoded(text, CP_UTF8);
}

std::wstring FromCodePage(const std::string& bytes)
{
    std::wstring text(bytes.size(), L'\0');
    int cch = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                  &text[0], static_cast<int>(text.size()));
    text.resize(cch > 0 ? cch : 0);
    return text;
}

template <size_t N>
std::string Raw(const char (&bytes)[N])
{
    return std::string(bytes, N - 1);
}

const std::string UTF8_MARK = "\xEF\xBB\xBF";
const std::string LE_MARK = "\xFF\xFE";
const std::string BE_MARK = "\xFE\xFF";

enum Page { P1252, P1251, P936, P932, P65001, PAGES };
const UINT CODE_PAGES[PAGES] = { 1252, 1251, 936, 932, 65001 };

// What a case ends with in one code page: the text meant, stored; or
// kestrovecfg's words refusing it, nothing changed; or no case there.
struct Outcome
{
    const wchar_t* stored;
    std::string err;
    bool isCase;
};
using Outcomes = std::array<Outcome, PAGES>;

Outcome Stored(const wchar_t* text) { return { text, "", true }; }
Outcome Refused(const std::string& words) { return { NULL, "kestrovecfg: " + words + "\r\n", true }; }
const Outcome NO_CASE = { NULL, "", false };

const Outcome NOT_HELD = Refused("the password holds characters the system's code page cannot hold");
const Outcome NOT_KNOWN =
    Refused("cannot tell how this text is encoded: mark it, send UTF-8, or say how it is encoded with /encoding:");
const Outcome NOT_WHOLE =
    Refused("the password on standard input is no whole text in the encoding its mark and /encoding: name: cut "
            "short, a mark that /encoding: does not name, U+0000, half a surrogate pair or bytes of no character");
const Outcome CONTROL = Refused("the password on standard input holds a control character other than tab, which the "
                                "setup window cannot enter");
const Outcome LINE_BREAK =
    Refused("the password on standard input is more than one line: a password holds no CR or LF");
const Outcome NONE_GIVEN = Refused("no password on standard input (/nopassword stores an empty one)");
const Outcome TOO_LONG =
    Refused("The password must be at most 32767 characters, as many as the logon secret holds.");
Outcome Readings(const std::string& readings)
{
    return Refused("this text reads as more than one password: send it with a mark, or say how it is encoded with "
                   "/encoding:utf-8 (or ansi, oem, utf-16le); it reads so in " + readings);
}

Outcomes All(const Outcome& outcome) { return { outcome, outcome, outcome, outcome, outcome }; }

// Stored in the code pages named, which hold the text; refused in the rest.
Outcomes HeldBy(const wchar_t* text, const char* pages)
{
    Outcomes outcomes;
    for (int page = 0; page < PAGES; page++) {
        bool held = (std::string(" ") + pages + " ").find(" " + std::to_string(CODE_PAGES[page]) + " ")
            != std::string::npos;
        outcomes[page] = held ? Stored(text) : NOT_HELD;
    }
    return outcomes;
}

// Only in one code page: the bytes are that code page's text.
Outcomes Only(Page page, const Outcome& outcome)
{
    Outcomes outcomes = All(NO_CASE);
    outcomes[page] = outcome;
    return outcomes;
}

struct Case
{
    std::string label;
    std::array<std::string, PAGES> input;
    const char* encoding;       // the value of /encoding:, or NULL
    Outcomes outcomes;
    size_t pauseAfter;          // the writer waits after these many bytes, the pipe open; 0: writes at once
};

std::array<std::string, PAGES> Same(const std::string& input) { return { input, input, input, input, input }; }

Case Piped(const std::string& label, const std::string& input, const char* encoding, const Outcomes& outcomes,
           size_t pauseAfter = 0)
{
    return { label, Same(input), encoding, outcomes, pauseAfter };
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;

    // Each text in each form that tells its encoding, by its mark, by
    // /encoding: or by UTF-16's own CR LF: stored exactly where the code page
    // holds it, refused where it does not.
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
        { L"\u4E2D\u6587", "936 932 65001" },
        { L"\u5BC6\u7801", "936 65001" },
    };
    const struct
    {
        const char* label;
        const char* encoding;
        std::function<std::string(const std::wstring&)> bytes;
    } forms[] = {
        { "UTF-8 with its mark", NULL, [](const std::wstring& t) { return UTF8_MARK + Utf8(t) + "\r\n"; } },
        { "UTF-16 LE with its mark, as Windows PowerShell's files", NULL,
          [](const std::wstring& t) { return LE_MARK + Le(t + L"\r\n"); } },
        { "UTF-16 BE with its mark, no line end", NULL, [](const std::wstring& t) { return BE_MARK + Be(t); } },
        { "UTF-16 LE without a mark, as cmd /u writes it", NULL, [](const std::wstring& t) { return Le(t + L"\r\n"); } },
        { "UTF-16 BE without a mark, CR LF", NULL, [](const std::wstring& t) { return Be(t + L"\r\n"); } },
        { "UTF-8, as PowerShell 7 sends it", "utf-8", [](const std::wstring& t) { return Utf8(t) + "\n"; } },
        { "UTF-8 without a line end, as Ansible sends it", "UTF-8", [](const std::wstring& t) { return Utf8(t); } },
        { "UTF-8 with its mark", "utf-8", [](const std::wstring& t) { return UTF8_MARK + Utf8(t) + "\r\n"; } },
        { "UTF-8, by its number", "65001", [](const std::wstring& t) { return Utf8(t) + "\r\n"; } },
        { "UTF-16 LE without a mark or a line end", "utf-16le", [](const std::wstring& t) { return Le(t); } },
        { "UTF-16 LE, by its number", "1200", [](const std::wstring& t) { return Le(t + L"\r\n"); } },
        { "UTF-16 BE without a mark or a line end", "Utf-16BE", [](const std::wstring& t) { return Be(t); } },
    };
    for (const auto& text : texts) {
        for (const auto& form : forms)
            cases.push_back(Piped(form.label, form.bytes(text.text), form.encoding, HeldBy(text.text, text.heldBy)));
    }

    // Each code page's own text, as Notepad's ANSI or cmd's echo sends it:
    // read as itself without a mark (its bytes are no UTF-8), and with
    // /encoding: of either name or of its number.
    const wchar_t* const own[PAGES] = { L"Pa55\u00E4", L"Pa55\u0436", L"Pa55\u4E2D\u6587", L"Pa55\u65E5\u672C",
                                        L"Pa55\u00E4" };
    Case ansi = { "the code page's own text, as Notepad's ANSI", {}, NULL, {}, 0 };
    Case ansiNamed = { "the code page's own text", {}, "ansi", {}, 0 };
    Case ansiNumbered = { "the code page's own text, by its number", {}, NULL, {}, 0 };
    Case oem = { "the OEM code page's own text, as cmd's echo", {}, "OEM", {}, 0 };
    for (int page = 0; page < PAGES; page++) {
        ansi.input[page] = ansiNamed.input[page] = Encoded(own[page], CODE_PAGES[page]) + "\r\n";
        ansi.outcomes[page] = ansiNamed.outcomes[page] = oem.outcomes[page] = Stored(own[page]);
        oem.input[page] = Encoded(own[page], GetOEMCP()) + "\r\n";
    }
    ansiNumbered.input = ansi.input;
    ansiNumbered.outcomes = ansi.outcomes;
    static const std::string number = std::to_string(GetACP());
    ansiNumbered.encoding = number.c_str();
    cases.insert(cases.end(), { ansi, ansiNamed, ansiNumbered, oem });

    // Without a mark or /encoding:, every reading is weighed: UTF-8, the
    // system's code page (here, with no console, always), UTF-16 with its
    // own CR LF, or with no line end at all where the bytes are no UTF-8.
    cases.insert(cases.end(), {
        Piped("ASCII", "Pa55 42\r\n", NULL, All(Stored(L"Pa55 42"))),
        Piped("ASCII of an even length without a line end, as Ansible sends it", "Pa55", NULL, All(Stored(L"Pa55"))),
        Piped("ASCII with a tab", "Pa55\tword\n", NULL, All(Stored(L"Pa55\tword"))),
        Piped("UTF-8, as PowerShell 7 sends it: \"p\u00E4ss\"", Utf8(L"p\u00E4ss") + "\n", NULL,
              { Readings("utf-8, ansi"), Readings("utf-8, ansi"), Readings("utf-8, ansi"), Readings("utf-8, ansi"),
                Stored(L"p\u00E4ss") }),
        // No text of 932, which holds it: UTF-8's alone.
        Piped("UTF-8: \"\u041F\u0430\u0440\u043E\u043B\u044C\"", Utf8(L"\u041F\u0430\u0440\u043E\u043B\u044C") + "\n", NULL,
              { Readings("utf-8, ansi"), Readings("utf-8, ansi"), Readings("utf-8, ansi"),
                Stored(L"\u041F\u0430\u0440\u043E\u043B\u044C"), Stored(L"\u041F\u0430\u0440\u043E\u043B\u044C") }),
        // No text of 936 or 932.
        Piped("UTF-8: \"\u30D1\u30B9\u30EF\u30FC\u30C9\"", Utf8(L"\u30D1\u30B9\u30EF\u30FC\u30C9") + "\n", NULL,
              { Readings("utf-8, ansi"), Readings("utf-8, ansi"), Stored(L"\u30D1\u30B9\u30EF\u30FC\u30C9"),
                Stored(L"\u30D1\u30B9\u30EF\u30FC\u30C9"), Stored(L"\u30D1\u30B9\u30EF\u30FC\u30C9") }),
        // 936's text too; no text of 932, which cannot hold it.
        Piped("UTF-8: \"\u5BC6\u7801\"", Utf8(L"\u5BC6\u7801") + "\r\n", NULL,
              { Readings("utf-8, ansi"), Readings("utf-8, ansi"), Readings("utf-8, ansi"), NOT_HELD,
                Stored(L"\u5BC6\u7801") }),
        Piped("a byte of the code page that is no UTF-8 after an ASCII start", "Pa55\xFC\n", NULL,
              { Stored(L"Pa55\u00FC"), Stored(L"Pa55\u044C"), NOT_KNOWN, NOT_KNOWN, NOT_KNOWN }),
        Piped("a lead byte of 936 and 932 alone, which 1252 and 1251 read", "p\x81\r\n", NULL,
              { Stored(L"p\u0081"), Stored(L"p\u0403"), NOT_KNOWN, NOT_KNOWN, NOT_KNOWN }),

        // 936's and 932's text that is valid UTF-8 too: refused, then taken
        // as the code page's with /encoding:ansi or its number.
        Piped("GBK \"\u732B123\", also UTF-8 \"\u00E8" "123\"", Encoded(L"\u732B" L"123", 936) + "\r\n", NULL,
              Only(P936, Readings("utf-8, ansi"))),
        Piped("GBK \"\u732B123\"", Encoded(L"\u732B" L"123", 936) + "\r\n", "ansi", Only(P936, Stored(L"\u732B" L"123"))),
        Piped("GBK \"\u732B123\"", Encoded(L"\u732B" L"123", 936) + "\r\n", "936", Only(P936, Stored(L"\u732B" L"123"))),
        Piped("GBK \"xiao\u5C0F" "2024\", also UTF-8 \"xiao\u0421" "2024\"", Encoded(L"xiao\u5C0F" L"2024", 936) + "\r\n",
              NULL, Only(P936, Readings("utf-8, ansi"))),
        Piped("GBK \"xiao\u5C0F" "2024\"", Encoded(L"xiao\u5C0F" L"2024", 936) + "\r\n", "ansi",
              Only(P936, Stored(L"xiao\u5C0F" L"2024"))),
        Piped("GBK \"\u8C22\u8C22\", also UTF-8 \"\u043B\u043B\"", Encoded(L"\u8C22\u8C22", 936) + "\r\n", NULL,
              Only(P936, Readings("utf-8, ansi"))),
        Piped("GBK \"\u8C22\u8C22\"", Encoded(L"\u8C22\u8C22", 936) + "\r\n", "ansi", Only(P936, Stored(L"\u8C22\u8C22"))),
        // UTF-8's "\u00A1", which 936 cannot hold, may still be what was sent.
        Piped("GBK \"\u9686\", also UTF-8 \"\u00A1\"", Encoded(L"\u9686", 936) + "\r\n", NULL,
              Only(P936, Readings("utf-8, ansi"))),
        Piped("GBK \"\u9686\"", Encoded(L"\u9686", 936) + "\r\n", "ansi", Only(P936, Stored(L"\u9686"))),
        Piped("GBK \"\u4E2D\u6587\", no UTF-8", Encoded(L"\u4E2D\u6587", 936) + "\r\n", NULL,
              Only(P936, Stored(L"\u4E2D\u6587"))),
        Piped("Shift-JIS \"\uFF8E\uFF71\", also UTF-8 \"\u03B1\"", Encoded(L"\uFF8E\uFF71", 932) + "\r\n", NULL,
              Only(P932, Readings("utf-8, ansi"))),
        Piped("Shift-JIS \"\uFF8E\uFF71\"", Encoded(L"\uFF8E\uFF71", 932) + "\r\n", "ansi",
              Only(P932, Stored(L"\uFF8E\uFF71"))),
        Piped("Shift-JIS \"\uFF8E\uFF71\"", Encoded(L"\uFF8E\uFF71", 932) + "\r\n", "932",
              Only(P932, Stored(L"\uFF8E\uFF71"))),
        Piped("Shift-JIS \"\uFF8E\uFF71\" as UTF-8", Encoded(L"\uFF8E\uFF71", 932) + "\r\n", "utf-8",
              Only(P932, Stored(L"\u03B1"))),

        // UTF-16 without a mark or a line end, as [IO.File]::WriteAllBytes
        // writes it: its 8-bit readings hold control characters, and of its
        // two byte orders only the code page's text is kept.
        Piped("UTF-16 LE \"\u041F\u0430\u0440\u043E\u043B\u044C\" without a mark or a line end",
              Le(L"\u041F\u0430\u0440\u043E\u043B\u044C"), NULL,
              { NOT_HELD, Stored(L"\u041F\u0430\u0440\u043E\u043B\u044C"), Stored(L"\u041F\u0430\u0440\u043E\u043B\u044C"),
                Stored(L"\u041F\u0430\u0440\u043E\u043B\u044C"), Readings("utf-16le, utf-16be") }),
        Piped("UTF-16 BE \"\u041F\u0430\u0440\u043E\u043B\u044C\" without a mark or a line end",
              Be(L"\u041F\u0430\u0440\u043E\u043B\u044C"), NULL,
              { NOT_HELD, Stored(L"\u041F\u0430\u0440\u043E\u043B\u044C"), Stored(L"\u041F\u0430\u0440\u043E\u043B\u044C"),
                Stored(L"\u041F\u0430\u0440\u043E\u043B\u044C"), Readings("utf-16le, utf-16be") }),
        Piped("UTF-16 LE \"\u5BC6\u7801\" without a mark or a line end", Le(L"\u5BC6\u7801"), NULL,
              { NOT_HELD, NOT_HELD, Stored(L"\u5BC6\u7801"), NOT_HELD, Readings("utf-16le, utf-16be") }),
        // Its bytes are printable 8-bit text too, "-N\u2021e" in 1252 and 1251,
        // "\uFF6C \"!" in 932, which is all those can hold of them where
        // the code page reads them: the README names this road, and
        // /encoding:utf-16le as the way.
        Piped("UTF-16 LE \"\u4E2D\u6587\" without a mark or a line end", Le(L"\u4E2D\u6587"), NULL,
              { Stored(L"-N\u2021e"), Stored(L"-N\u2021e"), Readings("ansi, utf-16le"), Readings("ansi, utf-16le"),
                Readings("utf-16le, utf-16be") }),
        Piped("UTF-16 LE \"\u20AC\u2122\" without a mark or a line end", Le(L"\u20AC\u2122"), NULL,
              { Readings("ansi, utf-16le"), Readings("ansi, utf-16le"), NOT_HELD, Stored(L"\uFF6C \"!"),
                Readings("utf-16le, utf-16be") }),
        Piped("UTF-16 LE \"\u20AC\u2122\" without a mark or a line end", Le(L"\u20AC\u2122"), "utf-16le",
              HeldBy(L"\u20AC\u2122", "1252 1251 65001")),
        Piped("UTF-16 BE \"Ng\" without a mark or a line end, LE \"\u4E00\u6700\"", Raw("\0N\0g"), NULL,
              { Stored(L"Ng"), Stored(L"Ng"), Readings("utf-16le, utf-16be"), Readings("utf-16le, utf-16be"),
                Readings("utf-16le, utf-16be") }),

        // A C string, its terminator sent too.
        Piped("a line end, then a zero", Raw("Pa55\n\0"), NULL, All(NOT_KNOWN)),
        Piped("a zero, then a line end", Raw("Pa55\0\n"), NULL, All(NOT_KNOWN)),
        Piped("a zero in 8-bit text", Raw("pw\0rest\n"), NULL, All(NOT_KNOWN)),
        Piped("two lines, a zero in the second", Raw("pass\nnext\0line\n"), NULL, All(NOT_KNOWN)),

        // No C0 control character but tab, in any encoding.
        Piped("a control character in 8-bit text", "Pa55\x1Bword\n", NULL, All(CONTROL)),
        Piped("a control character in UTF-8 after its mark", UTF8_MARK + "Pa55\x01word\r\n", NULL, All(CONTROL)),
        Piped("a control character in UTF-16 LE after its mark", LE_MARK + Le(L"Pa55\x1Fword\r\n"), NULL, All(CONTROL)),
        Piped("a control character in UTF-16 BE after its mark", BE_MARK + Be(L"Pa55\x7word"), NULL, All(CONTROL)),
        Piped("a control character in UTF-16 LE without a mark", Le(L"Pa55\x1word\r\n"), NULL, All(CONTROL)),
        Piped("a control character in UTF-16 BE without a mark", Be(L"Pa55\x1word\r\n"), NULL, All(CONTROL)),
        Piped("a control character in the code page", "Pa55\x1\r\n", "ansi", All(CONTROL)),
        Piped("a control character in UTF-16 BE", Be(L"Pa55\x1b"), "utf-16be", All(CONTROL)),
        Piped("a tab in UTF-16 LE after its mark", LE_MARK + Le(L"Pa55\tword"), NULL, All(Stored(L"Pa55\tword"))),

        // A mark and /encoding: that differ, or bytes that are no text of
        // what they say.
        Piped("UTF-8's mark", UTF8_MARK + "Pa55\r\n", "ansi",
              { NOT_WHOLE, NOT_WHOLE, NOT_WHOLE, NOT_WHOLE, Stored(L"Pa55") }),
        Piped("UTF-16 LE's mark", LE_MARK + Le(L"Pa55"), "utf-16be", All(NOT_WHOLE)),
        Piped("UTF-16 BE's mark", BE_MARK + Be(L"Pa55"), "1200", All(NOT_WHOLE)),
        Piped("bytes that are no UTF-8", "Pa55\xE4\r\n", "utf-8", All(NOT_WHOLE)),
        Piped("an odd number of bytes", Le(L"Pa55") + "x", "utf-16le", All(NOT_WHOLE)),
        Piped("U+0000", Le(L"Pa55") + Raw("\0\0") + Le(L"w"), "utf-16le", All(NOT_WHOLE)),
        Piped("a lead byte of 932 alone", "Pa55\x81\r\n", "932", All(NOT_WHOLE)),
        Piped("a UTF-8 mark before bytes that are no UTF-8", UTF8_MARK + "\xFF\xFE\n", NULL, All(NOT_WHOLE)),
        Piped("a UTF-8 mark before a zero", UTF8_MARK + Raw("p\0w\n"), NULL, All(NOT_WHOLE)),
        Piped("UTF-16 with its mark, a high surrogate alone", LE_MARK + Raw("\x3D\xD8p\0\n\0"), NULL, All(NOT_WHOLE)),
        Piped("UTF-16 with its mark, a low surrogate alone at the end", LE_MARK + Raw("p\0\x00\xDE\r\0\n\0"), NULL,
              All(NOT_WHOLE)),
        Piped("UTF-16 BE with its mark, a high surrogate last before the line end", BE_MARK + Raw("\0p\xD8\x3D\0\n"),
              NULL, All(NOT_WHOLE)),
        Piped("UTF-16 LE with its mark, cut in the middle of a character", LE_MARK + Raw("p\0w"), NULL, All(NOT_WHOLE)),
        Piped("UTF-16 BE with its mark, cut short", BE_MARK + Raw("\0p\0"), NULL, All(NOT_WHOLE)),
        Piped("UTF-16 LE with its mark, a character U+0000", LE_MARK + Raw("p\0\0\0w\0\n\0"), NULL, All(NOT_WHOLE)),
        Piped("UTF-16 BE with its mark, a character U+0000", BE_MARK + Raw("\0p\0\0\0w\0\n"), NULL, All(NOT_WHOLE)),

        // UTF-16 without a mark is one only by its own CR LF, or with no line
        // end at all.
        Piped("UTF-16 LE without a mark, LF", Raw("p\0w\0\n\0"), NULL, All(NOT_KNOWN)),
        Piped("UTF-16 LE without a mark, CR", Raw("p\0w\0\r\0"), NULL, All(NOT_KNOWN)),
        Piped("UTF-16 BE without a mark, LF", Raw("\0p\0w\0\n"), NULL, All(NOT_KNOWN)),
        Piped("UTF-16 LE without a mark, a high surrogate alone", Raw("\x3D\xD8p\0\r\0\n\0"), NULL, All(NOT_KNOWN)),
        Piped("UTF-16 LE without a mark, a character U+0000", Raw("p\0\0\0w\0\r\0\n\0"), NULL, All(NOT_KNOWN)),
        Piped("UTF-16 without a mark, an odd number of bytes", Raw("p\0w\0\n\0x"), NULL, All(NOT_KNOWN)),
        Piped("UTF-16 without a mark, its LF cut in half", Raw("p\0w\0\n"), NULL, All(NOT_KNOWN)),
        Piped("UTF-16 LE without a mark, more after its line", Raw("p\0w\0\n\0\xFF\xFE\0\0x"), NULL, All(NOT_KNOWN)),

        // One line end ends it, judged in its encoding; a line end alone is
        // no password, and nor is a mark alone.
        Piped("nothing at all", "", NULL, All(NONE_GIVEN)),
        Piped("more bytes than the longest password takes", std::string(4 * (32767 + 2) + 1, 'p'), NULL, All(TOO_LONG)),
        Piped("no line end", "pass", NULL, All(Stored(L"pass"))),
        Piped("CR alone", "pass\r", NULL, All(Stored(L"pass"))),
        Piped("CR, then CR LF", "pass\r\r\n", NULL, All(LINE_BREAK)),
        Piped("CR within, CR at the end", "pass\rnext\r", NULL, All(LINE_BREAK)),
        Piped("a second line", "pass\nnext", NULL, All(LINE_BREAK)),
        Piped("an empty line after it", "pass\n\n", NULL, All(LINE_BREAK)),
        Piped("LF CR", "pass\n\r", NULL, All(LINE_BREAK)),
        Piped("UTF-16 LE with its mark, CR within", LE_MARK + Raw("p\0\r\0w\0\n\0"), NULL, All(LINE_BREAK)),
        Piped("UTF-16 LE without a mark, CR within", Raw("p\0\r\0w\0\r\0\n\0"), NULL, All(LINE_BREAK)),
        Piped("UTF-16 BE without a mark, CR, then CR LF", Raw("\0p\0\r\0\r\0\n"), NULL, All(LINE_BREAK)),
        Piped("UTF-16 LE with its mark, LF", LE_MARK + Raw("p\0w\0\n\0"), NULL, All(Stored(L"pw"))),
        Piped("UTF-16 BE with its mark, LF", BE_MARK + Raw("\0p\0w\0\n"), NULL, All(Stored(L"pw"))),
        Piped("a line end alone", "\r\n", NULL, All(NONE_GIVEN)),
        Piped("LF alone", "\n", NULL, All(NONE_GIVEN)),
        Piped("UTF-8's mark alone", UTF8_MARK, NULL, All(NONE_GIVEN)),
        Piped("UTF-16's mark alone", LE_MARK, NULL, All(NONE_GIVEN)),
        Piped("UTF-16's mark and a line end", LE_MARK + Raw("\r\0\n\0"), NULL, All(NONE_GIVEN)),
        Piped("UTF-16 LE's line end alone", Raw("\r\0\n\0"), NULL, All(NONE_GIVEN)),

        // A writer that pauses after a character whose last byte is 0A or
        // 0D, the pipe open: that is no line end in UTF-16, and the rest is
        // read.
        Piped("UTF-16 BE with its mark, paused after \"\u4E0A\"", BE_MARK + Be(L"\u4E0A\u6D77\r\n"), NULL,
              HeldBy(L"\u4E0A\u6D77", "936 932 65001"), 4),
        Piped("UTF-16 BE with its mark, paused after \"\u4E0D\"", BE_MARK + Be(L"\u4E0D\u597D\r\n"), NULL,
              HeldBy(L"\u4E0D\u597D", "936 932 65001"), 4),
        Piped("UTF-16 BE with its mark, paused after \"\u040A\"", BE_MARK + Be(L"\u040A\u0435\r\n"), NULL,
              HeldBy(L"\u040A\u0435", "1251 65001"), 4),
        Piped("UTF-16 BE, paused after \"\u4E0A\"", Be(L"\u4E0A\u6D77\r\n"), "utf-16be",
              HeldBy(L"\u4E0A\u6D77", "936 932 65001"), 2),
    });
    return cases;
}

// Runs set with INPUT piped: at once, or PAUSEAFTER bytes of it first and
// the rest a while later, the pipe open in between.
CommandRun SetPiped(const std::vector<std::string>& args, const std::string& input, size_t pauseAfter)
{
    if (pauseAfter == 0)
        return Set(args, input);
    HANDLE hRead = NULL, hWrite = NULL;
    if (!CreatePipe(&hRead, &hWrite, NULL, 0)) {
        ADD_FAILURE() << "cannot make a pipe: " << GetLastError();
        return CommandRun();
    }
    DWORD cb = 0;
    WriteFile(hWrite, input.data(), static_cast<DWORD>(pauseAfter), &cb, NULL);
    struct Rest
    {
        HANDLE hWrite;
        std::string bytes;
    } rest = { hWrite, input.substr(pauseAfter) };
    HANDLE hThread = CreateThread(NULL, 0, [](LPVOID pv) -> DWORD {
        Rest* p = static_cast<Rest*>(pv);
        Sleep(300);
        DWORD cbWritten = 0;
        WriteFile(p->hWrite, p->bytes.data(), static_cast<DWORD>(p->bytes.size()), &cbWritten, NULL);
        CloseHandle(p->hWrite);
        return 0;
    }, &rest, 0, NULL);
    CommandRun run = SetOn(hRead, args);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    CloseHandle(hRead);
    return run;
}

using CodePages = KestroveTest;

}  // namespace

TEST_F(CodePages, APipedPasswordIsStoredAsMeantOrRefused)
{
    const UINT* found = std::find(CODE_PAGES, CODE_PAGES + PAGES, GetACP());
    ASSERT_NE(CODE_PAGES + PAGES, found) << "no cases for code page " << GetACP();
    const int page = static_cast<int>(found - CODE_PAGES);
    RegistryApiRecorder api;
    // A refusal leaves the settings and the logon key as they were: an entry
    // stored and applied first, or the one the last case stored.
    ASSERT_EQ(0, Set({ "/user:before", "/noverify" }, "Pa55-before\n").exitCode);
    ASSERT_EQ(0, Apply().exitCode);
    for (const Case& c : Cases()) {
        const Outcome& expected = c.outcomes[page];
        if (!expected.isCase)
            continue;
        SCOPED_TRACE(c.label + (c.encoding != NULL ? std::string(", /encoding:") + c.encoding : std::string()));
        const KeySnapshot settingsBefore = registry.Snapshot(SETTINGS_KEY);
        const KeySnapshot logonBefore = registry.Snapshot(LOGON_KEY);
        const size_t secretsBefore = api.secrets.size();
        std::vector<std::string> args = { "/user:alice", "/noverify" };
        if (c.encoding != NULL)
            args.push_back(std::string("/encoding:") + c.encoding);
        CommandRun set = SetPiped(args, c.input[page], c.pauseAfter);
        if (expected.stored == NULL) {
            EXPECT_EQ(1, set.exitCode);
            EXPECT_EQ(expected.err, set.err);
            EXPECT_TRUE(settingsBefore == registry.Snapshot(SETTINGS_KEY));
            EXPECT_TRUE(logonBefore == registry.Snapshot(LOGON_KEY));
            EXPECT_EQ(secretsBefore, api.secrets.size());
            continue;
        }
        EXPECT_EQ(0, set.exitCode) << set.err;
        EXPECT_EQ(expected.stored, FromCodePage(Unprotect(registry.Get(SETTINGS_KEY, "DefaultPassword").data)));
        EXPECT_EQ(0, Apply().exitCode);
        ASSERT_EQ(secretsBefore + 1, api.secrets.size());
        EXPECT_EQ(expected.stored, api.secrets.back().data);
    }
}
