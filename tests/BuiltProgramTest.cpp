// The built programs as an administrator meets them: the windows' labels fit
// their controls in the windows' own font, and both programs' version and manifest.

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../res/resource.h"
#include "ProgramPaths.h"

namespace {

std::string WindowText(HWND hWnd)
{
    char szText[512] = "";
    GetWindowTextA(hWnd, szText, sizeof(szText));
    return szText;
}

std::string ClassName(HWND hWnd)
{
    char szClass[32] = "";
    GetClassNameA(hWnd, szClass, sizeof(szClass));
    return szClass;
}

// What a label shows: "&" marks the next letter as the shortcut, "&&" is one "&".
std::string WithoutPrefix(const std::string& text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&' && i + 1 < text.size())
            i++;
        shown += text[i];
    }
    return shown;
}

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// Room a control leaves for its text inside its client area, as the system
// draws it: a check box's text starts after the box and half a digit's width;
// a push button's text stays inside its 3-D edge and focus rectangle.
RECT TextRoom(HWND hCtrl, HDC hDC)
{
    RECT room;
    GetClientRect(hCtrl, &room);
    std::string cls = ClassName(hCtrl);
    LONG style = GetWindowLongA(hCtrl, GWL_STYLE);
    if (lstrcmpiA(cls.c_str(), "Button") == 0) {
        LONG type = style & BS_TYPEMASK;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
            InflateRect(&room, -(GetSystemMetrics(SM_CXEDGE) + 1), -(GetSystemMetrics(SM_CYEDGE) + 1));
        } else {
            int cxZero = 0;
            GetCharWidth32A(hDC, '0', '0', &cxZero);
            room.left += GetSystemMetrics(SM_CXMENUCHECK) + cxZero / 2;
        }
    }
    return room;
}

struct Clipping
{
    int nID;
    std::string text;
    SIZE need;
    SIZE room;
    std::string font;       // the face the system chose for the control's font
};

// Every text of a static text, check box or button in the window that does
// not fit. extraTexts are texts the program puts into a control later.
std::vector<Clipping> ClippedLabels(HWND hDlg, const std::vector<std::pair<int, std::string>>& extraTexts)
{
    std::vector<std::pair<HWND, std::string>> labels;
    for (HWND hCtrl = GetWindow(hDlg, GW_CHILD); hCtrl != NULL; hCtrl = GetWindow(hCtrl, GW_HWNDNEXT)) {
        std::string cls = ClassName(hCtrl);
        if (lstrcmpiA(cls.c_str(), "Static") == 0 || lstrcmpiA(cls.c_str(), "Button") == 0)
            labels.emplace_back(hCtrl, WindowText(hCtrl));
    }
    for (const auto& extra : extraTexts)
        labels.emplace_back(GetDlgItem(hDlg, extra.first), extra.second);

    std::vector<Clipping> clipped;
    for (const auto& label : labels) {
        HWND hCtrl = label.first;
        LONG style = GetWindowLongA(hCtrl, GWL_STYLE);
        bool isStatic = lstrcmpiA(ClassName(hCtrl).c_str(), "Static") == 0;
        std::string shown = isStatic && (style & SS_NOPREFIX) ? label.second : WithoutPrefix(label.second);

        HDC hDC = GetDC(hCtrl);
        HGDIOBJ hOldFont = SelectObject(hDC, reinterpret_cast<HFONT>(SendMessageA(hCtrl, WM_GETFONT, 0, 0)));
        char szFace[LF_FACESIZE] = "";
        GetTextFaceA(hDC, sizeof(szFace), szFace);
        TEXTMETRICA tm;
        GetTextMetricsA(hDC, &tm);
        RECT room = TextRoom(hCtrl, hDC);
        SIZE roomSize = { room.right - room.left, room.bottom - room.top };
        SIZE need = { 0, 0 };
        bool wraps = isStatic && (style & SS_TYPEMASK) <= SS_RIGHT;
        if (wraps && roomSize.cy >= 2 * tm.tmHeight) {
            // Room for more than one line: the text may wrap, as the control wraps it.
            RECT calc = { 0, 0, roomSize.cx, 0 };
            DrawTextA(hDC, label.second.c_str(), -1, &calc,
                      DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
            need.cx = calc.right - calc.left;
            need.cy = calc.bottom - calc.top;
        } else {
            GetTextExtentPoint32A(hDC, shown.c_str(), static_cast<int>(shown.size()), &need);
            need.cy = tm.tmHeight;
        }
        SelectObject(hDC, hOldFont);
        ReleaseDC(hCtrl, hDC);

        if (need.cx > roomSize.cx || need.cy > roomSize.cy)
            clipped.push_back({ GetDlgCtrlID(hCtrl), label.second, need, roomSize, szFace });
    }
    return clipped;
}

}  // namespace

