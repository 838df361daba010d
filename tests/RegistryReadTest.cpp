#include "TestSupport.h"

#include "../registry/Settings.h"

class RegistryRead : public KestroveTest
{
protected:
    void OpenSettings(CRegKey& key)
    {
        registry.CreateKey(SETTINGS_KEY);
        ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_LOCAL_MACHINE, SETTINGS_KEY, KEY_READ));
    }

    static std::string Bytes(const void* p, size_t cb) { return std::string(static_cast<const char*>(p), cb); }
};

TEST_F(RegistryRead, QueryStringValueChecksTypeAndTerminator)
{
    registry.SetString(SETTINGS_KEY, "sz", "alice");
    registry.SetString(SETTINGS_KEY, "expand", "%SystemRoot%\\x", REG_EXPAND_SZ);
    registry.SetBytes(SETTINGS_KEY, "empty", REG_SZ, "");
    // The registry itself ends a short string that lacks its zero, and
    // reports one that fills the buffer as too long.
    registry.SetBytes(SETTINGS_KEY, "unterminated", REG_SZ, std::string(32, 'u'));
    registry.SetBytes(SETTINGS_KEY, "short unterminated", REG_SZ, "bob");
    registry.SetDword(SETTINGS_KEY, "dword", 0x00434241);
    registry.SetString(SETTINGS_KEY, "long", std::string(40, 'x'));

    static const struct { const char* name; LONG result; ULONG length; const char* text; } cases[] = {
        { "sz", ERROR_SUCCESS, 6, "alice" },
        { "expand", ERROR_SUCCESS, 15, "%SystemRoot%\\x" },     // never expanded
        { "empty", ERROR_SUCCESS, 0, "" },                      // a terminator is stored for it
        { "unterminated", ERROR_MORE_DATA, 0, "" },
        { "short unterminated", ERROR_SUCCESS, 4, "bob" },
        { "dword", ERROR_INVALID_DATA, 0, "ABC" },              // the bytes are in the buffer all the same
        { "missing", ERROR_FILE_NOT_FOUND, 0, "" },
        { "long", ERROR_MORE_DATA, 0, "" },
    };
    CRegKey key;
    OpenSettings(key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char szBuffer[32] = {};
        if (strcmp(c.name, "empty") == 0)
            szBuffer[0] = 'x';
        ULONG nChars = sizeof(szBuffer);
        EXPECT_EQ(c.result, key.QueryStringValue(c.name, szBuffer, &nChars));
        EXPECT_EQ(c.length, nChars);
        EXPECT_EQ(std::string(c.text), std::string(szBuffer, strnlen(szBuffer, sizeof(szBuffer))));
    }
}

TEST_F(RegistryRead, StringReadTakesWhatTheBufferHolds)
{
    registry.SetString(SETTINGS_KEY, "499", std::string(499, 'a'));
    registry.SetString(SETTINGS_KEY, "500", std::string(500, 'b'));
    registry.SetString(SETTINGS_KEY, "expand", "%TEMP%", REG_EXPAND_SZ);
    registry.SetBytes(SETTINGS_KEY, "empty", REG_SZ, "");
    registry.SetBytes(SETTINGS_KEY, "unterminated", REG_SZ, std::string(500, 'u'));
    registry.SetBytes(SETTINGS_KEY, "binary", REG_BINARY, Bytes("ab\0cd", 5));
    registry.SetBytes(SETTINGS_KEY, "binary filling the buffer", REG_BINARY, std::string(500, 'z'));
    registry.SetDword(SETTINGS_KEY, "dword", 0x00434241);

    static const struct { const char* name; LONG result; std::string text; } cases[] = {
        { "499", ERROR_SUCCESS, std::string(499, 'a') },
        { "500", ERROR_MORE_DATA, "" },
        { "expand", ERROR_SUCCESS, "%TEMP%" },
        { "empty", ERROR_SUCCESS, "" },
        { "unterminated", ERROR_MORE_DATA, "" },
        { "binary", ERROR_INVALID_DATA, "ab" },
        { "binary filling the buffer", ERROR_INVALID_DATA, std::string(499, 'z') },   // no text is longer
        { "dword", ERROR_INVALID_DATA, "ABC" },
        { "missing", ERROR_FILE_NOT_FOUND, "" },
    };
    CRegKey key;
    OpenSettings(key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CString text("left over from before");
        EXPECT_EQ(c.result, ReadStringValue(key, c.name, text));
        EXPECT_EQ(c.text, std::string(text, text.GetLength()));
    }
}

