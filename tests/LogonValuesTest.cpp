#include "TestSupport.h"

#include "../registry/LogonValues.h"

#include <ntstatus.h>

class LogonValuesTest : public KestroveTest
{
protected:
    void SetUp() override
    {
        KestroveTest::SetUp();
        registry.SetString(LOGON_KEY, "Shell", "explorer.exe");
    }

    static Settings Make(const char* user, const char* password, const char* domain, const char* autoLogon,
                         const char* force)
    {
        Settings settings;
        settings.strUserName = user;
        settings.strPassword = password;
        settings.strDomain = domain;
        settings.strAutoAdminLogon = autoLogon;
        settings.strForceKestrove = force;
        return settings;
    }

    void StoreSettings()
    {
        registry.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
        registry.SetString(SETTINGS_KEY, "DefaultPassword", "secret");
        registry.SetString(SETTINGS_KEY, "DefaultDomain", "CORP");
        registry.SetString(SETTINGS_KEY, "AutoAdminLogon", "1");
        registry.SetString(SETTINGS_KEY, "ForceKestrove", "1");
        registry.SetDword(SETTINGS_KEY, "DialogDelay", 0);
    }

    RegistryApiRecorder api;
};

TEST_F(LogonValuesTest, ApplyWritesTheValuesInOrderAndThePasswordAsSecret)
{
    registry.SetString(LOGON_KEY, "DefaultPassword", "plain text from before");
    const Settings settings = Make("alice", "pa\xe9ss", "CORP", "1", "0");

    LogonWrite write = WriteLogonValues(settings);
    EXPECT_TRUE(DescribeApply(write).IsEmpty());

    const std::vector<std::string> order = { "DefaultUserName", "secret", "DefaultDomain", "DefaultDomainName",
                                             "AutoAdminLogon", "ForceKestrove", "DontDisplayLastUserName" };
    EXPECT_EQ(order, api.calls);
    static const struct { const char* name; const char* text; } expected[] = {
        { "DefaultUserName", "alice" }, { "DefaultDomain", "CORP" }, { "DefaultDomainName", "CORP" },
        { "AutoAdminLogon", "1" },
        { "ForceKestrove", "0" }, { "DontDisplayLastUserName", "0" },
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        RegValue value = registry.Get(LOGON_KEY, e.name);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), value.type);
        EXPECT_EQ(SzData(e.text), value.data);
    }

    ASSERT_EQ(1u, api.secrets.size());
    EXPECT_EQ(L"DefaultPassword", api.secrets[0].name);
    EXPECT_FALSE(api.secrets[0].cleared);
    EXPECT_EQ(L"pa\u00e9ss", api.secrets[0].data);
    EXPECT_FALSE(registry.Get(LOGON_KEY, "DefaultPassword").exists);
    EXPECT_EQ("explorer.exe", registry.Get(LOGON_KEY, "Shell").Text());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(LogonValuesTest, EmptyTextsAreWrittenAsEmptyStrings)
{
    const Settings settings = Make("", "", "", "", "");

    LogonWrite write = WriteLogonValues(settings);
    EXPECT_TRUE(DescribeApply(write).IsEmpty());

    for (const char* name : { "DefaultUserName", "DefaultDomain", "AutoAdminLogon", "ForceKestrove" }) {
        SCOPED_TRACE(name);
        RegValue value = registry.Get(LOGON_KEY, name);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), value.type);
        EXPECT_EQ(std::string(1, '\0'), value.data);
    }
    ASSERT_EQ(1u, api.secrets.size());
    EXPECT_FALSE(api.secrets[0].cleared);
    EXPECT_EQ(L"", api.secrets[0].data);
}