// Drawn in a font wider than the templates' "MS Sans Serif", labels lose
// their last letters ("Passworc") or wrap onto a second line that does not
// show ("Dialog delay in").
TEST(Layout, EveryLabelFitsItsControlInTheWindowsOwnFont)
{
    HMODULE hExe = LoadLibraryExA(KestrovePath().c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, hExe) << KestrovePath() << ": error " << GetLastError();

    static const struct
    {
        int nIDTemplate;
        std::vector<std::pair<int, std::string>> laterTexts;    // the run window's status texts
    } windows[] = {
        { IDD_RUN, { { IDC_STATUS, "Getting registry values..." },
                     { IDC_STATUS, "Setting registry values..." },
                     { IDC_STATUS, "Kestrove finished updating registry." } } },
        { IDD_SETUP, {} },
    };
    for (const auto& w : windows) {
        SCOPED_TRACE("template " + std::to_string(w.nIDTemplate));
        HRSRC hRes = FindResourceA(hExe, MAKEINTRESOURCEA(w.nIDTemplate), reinterpret_cast<LPCSTR>(RT_DIALOG));
        ASSERT_NE(nullptr, hRes);
        const DLGTEMPLATE* pTemplate = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(hExe, hRes)));
        HWND hDlg = CreateDialogIndirectParamA(GetModuleHandleA(NULL), pTemplate, NULL, QuietDialogProc, 0);
        ASSERT_NE(nullptr, hDlg);

        for (const auto& c : ClippedLabels(hDlg, w.laterTexts)) {
            ADD_FAILURE() << "control " << c.nID << " \"" << c.text << "\" needs " << c.need.cx << " x " << c.need.cy
                          << " px and has " << c.room.cx << " x " << c.room.cy << " px, in the font \"" << c.font
                          << "\"";
        }
        DestroyWindow(hDlg);
    }
    FreeLibrary(hExe);
}

// What Explorer's Details tab and an installer show, read as they read it.
TEST(Version, StringsAndNumbersAreTheProjectVersion)
{
    const struct { std::string path; const char* fileName; const char* description; } programs[] = {
        { KestrovePath(), "kestrove.exe", "Kestrove automatic logon" },
        { KestroveCfgPath(), "kestrovecfg.exe", "Kestrove settings from the command line" },
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.fileName);
        const std::string& path = program.path;
        DWORD cb = GetFileVersionInfoSizeA(path.c_str(), NULL);
        ASSERT_NE(0u, cb) << path << ": error " << GetLastError();
        std::vector<char> info(cb);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, cb, info.data()));

        VS_FIXEDFILEINFO* pFixed = NULL;
        UINT cbFixed = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&pFixed), &cbFixed));
        char szNumbers[64];
        wsprintfA(szNumbers, "%u.%u.%u.%u", HIWORD(pFixed->dwFileVersionMS), LOWORD(pFixed->dwFileVersionMS),
                  HIWORD(pFixed->dwFileVersionLS), LOWORD(pFixed->dwFileVersionLS));
        EXPECT_EQ(KESTROVE_VERSION, std::string(szNumbers));
        EXPECT_EQ(pFixed->dwFileVersionMS, pFixed->dwProductVersionMS);
        EXPECT_EQ(pFixed->dwFileVersionLS, pFixed->dwProductVersionLS);

        auto text = [&](const char* name) {
            char* pszValue = NULL;
            UINT cch = 0;
            std::string key = std::string("\\StringFileInfo\\040904b0\\") + name;
            if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&pszValue), &cch) || cch == 0)
                return std::string("(missing)");
            return std::string(pszValue);
        };
        EXPECT_EQ(KESTROVE_VERSION, text("FileVersion"));
        EXPECT_EQ(KESTROVE_VERSION, text("ProductVersion"));
        EXPECT_EQ("Copyright (C) 2026 Halvenmark", text("LegalCopyright"));
        EXPECT_EQ("Halvenmark", text("CompanyName"));
        EXPECT_EQ("Kestrove", text("ProductName"));
        EXPECT_EQ(program.description, text("FileDescription"));
        EXPECT_EQ(program.fileName, text("OriginalFilename"));
    }
}

