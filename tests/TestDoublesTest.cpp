#include "TestSupport.h"

#include "../registry/Settings.h"

// The doubles restore what they replaced, so that a case may build its own
// inside a fixture's and the fixture's go on isolating after it.
TEST(TestDoubles, NestedOnesLeaveTheOuterOnesWorking)
{
    theApp.InitApplication("kestrove_tests.exe");
    RegistrySandbox outer;
    MessageBoxRecorder outerBoxes;
    RegistryApiRecorder outerApi;
    outer.SetString(SETTINGS_KEY, "DefaultUserName", "outer");
    {
        RegistrySandbox inner;
        MessageBoxRecorder innerBoxes;
        RegistryApiRecorder innerApi;
        EXPECT_FALSE(inner.KeyExists(SETTINGS_KEY));
        inner.SetString(SETTINGS_KEY, "DefaultUserName", "inner");

        Settings settings;
        ReadSettingsKey(KEY_READ, settings);
        EXPECT_STREQ("inner", settings.strUserName);
        MessageBoxA(NULL, "inner box", "test", MB_OK);
        EXPECT_EQ(std::vector<std::string>{ "inner box" }, innerBoxes.Texts());
        settings.strUserName = "written inside";
        WriteSettingsKey(settings);
        EXPECT_EQ(6u, innerApi.writes.size());
        EXPECT_EQ(6u, outerApi.writes.size());      // what the inner one lets through reaches the outer one
    }

    // HKEY_LOCAL_MACHINE is the outer sandbox again, not the real one.
    Settings settings;
    EXPECT_EQ(ERROR_SUCCESS, ReadSettingsKey(KEY_READ, settings).lOpenResult);
    EXPECT_STREQ("outer", settings.strUserName);
    MessageBoxA(NULL, "outer box", "test", MB_OK);
    EXPECT_EQ(std::vector<std::string>{ "outer box" }, outerBoxes.Texts());
    outerApi.faults.push_back({ "RegSetValueExA", "DefaultDomain", ERROR_ACCESS_DENIED });
    EXPECT_EQ(ERROR_ACCESS_DENIED, WriteSettingsKey(settings).valueResults[SETTINGS_DOMAIN]);
    EXPECT_EQ(12u, outerApi.writes.size());
    EXPECT_EQ("outer", outer.Get(SETTINGS_KEY, "DefaultUserName").Text());
}

TEST(TestDoubles, TheLastSandboxGivesBackTheRealRegistry)
{
    HKEY hReal = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", 0,
                                           KEY_READ, &hReal));
    RegCloseKey(hReal);
    {
        RegistrySandbox outer;
        RegistrySandbox inner;
        EXPECT_FALSE(inner.KeyExists("Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"));
    }
    // Only the real one has the system's keys besides the logon key.
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                                           0, KEY_READ, &hReal));
    RegCloseKey(hReal);
}