TEST_F(LogonValuesTest, ASecretThatCannotBeStoredIsReportedAndDestroysNothing)
{
    struct Case {
        const char* label;
        std::string password;
        std::function<void(RegistryApiRecorder&)> fault;
        size_t storeCalls;
        bool refusedFirst = false;      // before anything is written: the logon key stays as it was
    };
    const Case cases[] = {
        // What Windows says without the right to the secret, and what Wine
        // always says.
        { "store refused", "secret",
          [](RegistryApiRecorder& a) { a.faults.push_back({ "LsaStorePrivateData", "", STATUS_ACCESS_DENIED }); }, 1 },
        { "the system's store", "secret", [](RegistryApiRecorder& a) { a.systemSecretStore = true; }, 1 },
        { "policy refused", "secret",
          [](RegistryApiRecorder& a) { a.faults.push_back({ "LsaOpenPolicy", "", STATUS_ACCESS_DENIED }); }, 0 },
        { "policy out of resources", "secret",
          [](RegistryApiRecorder& a) {
              a.faults.push_back({ "LsaOpenPolicy", "", static_cast<LONG>(STATUS_INSUFFICIENT_RESOURCES) });
          },
          0 },
        // LSA data counts its bytes in 16 bits.
        { "too long for the secret", std::string(40000, 'p'), [](RegistryApiRecorder&) {}, 0, true },
        { "one past the longest the secret takes", std::string(32768, 'p'), [](RegistryApiRecorder&) {}, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RegistrySandbox sandbox;
        MessageBoxRecorder recorder;
        RegistryApiRecorder calls;
        c.fault(calls);
        sandbox.SetString(LOGON_KEY, "DefaultPassword", "the one that works");
        const Settings settings = Make("alice", c.password.c_str(), "CORP", "1", "1");

        LogonWrite write = WriteLogonValues(settings);

        EXPECT_FALSE(DescribeApply(write).IsEmpty());
        EXPECT_TRUE(DescribeApply(write).AnyLeavesNoLogon());
        EXPECT_NE(ERROR_SUCCESS, write.valueResults[LOGON_SECRET]);
        EXPECT_TRUE(recorder.boxes.empty()) << "the registry code shows nothing itself";
        EXPECT_EQ(c.storeCalls, calls.secrets.size());
        EXPECT_EQ("the one that works", sandbox.Get(LOGON_KEY, "DefaultPassword").Text());
        if (c.refusedFirst) {
            EXPECT_TRUE(calls.Names().empty());
            EXPECT_FALSE(sandbox.Get(LOGON_KEY, "AutoAdminLogon").exists);
            continue;
        }
        // The other values are written all the same.
        EXPECT_EQ((std::vector<std::string>{ "DefaultUserName", "DefaultDomain", "DefaultDomainName", "AutoAdminLogon",
                                             "ForceKestrove", "DontDisplayLastUserName" }),
                  calls.Names());
        EXPECT_EQ("1", sandbox.Get(LOGON_KEY, "AutoAdminLogon").Text());
        EXPECT_EQ("0", sandbox.Get(LOGON_KEY, "DontDisplayLastUserName").Text());
    }
}

TEST_F(LogonValuesTest, DeniedLogonKeyWritesAndShowsNothing)
{
    registry.DenyWrite(LOGON_KEY);
    KeySnapshot before = registry.Snapshot(LOGON_KEY);
    const Settings settings = Make("alice", "secret", "CORP", "1", "1");

    LogonWrite write = WriteLogonValues(settings);

    EXPECT_EQ(ERROR_ACCESS_DENIED, write.lOpenResult);
    EXPECT_FALSE(DescribeApply(write).IsEmpty());
    EXPECT_FALSE(DescribeApply(write).AnyLeavesNoLogon()) << "passed over without a word";
    EXPECT_TRUE(api.writes.empty());
    EXPECT_TRUE(api.secrets.empty());
    EXPECT_TRUE(before == registry.Snapshot(LOGON_KEY));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(LogonValuesTest, UserNameThatCannotBeWrittenStopsTheRest)
{
    api.faults.push_back({ "RegSetValueExA", "DefaultUserName", ERROR_ACCESS_DENIED });
    const Settings settings = Make("alice", "secret", "CORP", "1", "1");

    LogonWrite write = WriteLogonValues(settings);

    EXPECT_EQ(ERROR_ACCESS_DENIED, write.valueResults[LOGON_USER_NAME]);
    EXPECT_TRUE(DescribeApply(write).AnyLeavesNoLogon());
    EXPECT_EQ(std::vector<std::string>{ "DefaultUserName" }, api.Names());
    EXPECT_TRUE(api.secrets.empty());
    EXPECT_EQ(std::vector<std::string>{ "Shell" }, registry.ValueNames(LOGON_KEY));
}

TEST_F(LogonValuesTest, NoDomainMeansThisComputersNameAndAFailedOneIsPassedOverSilently)
{
    const std::string computer = ComputerName();
    ASSERT_FALSE(computer.empty());
    const Settings settings = Make("alice", "secret", "", "1", "1");

    EXPECT_TRUE(DescribeApply(WriteLogonValues(settings)).IsEmpty());
    EXPECT_EQ(SzData(computer), registry.Get(LOGON_KEY, "DefaultDomainName").data);
    EXPECT_EQ(SzData(""), registry.Get(LOGON_KEY, "DefaultDomain").data);

    // As every value after the user name: the run window says nothing, and
    // the rest is written all the same.
    RegistrySandbox sandbox;
    RegistryApiRecorder calls;
    calls.faults.push_back({ "RegSetValueExA", "DefaultDomainName", ERROR_ACCESS_DENIED });
    LogonWrite write = WriteLogonValues(settings);
    EXPECT_EQ(ERROR_ACCESS_DENIED, write.valueResults[LOGON_DOMAIN_NAME]);
    EXPECT_FALSE(DescribeApply(write).IsEmpty());
    EXPECT_FALSE(DescribeApply(write).AnyLeavesNoLogon());
    EXPECT_EQ("1", sandbox.Get(LOGON_KEY, "AutoAdminLogon").Text());
    EXPECT_EQ("0", sandbox.Get(LOGON_KEY, "DontDisplayLastUserName").Text());
}

TEST_F(LogonValuesTest, RemoveTakesOutAllButTheUserAndDomainNames)
{
    StoreSettings();
    const Settings settings = Make("alice", "secret", "CORP", "1", "1");
    EXPECT_TRUE(DescribeApply(WriteLogonValues(settings)).IsEmpty());
    registry.SetString(LOGON_KEY, "DefaultPassword", "plain");
    registry.SetString("Software\\Halvenmark", "Other", "kept");

    EXPECT_TRUE(RemoveLogonValues());

    EXPECT_EQ((std::vector<std::string>{ "DefaultDomainName", "DefaultUserName", "Shell" }),
              registry.ValueNames(LOGON_KEY));
    EXPECT_EQ("alice", registry.Get(LOGON_KEY, "DefaultUserName").Text());
    EXPECT_EQ("CORP", registry.Get(LOGON_KEY, "DefaultDomainName").Text());
    EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
    EXPECT_EQ("kept", registry.Get("Software\\Halvenmark", "Other").Text());
    ASSERT_EQ(2u, api.secrets.size());
    EXPECT_EQ(L"DefaultPassword", api.secrets[1].name);
    EXPECT_TRUE(api.secrets[1].cleared);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(LogonValuesTest, RemoveKeepsASettingsKeyThatHasASubkey)
{
    StoreSettings();
    registry.SetString(std::string(SETTINGS_KEY).append("\\Extra").c_str(), "x", "y");

    EXPECT_TRUE(RemoveLogonValues());

    EXPECT_TRUE(registry.KeyExists(SETTINGS_KEY));
    EXPECT_TRUE(registry.ValueNames(SETTINGS_KEY).empty());
    EXPECT_EQ("y", registry.Get(std::string(SETTINGS_KEY).append("\\Extra").c_str(), "x").Text());
}

TEST_F(LogonValuesTest, RemoveWithADeniedLogonKeyLeavesEverything)
{
    StoreSettings();
    registry.SetString(LOGON_KEY, "AutoAdminLogon", "1");
    registry.DenyWrite(LOGON_KEY);
    KeySnapshot logonBefore = registry.Snapshot(LOGON_KEY);
    KeySnapshot settingsBefore = registry.Snapshot(SETTINGS_KEY);

    EXPECT_FALSE(RemoveLogonValues());

    EXPECT_TRUE(logonBefore == registry.Snapshot(LOGON_KEY));
    EXPECT_TRUE(settingsBefore == registry.Snapshot(SETTINGS_KEY));
    EXPECT_TRUE(api.secrets.empty());
}

TEST_F(LogonValuesTest, RemoveWithoutSettingsStillClearsTheLogonValues)
{
    registry.SetString(LOGON_KEY, "AutoAdminLogon", "1");
    registry.SetString(LOGON_KEY, "DefaultDomain", "CORP");

    EXPECT_FALSE(RemoveLogonValues());

    EXPECT_EQ(std::vector<std::string>{ "Shell" }, registry.ValueNames(LOGON_KEY));
    EXPECT_FALSE(registry.KeyExists("Software\\Halvenmark"));
}
