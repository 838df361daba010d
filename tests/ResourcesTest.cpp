/*
 * Checks the resources built into the test executable by reading their raw bytes: the run window's
 * extended dialog template field by field, the icon group's entries, the fixed version block, the
 * manifest's text, and that no string table exists. TemplateReader walks a resource's bytes
 * strictly in order, so every test must read every field in layout order, including the fields it
 * does not check.
 */
#include "TestSupport.h"

#include "../res/resource.h"

TEST(Resources, RunWindowTemplate)
{
    std::string data = Resource(RT_DIALOG, MAKEINTRESOURCEA(IDD_RUN));
    ASSERT_FALSE(data.empty());
    TemplateReader t(data);
    EXPECT_EQ(1, t.Word());                 // version
    EXPECT_EQ(0xFFFF, t.Word());            // extended template
    t.Dword();                              // help id
    EXPECT_EQ(0x00040000u, t.Dword());      // WS_EX_APPWINDOW
    EXPECT_EQ(0x90C000C0u, t.Dword());      // popup, visible, caption, modal frame, font
    EXPECT_EQ(1, t.Word());                 // controls
    // The dialog's x, y, width and height in dialog units: 0, 0, 172 by 31.
    EXPECT_EQ(0, t.Word());
    EXPECT_EQ(0, t.Word());
    EXPECT_EQ(172, t.Word());
    EXPECT_EQ(31, t.Word());
    EXPECT_EQ("", t.NameOrOrdinal());       // no menu
    EXPECT_EQ("", t.NameOrOrdinal());       // the dialog class
    EXPECT_EQ("Kestrove", t.Text());
    // Point size of the dialog font; the weight, italic, charset and face fields follow because
    // the style above carries the font flag.
    EXPECT_EQ(8, t.Word());
    t.Word();                               // weight
    t.Byte();                               // italic
    t.Byte();                               // character set
    EXPECT_EQ("MS Sans Serif", t.Text());

    // Each item template starts on a four-byte boundary, so any padding after the font name must
    // be skipped first.
    t.Align();
    t.Dword();                              // help id
    // The control's extended style, none here.
    EXPECT_EQ(0u, t.Dword());
    EXPECT_EQ(0x50021000u, t.Dword());      // child, visible, group, sunken, left
    // The control's rectangle in dialog units: at 5, 10, and 160 wide by 10 high.
    EXPECT_EQ(5, t.Word());
    EXPECT_EQ(10, t.Word());
    EXPECT_EQ(160, t.Word());
    EXPECT_EQ(10, t.Word());
    EXPECT_EQ(static_cast<DWORD>(IDC_STATUS), t.Dword());
    EXPECT_EQ("static", t.NameOrOrdinal());
    // Read as name-or-ordinal because an item's title field may also hold an ordinal.
    EXPECT_EQ("Setting auto logon values...", t.NameOrOrdinal());
    EXPECT_EQ(0, t.Word());                 // no creation data
}

TEST(Resources, IconGroupHasA16AndA32PictureIn256Colours)
{
    std::string data = Resource(RT_GROUP_ICON, MAKEINTRESOURCEA(IDR_MAINFRAME));
    ASSERT_GE(data.size(), 6u);
    TemplateReader t(data);
    // Reserved word, which is followed by the resource type.
    t.Word();
    EXPECT_EQ(1, t.Word());                 // icons
    WORD count = t.Word();
    std::vector<std::pair<int, int>> pictures;     // size, bits per pixel
    for (WORD i = 0; i < count; i++) {
        BYTE width = t.Byte();
        BYTE height = t.Byte();
        EXPECT_EQ(width, height);
        t.Byte();                           // colours (0 for 256)
        // Reserved byte.
        t.Byte();
        t.Word();                           // planes
        WORD bits = t.Word();
        // Byte size of the picture's own image resource.
        t.Dword();
        t.Word();                           // the picture's resource id
        pictures.emplace_back(width, bits);
    }
    // The group may list its entries in any order, so they are sorted by size before comparing.
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ((std::vector<std::pair<int, int>>{ { 16, 8 }, { 32, 8 } }), pictures);

    // Loading at 16 by 16 shows that the group resolves to an image the system can build, not just
    // a directory that parses.
    HICON hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(nullptr, hIcon);
}

TEST(Resources, VersionIsTheProjectVersion)
{
    std::string data = Resource(RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO));
    const DWORD signature = 0xFEEF04BD;
    // The fixed block follows a header and a padded key string; searching for its signature bytes
    // in the machine's byte order finds it without parsing those.
    size_t pos = data.find(std::string(reinterpret_cast<const char*>(&signature), 4));
    ASSERT_NE(std::string::npos, pos);
    VS_FIXEDFILEINFO info;
    // memcpy rather than a cast, since the position found need not be aligned.
    memcpy(&info, data.data() + pos, sizeof(info));
    char szNumbers[64];
    // Formats major.minor.build.revision from the high and low words of the two file version
    // DWORDs.
    wsprintfA(szNumbers, "%u.%u.%u.%u", HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
              HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS));
    EXPECT_EQ(KESTROVE_VERSION, std::string(szNumbers));
    EXPECT_EQ(info.dwFileVersionMS, info.dwProductVersionMS);
    EXPECT_EQ(info.dwFileVersionLS, info.dwProductVersionLS);
}

TEST(Resources, ManifestAsksToRunAsInvokerAndNothingElse)
{
    // Resource id 1 is the manifest the loader reads for an executable itself.
    std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEA(1));
    EXPECT_NE(std::string::npos, manifest.find("<requestedExecutionLevel level=\"asInvoker\""));
    // No dependency element at all, so in particular no common controls assembly is requested.
    EXPECT_EQ(std::string::npos, manifest.find("dependency"));
    EXPECT_EQ(std::string::npos, manifest.find("Common-Controls"));
}

TEST(Resources, NoStringTable)
{
    // String tables are stored as blocks of sixteen strings, each block its own RT_STRING
    // resource.
    EXPECT_EQ(nullptr, FindResourceA(NULL, MAKEINTRESOURCEA(1), RT_STRING));
    // Asks for every block id from 1 to 4095 and names the block on a failure.
    for (int block = 1; block < 4096; block++)
        ASSERT_EQ(nullptr, FindResourceA(NULL, MAKEINTRESOURCEA(block), RT_STRING)) << block;
}
