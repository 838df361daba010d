#include "TestSupport.h"

// What the start-up code leaves of the whole command line.
TEST(CommandLine, SkipsTheProgramNameAndTheBlanksAfterIt)
{
    static const struct { const char* full; const char* rest; } cases[] = {
        { "kestrove.exe", "" },
        { "kestrove.exe setup", "setup" },
        { "kestrove.exe    setup", "setup" },
        { "kestrove.exe\tremove", "remove" },
        { "kestrove.exe setup ", "setup " },
        { "kestrove.exe setup now", "setup now" },
        { "\"C:\\Program Files\\Kestrove\\kestrove.exe\" remove", "remove" },
        { "\"C:\\Program Files\\Kestrove\\kestrove.exe\"remove", "remove" },
        { "\"C:\\unterminated quote remove", "" },
        { "kestrove.exe \"setup\"", "\"setup\"" },
        { "kestrove.exe \x01\x1f\x20-setup", "-setup" },
        { "kestrove.exe \xa0setup", "\xa0setup" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.rest, CWinApp::SkipProgramName(c.full)) << "command line: " << c.full;
}

// Which window a command line opens, and whether it removes.
TEST(ModeSelection, OneWordInAnyCaseSelectsItsMode)
{
    theApp.InitApplication("kestrove_tests.exe");
    enum Mode { RUN, SETUP, REMOVE };
    static const struct { const char* cmdLine; Mode mode; } cases[] = {
        { "", RUN },
        { "setup", SETUP },
        { "SETUP", SETUP },
        { "SeTuP", SETUP },
        { "remove", REMOVE },
        { "Remove", REMOVE },
        { "REMOVE", REMOVE },
        { "setup ", RUN },
        { "-setup", RUN },
        { "/setup", RUN },
        { "\"setup\"", RUN },
        { "setup now", RUN },
        { "remove ", RUN },
        { "removes", RUN },
        { "anything", RUN },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("command line: \"") + c.cmdLine + "\"");
        RegistrySandbox sandbox;
        MessageBoxRecorder recorder;
        sandbox.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
        sandbox.SetDword(SETTINGS_KEY, "DialogDelay", 60000);

        std::string caption;
        DialogScript script({ [&](HWND hDlg) {
            caption = WindowText(hDlg);
            PostMessageA(hDlg, WM_KEYDOWN, VK_ESCAPE, 0);
        } });
        theApp.m_lpCmdLine = c.cmdLine;
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_EQ(nullptr, theApp.m_pMainWnd);

        switch (c.mode) {
        case SETUP:
            EXPECT_EQ("Kestrove setup", caption);
            EXPECT_TRUE(sandbox.KeyExists(SETTINGS_KEY));
            break;
        case RUN:
            EXPECT_EQ("Kestrove", caption);     // ended with Esc while waiting
            EXPECT_TRUE(sandbox.KeyExists(SETTINGS_KEY));
            break;
        case REMOVE:
            EXPECT_EQ("", caption);             // ended before its loop ran
            EXPECT_FALSE(sandbox.KeyExists(SETTINGS_KEY));
            break;
        }
        EXPECT_TRUE(recorder.boxes.empty());
    }
}