TEST_F(RegistryRead, StringReadStartsEachValueOnAClearBuffer)
{
    registry.SetString(SETTINGS_KEY, "long", "a long first value");
    registry.SetBytes(SETTINGS_KEY, "short", REG_BINARY, "xy");

    CRegKey key;
    OpenSettings(key);
    CString text;
    ReadStringValue(key, "long", text);
    EXPECT_EQ(ERROR_INVALID_DATA, ReadStringValue(key, "short", text));
    EXPECT_STREQ("xy", text);
}

TEST_F(RegistryRead, DelayIsAnUnsignedDwordAndZeroOtherwise)
{
    static const struct { const char* label; DWORD type; std::string data; DWORD delay; } cases[] = {
        { "missing", REG_NONE, "", 0 },
        { "zero", REG_DWORD, Bytes("\0\0\0\0", 4), 0 },
        { "1000", REG_DWORD, Bytes("\xe8\x03\0\0", 4), 1000 },
        { "largest", REG_DWORD, Bytes("\xff\xff\xff\xff", 4), 4294967295u },
        { "short dword", REG_DWORD, Bytes("\x10\x27", 2), 10000 },
        // Any other type counts as missing: "100" as text would be 3,158,065 ms.
        { "text", REG_SZ, Bytes("100\0", 4), 0 },
        { "binary of 2 bytes", REG_BINARY, Bytes("\x10\x27", 2), 0 },
        { "big-endian dword", REG_DWORD_BIG_ENDIAN, Bytes("\0\0\x03\xe8", 4), 0 },
        { "qword", REG_QWORD, Bytes("\x01\0\0\0\0\0\0\0", 8), 0 },
        { "dword of 8 bytes", REG_DWORD, Bytes("\x01\0\0\0\x01\0\0\0", 8), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        if (c.type != REG_NONE)
            sandbox.SetBytes(SETTINGS_KEY, "DialogDelay", c.type, c.data);
        else
            sandbox.CreateKey(SETTINGS_KEY);
        CRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_LOCAL_MACHINE, SETTINGS_KEY, KEY_READ));
        EXPECT_EQ(c.delay, ReadDelay(key));
    }
}

TEST_F(RegistryRead, PasswordIsUnprotectedOrTakenAsPlainText)
{
    std::string protectedForm = Protect("s3cret pass");
    std::string truncated = protectedForm.substr(0, protectedForm.size() / 2);

    static const struct { const char* label; DWORD type; std::string data; const char* password; } cases[] = {
        { "protected at machine scope", REG_BINARY, protectedForm, "s3cret pass" },
        { "protected, a zero inside", REG_BINARY, Protect(Bytes("pass\0word", 9)), "pass" },
        { "plain text of earlier versions", REG_SZ, Bytes("old pass\0", 9), "old pass" },
        { "empty binary", REG_BINARY, "", "" },
        { "cut short", REG_BINARY, truncated, "" },
        { "random bytes", REG_BINARY, "not protected at all", "" },
        { "a number", REG_DWORD, Bytes("\x01\0\0\0", 4), "" },
        { "expandable text", REG_EXPAND_SZ, Bytes("pass\0", 5), "" },
        { "missing", REG_NONE, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        sandbox.CreateKey(SETTINGS_KEY);
        if (c.type != REG_NONE)
            sandbox.SetBytes(SETTINGS_KEY, "DefaultPassword", c.type, c.data);
        CRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_LOCAL_MACHINE, SETTINGS_KEY, KEY_READ));
        EXPECT_STREQ(c.password, ReadPassword(key));
    }
}