// Like kestrove.exe, the console tool asks for no elevation: its manifest
// says asInvoker, so that Windows never redirects a non-elevated start's
// writes.
TEST(Manifest, TheConsoleToolRunsAsInvoker)
{
    HMODULE hExe = LoadLibraryExA(KestroveCfgPath().c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, hExe);
    HRSRC hRes = FindResourceA(hExe, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));     // RT_MANIFEST
    ASSERT_NE(nullptr, hRes);
    std::string manifest(static_cast<const char*>(LockResource(LoadResource(hExe, hRes))), SizeofResource(hExe, hRes));
    EXPECT_NE(std::string::npos, manifest.find("level=\"asInvoker\"")) << manifest;
    FreeLibrary(hExe);
}

// The events' texts, read back as the Event Viewer reads them from the
// registered message file: by the full ID, severity included, with the
// inserts filled. Both programs carry the table; the installed kestrovecfg
// is the one registered.
TEST(MessageTable, EveryEventsTextIsThereWithItsInsertsFilled)
{
    static const struct { DWORD id; std::vector<const wchar_t*> inserts; const wchar_t* start; } events[] = {
        { 0x400003E8, { L"CORP\\alice" }, L"Automatic logon was applied for CORP\\alice:" },
        { 0xC00003E9, { L"CORP\\alice", L"the value DefaultDomain cannot be written", L"Access is denied." },
          L"Applying automatic logon for CORP\\alice failed: the value DefaultDomain cannot be written: "
          L"Access is denied." },
        { 0x400003EA, {}, L"Automatic logon was removed:" },
        { 0x800003EB, { L"the logon secret cannot be cleared", L"Access is denied." },
          L"Removing automatic logon left something behind: the logon secret cannot be cleared: Access is denied." },
        { 0x400003EC, { L"alice", L"on" }, L"Kestrove's settings were stored for alice, with automatic logon on." },
        { 0xC00003ED, { L"CORP\\alice", L"The user name or password is incorrect." },
          L"Windows refused the logon of CORP\\alice: The user name or password is incorrect." },
        { 0xC00003EE, { L"there is no settings key", L"File not found." },
          L"Kestrove is not set up: there is no settings key: File not found. Run \"kestrove setup\"" },
        { 0x400003EF, { L"CORP\\alice", L"0" },
          L"The settings of CORP\\alice were applied, but automatic logon is switched off: the logon key holds "
          L"AutoAdminLogon 0, not 1, so Windows logs on no one by itself at its next start" },
        { 0x400003F0, { L"kiosk" }, L"The password of kiosk, which Kestrove manages, was changed:" },
        { 0xC00003F1,
          { L"kiosk", L"the account kiosk cannot be created", L"Access is denied.",
            L"Nothing was changed: the account, the settings and the logon secret keep the password they had." },
          L"Changing the password of kiosk, which Kestrove manages, failed: the account kiosk cannot be created: "
          L"Access is denied. Nothing was changed: the account, the settings and the logon secret keep the password "
          L"they had." },
        { 0x800003F2, { L"kiosk" },
          L"A change of the password of kiosk, which Kestrove manages, was cut off and has been put back: the account, "
          L"the settings key and the logon secret keep the password they had before it." },
        { 0xC00003F3, { L"kiosk", L"kiosk is a member of Administrators" },
          L"Kestrove did not change the password of kiosk: kiosk is a member of Administrators." },
        { 0x800003F4, { L"kiosk" },
          L"A change of the password of kiosk, which Kestrove manages, was cut off and has been put back: there is "
          L"no such account" },
        { 0xC00003F5, { L"Kestrove's lock on the settings cannot be taken", L"another Kestrove program is changing "
                                                                            L"the settings" },
          L"Kestrove changed nothing: Kestrove's lock on the settings cannot be taken: another Kestrove program is "
          L"changing the settings" },
        { 0xC00003F6, { L"the settings key HKLM\\Software\\Halvenmark\\Kestrove cannot be opened", L"Access is denied." },
          L"Kestrove's settings cannot be read, so nothing was applied: the settings key HKLM\\Software\\Halvenmark\\"
          L"Kestrove cannot be opened: Access is denied." },
        { 0x800003F7, { L"kiosk" },
          L"The note of a change of a managed password that was cut off cannot be read (it was made on another "
          L"machine, or damaged) and has been dropped: Windows takes the password the settings hold for kiosk," },
        { 0xC00003F8, { L"the settings were cut off while being stored" },
          L"Kestrove changed nothing: the settings were cut off while being stored. They may mix the new entry with "
          L"the one before, so they are never applied" },
        { 0x40000400, {}, L"Kestrove was taken off this machine; the automatic logon is kept as it was." },
        { 0x80000401, { L"the task \"Kestrove at shutdown\" cannot be deleted", L"Access is denied." },
          L"Taking Kestrove off this machine left something behind: the task \"Kestrove at shutdown\" cannot be "
          L"deleted: Access is denied." },
    };
    for (const std::string& path : { KestrovePath(), KestroveCfgPath() }) {
        SCOPED_TRACE(path);
        HMODULE hExe = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(hExe != NULL) << GetLastError();
        for (const auto& event : events) {
            SCOPED_TRACE(event.id & 0xFFFF);
            std::vector<DWORD_PTR> args;
            for (const wchar_t* insert : event.inserts)
                args.push_back(reinterpret_cast<DWORD_PTR>(insert));
            args.push_back(0);
            WCHAR text[1024] = L"";
            DWORD cch = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, hExe, event.id,
                                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, ARRAYSIZE(text),
                                       reinterpret_cast<va_list*>(args.data()));
            ASSERT_NE(0u, cch) << "error " << GetLastError();
            std::wstring message(text, cch);
            EXPECT_EQ(0u, message.find(event.start)) << std::string(message.begin(), message.end());
            EXPECT_EQ(std::wstring::npos, message.find(L'%')) << "an insert left unfilled";
        }
        // The low 16 bits alone are no event of ours.
        WCHAR text[64];
        EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, hExe, 1000, 0, text,
                                     ARRAYSIZE(text), NULL));
        // Written in ANSI, which reads alike in every code page only for
        // ASCII: a text of other characters must not slip into the table.
        HRSRC hTable = FindResourceW(hExe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(11));     // RT_MESSAGETABLE
        ASSERT_NE(nullptr, hTable);
        const BYTE* pTable = static_cast<const BYTE*>(LockResource(LoadResource(hExe, hTable)));
        const MESSAGE_RESOURCE_DATA* pData = reinterpret_cast<const MESSAGE_RESOURCE_DATA*>(pTable);
        int texts = 0;
        for (DWORD b = 0; b < pData->NumberOfBlocks; b++) {
            const MESSAGE_RESOURCE_BLOCK& block = pData->Blocks[b];
            const BYTE* pEntry = pTable + block.OffsetToEntries;
            for (DWORD id = block.LowId; id <= block.HighId; id++, texts++) {
                const MESSAGE_RESOURCE_ENTRY* pText = reinterpret_cast<const MESSAGE_RESOURCE_ENTRY*>(pEntry);
                EXPECT_EQ(0, pText->Flags) << std::hex << id;
                for (const BYTE* p = pText->Text; p < pEntry + pText->Length; p++)
                    EXPECT_LT(*p, 0x80) << std::hex << id;
                pEntry += pText->Length;
            }
        }
        EXPECT_EQ(static_cast<int>(ARRAYSIZE(events)), texts);
        FreeLibrary(hExe);
    }
}