TEST_F(RegistryRead, PasswordWrittenProtectedReadsBack)
{
    static const char* const passwords[] = { "", "x", "pass word with blanks", "\xe9t\xe9" };
    for (const char* password : passwords) {
        SCOPED_TRACE(password);
        RegistrySandbox sandbox;
        sandbox.CreateKey(SETTINGS_KEY);
        CRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_LOCAL_MACHINE, SETTINGS_KEY, KEY_READ | KEY_WRITE));
        ASSERT_EQ(ERROR_SUCCESS, WritePassword(key, password));

        RegValue stored = sandbox.Get(SETTINGS_KEY, "DefaultPassword");
        EXPECT_EQ(static_cast<DWORD>(REG_BINARY), stored.type);
        if (*password == 0)
            EXPECT_EQ(0u, stored.data.size());
        else if (strlen(password) > 4)
            EXPECT_EQ(std::string::npos, stored.data.find(password));
        EXPECT_STREQ(password, ReadPassword(key));
    }
}

// Storing, below the setup window: the key closed to all but SYSTEM and
// Administrators before any value goes in, then every value attempted.
using RegistryWrite = KestroveTest;

TEST_F(RegistryWrite, SettingsAreStoredBehindTheirDaclAndEveryValueIsAttempted)
{
    Settings settings;
    settings.strUserName = "alice";
    settings.strPassword = "s3cret";
    settings.strDomain = "CORP";
    settings.SetEnabled(FALSE);
    settings.dwDelay = 1500;
    // An existing key readable by everyone is narrowed too.
    registry.CreateKey(SETTINGS_KEY);
    registry.SetSecurity(SETTINGS_KEY, "D:(A;CI;KA;;;WD)");
    {
        RegistryApiRecorder api;
        api.faults.push_back({ "RegSetValueExA", "DefaultDomain", ERROR_NO_SYSTEM_RESOURCES });
        SettingsWrite write = WriteSettingsKey(settings);
        EXPECT_FALSE(DescribeStore(write).IsEmpty());
        EXPECT_EQ(ERROR_NO_SYSTEM_RESOURCES, write.valueResults[SETTINGS_DOMAIN]);
        EXPECT_EQ((std::vector<std::string>{ "DefaultUserName", "DefaultPassword", "DefaultDomain", "AutoAdminLogon",
                                             "ForceKestrove", "DialogDelay" }),
                  api.Names());
    }
    EXPECT_EQ("D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)", Dacl(SETTINGS_KEY));

    SettingsWrite write = WriteSettingsKey(settings);
    EXPECT_TRUE(DescribeStore(write).IsEmpty());
    Settings read;
    ASSERT_EQ(ERROR_SUCCESS, ReadSettingsKey(KEY_READ, read).lUserNameResult);
    EXPECT_STREQ("alice", read.strUserName);
    EXPECT_STREQ("s3cret", read.strPassword);
    EXPECT_STREQ("CORP", read.strDomain);
    EXPECT_FALSE(read.IsEnabled());
    EXPECT_STREQ("0", read.strForceKestrove);
    EXPECT_EQ(1500u, read.dwDelay);
    EXPECT_STREQ("CORP\\alice", read.Account());
    read.strDomain.Empty();
    EXPECT_STREQ("alice", read.Account());
}

TEST_F(RegistryWrite, NoValueGoesIntoAKeyWhoseDaclCannotBeSet)
{
    Settings settings;
    settings.strUserName = "alice";
    settings.strPassword = "s3cret";
    RegistryApiRecorder api;
    api.faults.push_back({ "RegSetKeySecurity", "", ERROR_ACCESS_DENIED });

    SettingsWrite write = WriteSettingsKey(settings);

    EXPECT_EQ(ERROR_ACCESS_DENIED, write.lSecurityResult);
    EXPECT_FALSE(DescribeStore(write).IsEmpty());
    EXPECT_TRUE(api.writes.empty());
    EXPECT_TRUE(registry.ValueNames(SETTINGS_KEY).empty());
}
