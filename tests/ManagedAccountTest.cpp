// A kiosk account whose password Kestrove makes itself: the password, the
// accounts it refuses, the account's three stores kept in step, rotation and
// removal, in this process on the seam's store of accounts (Wine keeps none).

#include "CommandSupport.h"

#include "../account/ManagedAccount.h"

#include <sddl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

// The password's alphabet, as a person would write it down.
const std::string KINDS[] = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "abcdefghijklmnopqrstuvwxyz",
    "0123456789",
    "!#$%&()*+,-./:;<=>?@[]^_{|}~",
};

// Random bytes of the test's own, the same for the same seed.
std::function<void(PUCHAR, ULONG)> Seeded(unsigned seed)
{
    auto random = std::make_shared<std::mt19937>(seed);
    return [random](PUCHAR pb, ULONG cb) {
        for (ULONG i = 0; i < cb; i++)
            pb[i] = static_cast<UCHAR>((*random)() & 0xFF);
    };
}

double ChiSquare(const std::vector<double>& observed, const std::vector<double>& expected)
{
    double sum = 0;
    for (size_t i = 0; i < observed.size(); i++)
        sum += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
    return sum;
}

// What share of the characters each kind has when 24 are drawn alike from
// all of them and a password is kept only with every kind in it: by
// inclusion and exclusion over the kinds a draw lacks.
std::vector<double> KindShares()
{
    double size = 0;
    for (const auto& kind : KINDS)
        size += static_cast<double>(kind.size());
    std::vector<double> p;
    for (const auto& kind : KINDS)
        p.push_back(static_cast<double>(kind.size()) / size);
    auto allThere = [&](int length, int given) {
        double sum = 0;
        for (int missing = 0; missing < 16; missing++) {
            if (given >= 0 && (missing & (1 << given)))
                continue;
            double share = 0;
            int count = 0;
            for (int k = 0; k < 4; k++) {
                if (missing & (1 << k)) {
                    share += p[k];
                    count++;
                }
            }
            sum += (count % 2 ? -1 : 1) * std::pow(1 - share, length);
        }
        return sum;
    };
    std::vector<double> shares;
    for (int k = 0; k < 4; k++)
        shares.push_back(p[k] * allThere(23, k) / allThere(24, -1));
    return shares;
}

// The three places that hold the password, as the seam's fakes and the
// sandboxed settings key keep them: the empty text for none.
struct Stores
{
    bool accountThere = false;
    std::string account;
    std::string secret;
    std::string stored;         // DefaultPassword
    bool pending = false;
    std::string pendingPassword;

    bool InStep() const { return !pending && account == secret && secret == stored; }
    // Either in step, or the settings key holds the password before and the
    // pending one, and the account and the secret each hold one of them.
    bool Settleable() const
    {
        auto either = [this](const std::string& p) { return p == stored || p == pendingPassword; };
        return InStep() || (pending && either(account) && either(secret));
    }
};

std::ostream& operator<<(std::ostream& os, const Stores& s)
{
    return os << "{ account " << (s.accountThere ? "\"" + s.account + "\"" : "missing") << ", secret \"" << s.secret
              << "\", stored \"" << s.stored << "\", pending " << (s.pending ? "\"" + s.pendingPassword + "\"" : "none")
              << " }";
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

Stores Read(RegistrySandbox& registry, RegistryApiRecorder& api, const std::wstring& user = L"kiosk")
{
    Stores s;
    if (const FakeAccount* pAccount = api.Account(user)) {
        s.accountThere = true;
        s.account = Narrow(pAccount->password);
    }
    s.secret = api.secretHeld ? Narrow(api.heldSecret) : "";
    RegValue stored = registry.Get(SETTINGS_KEY, "DefaultPassword");
    s.stored = stored.exists && !stored.data.empty() ? Unprotect(stored.data) : "";
    RegValue pending = registry.Get(SETTINGS_KEY, "PendingPassword");
    s.pending = pending.exists;
    s.pendingPassword = pending.exists && !pending.data.empty() ? Unprotect(pending.data) : "";
    return s;
}

// An account as a person set it up: its password stored, applied.
void PersonsAccount(RegistrySandbox&, RegistryApiRecorder& api)
{
    api.accounts[L"kiosk"].password = L"Pa55-old 1";
    api.accounts[L"kiosk"].groups = { L"Users" };
    ASSERT_EQ(0, Set({ "/user:kiosk" }, "Pa55-old 1\n").exitCode);
    ASSERT_EQ(0, Apply().exitCode);
}

void ManagedAlready(RegistrySandbox&, RegistryApiRecorder&)
{
    CommandRun set = Set({ "/user:kiosk", "/managed" });
    ASSERT_EQ(0, set.exitCode) << set.err;
}

std::string CurrentUserSid()
{
    HANDLE hToken = NULL;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken);
    BYTE buffer[256];
    DWORD cb = 0;
    GetTokenInformation(hToken, TokenUser, buffer, sizeof(buffer), &cb);
    CloseHandle(hToken);
    LPSTR pszSid = NULL;
    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &pszSid);
    std::string sid = pszSid != NULL ? pszSid : "";
    LocalFree(pszSid);
    return sid;
}

// No output, event or logon attempt's record but the account's own holds
// the password.
void ExpectNowhere(const std::string& password, const CommandRun& run, const RegistryApiRecorder& api)
{
    ASSERT_FALSE(password.empty());
    EXPECT_EQ(std::string::npos, run.out.find(password));
    EXPECT_EQ(std::string::npos, run.err.find(password));
    for (const RecordedEvent& event : api.events) {
        for (const std::wstring& text : event.strings)
            EXPECT_EQ(std::string::npos, Narrow(text).find(password)) << Narrow(text);
    }
    for (const std::string& call : api.log)
        EXPECT_EQ(std::string::npos, call.find(password)) << call;
}

class Managed : public KestroveTest
{
protected:
    void SetUp() override
    {
        KestroveTest::SetUp();
        Fresh();
    }

    void Fresh()
    {
        FreshCase();
        api.reset();
        api.reset(new RegistryApiRecorder);
        api->logonsByAccounts = true;
        api->random = Seeded(1217);
    }

    Stores Now() { return Read(registry, *api); }

    std::unique_ptr<RegistryApiRecorder> api;
};

}  // namespace

TEST(PasswordMaker, DrawsEveryCharacterAlikeWithEveryKindInEachPassword)
{
    const std::vector<double> shares = KindShares();
    for (bool bSystem : { false, true }) {
        SCOPED_TRACE(bSystem ? "the system's generator" : "a seeded generator of the test's own");
        RegistryApiRecorder api;
        if (!bSystem)
            api.random = Seeded(20261217);
        const int PASSWORDS = bSystem ? 6000 : 20000;
        // The seeded draws are the same every run; the system's pass a level
        // that a fair generator misses once in a million runs.
        const double critical[] = { bSystem ? 73.89 : 52.62, bSystem ? 73.89 : 52.62, bSystem ? 44.81 : 27.88,
                                    bSystem ? 77.19 : 55.48 };
        const double criticalKinds = bSystem ? 30.66 : 16.27;
        std::map<char, double> counts;
        for (int n = 0; n < PASSWORDS; n++) {
            CString strPassword;
            ASSERT_EQ(ERROR_SUCCESS, MakePassword(strPassword));
            const std::string password(strPassword);
            ASSERT_EQ(24u, password.size());
            for (const auto& kind : KINDS)
                ASSERT_NE(std::string::npos, password.find_first_of(kind)) << password;
            for (char c : password)
                counts[c]++;
        }
        std::vector<double> kindTotals;
        for (int k = 0; k < 4; k++) {
            std::vector<double> observed;
            double total = 0;
            for (char c : KINDS[k]) {
                observed.push_back(counts[c]);
                total += counts[c];
            }
            kindTotals.push_back(total);
            std::vector<double> expected(observed.size(), total / static_cast<double>(observed.size()));
            EXPECT_LT(ChiSquare(observed, expected), critical[k]) << "within " << KINDS[k];
        }
        double all = 0;
        for (const auto& count : counts) {
            all += count.second;
            EXPECT_TRUE(std::any_of(std::begin(KINDS), std::end(KINDS),
                                    [&](const std::string& kind) { return kind.find(count.first) != std::string::npos; }))
                << "not of the alphabet: " << count.first;
        }
        std::vector<double> expected;
        for (double share : shares)
            expected.push_back(share * all);
        EXPECT_LT(ChiSquare(kindTotals, expected), criticalKinds) << "the kinds' shares";
    }
}

TEST(PasswordMaker, AGeneratorThatFailsMakesNoPassword)
{
    RegistryApiRecorder api;
    api.faults.push_back({ "BCryptGenRandom", "", static_cast<LONG>(0xC0000001) });
    CString strPassword("left over");
    EXPECT_NE(ERROR_SUCCESS, MakePassword(strPassword));
    EXPECT_TRUE(strPassword.IsEmpty());
}

// Only a local, least-privileged account that is not the caller's: anything
// else is refused with nothing changed.
TEST_F(Managed, RefusesWhatItMayNotManageAndChangesNothing)
{
    using Prepare = std::function<void(RegistryApiRecorder&)>;
    struct Case
    {
        const char* label;
        std::vector<std::string> args;
        Prepare prepare;
        int exitCode;
        std::string err;
    };
    auto existing = [](DWORD rid, std::vector<std::wstring> groups, std::string sid = "") {
        return [=](RegistryApiRecorder& a) {
            FakeAccount& account = a.accounts[L"kiosk"];
            account.password = L"Pa55-theirs";
            account.rid = rid;
            account.groups = groups;
            account.sid = std::wstring(sid.begin(), sid.end());
        };
    };
    auto none = [](RegistryApiRecorder&) {};
    const std::string mine = CurrentUserSid();
    ASSERT_FALSE(mine.empty());
    const Case cases[] = {
        { "a domain account", { "/user:kiosk", "/domain:CORP", "/managed" }, none, 1,
          "kestrovecfg: /managed takes a local account only: /domain: must be empty, this computer's name or \".\"\r\n" },
        { "with /nopassword", { "/user:kiosk", "/managed", "/nopassword" }, none, 1,
          "kestrovecfg: /managed makes the password itself: /nopassword and /noverify do not go with it\r\n" },
        { "with /noverify", { "/user:kiosk", "/managed", "/noverify" }, none, 1,
          "kestrovecfg: /managed makes the password itself: /nopassword and /noverify do not go with it\r\n" },
        { "a member of Administrators", { "/user:kiosk", "/managed" }, existing(1004, { L"Users", L"Administrators" }),
          1, "kestrovecfg: kiosk is a member of Administrators: Kestrove manages only a least-privileged kiosk account, "
             "so nothing was changed\r\n" },
        { "the built-in Administrator", { "/user:kiosk", "/managed" }, existing(500, {}), 1,
          "kestrovecfg: kiosk is this computer's built-in Administrator or Guest, which Kestrove never manages, so "
          "nothing was changed\r\n" },
        { "the built-in Guest", { "/user:kiosk", "/managed" }, existing(501, { L"Guests" }), 1,
          "kestrovecfg: kiosk is this computer's built-in Administrator or Guest, which Kestrove never manages, so "
          "nothing was changed\r\n" },
        { "the account running the command", { "/user:kiosk", "/managed" }, existing(1005, { L"Users" }, mine), 1,
          "kestrovecfg: kiosk is the account that runs this command, which Kestrove never manages, so nothing was "
          "changed\r\n" },
        { "an account that cannot be looked up", { "/user:kiosk", "/managed" },
          [](RegistryApiRecorder& a) { a.faults.push_back({ "NetUserGetInfo", "", ERROR_ACCESS_DENIED }); }, 3,
          "kestrovecfg: cannot look up the account kiosk: " + SystemText(ERROR_ACCESS_DENIED) + "\r\n" },
        { "groups that cannot be read", { "/user:kiosk", "/managed" },
          [](RegistryApiRecorder& a) {
              a.accounts[L"kiosk"].password = L"Pa55-theirs";
              a.faults.push_back({ "NetUserGetLocalGroups", "", ERROR_ACCESS_DENIED });
          },
          3, "kestrovecfg: cannot look up the account kiosk: " + SystemText(ERROR_ACCESS_DENIED) + "\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        c.prepare(*api);
        const auto accountsBefore = api->accounts.size();
        const std::wstring passwordBefore = api->Account(L"kiosk") != NULL ? api->Account(L"kiosk")->password : L"";
        CommandRun run = Set(c.args);
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ(c.err, run.err);
        EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
        EXPECT_EQ(accountsBefore, api->accounts.size());
        if (api->Account(L"kiosk") != NULL)
            EXPECT_EQ(passwordBefore, api->Account(L"kiosk")->password);
        EXPECT_TRUE(api->secrets.empty());
    }
}

// A missing account is made for the kiosk; an existing one gets a new
// password; either way the three places hold it, no output shows it, and
// it is applied.
TEST_F(Managed, SetMakesOrResetsTheAccountInStepAndAppliesIt)
{
    for (bool bExisting : { false, true }) {
        SCOPED_TRACE(bExisting ? "an existing account" : "a new account");
        Fresh();
        if (bExisting)
            PersonsAccount(registry, *api);
        api->events.clear();

        CommandRun run = Set({ "/user:kiosk", "/managed" });

        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ("Kestrove has been successfully setup.\r\nKestrove finished updating registry.\r\n", run.out);
        const Stores stores = Now();
        EXPECT_TRUE(stores.InStep()) << stores;
        EXPECT_EQ(24u, stores.account.size());
        EXPECT_NE("Pa55-old 1", stores.account);
        const FakeAccount* pAccount = api->Account(L"kiosk");
        ASSERT_NE(nullptr, pAccount);
        if (!bExisting) {
            EXPECT_EQ(static_cast<DWORD>(UF_SCRIPT | UF_DONT_EXPIRE_PASSWD | UF_PASSWD_CANT_CHANGE), pAccount->flags);
            EXPECT_NE(std::wstring::npos, pAccount->comment.find(L"managed by Kestrove"));
        }
        EXPECT_EQ(std::vector<std::wstring>{ L"Users" }, pAccount->groups);
        EXPECT_EQ(Dword(1), registry.Get(SETTINGS_KEY, "ManagedAccount"));
        RegValue when = registry.Get(SETTINGS_KEY, "PasswordLastSet");
        EXPECT_EQ(static_cast<DWORD>(REG_QWORD), when.type);
        EXPECT_EQ(8u, when.data.size());
        EXPECT_EQ("kiosk", registry.Get(LOGON_KEY, "DefaultUserName").Text());
        EXPECT_EQ("1", registry.Get(LOGON_KEY, "AutoAdminLogon").Text());
        std::vector<DWORD> ids;
        for (const auto& event : api->events)
            ids.push_back(event.id & 0xFFFF);
        EXPECT_EQ((std::vector<DWORD>{ 1008, 1004, 1000 }), ids);
        ExpectNowhere(stores.account, run, *api);

        CommandRun show = RunCommand(RunShow);
        EXPECT_NE("", LineStarting(show.out, "Settings.Password: managed"));
        ExpectNowhere(stores.account, show, *api);
        CommandRun check = Check();
        EXPECT_EQ(0, check.exitCode) << check.out;
        char szToday[16];
        SYSTEMTIME st;
        GetLocalTime(&st);
        wsprintfA(szToday, "%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
        EXPECT_EQ(std::string("ok managed: managed by Kestrove, its password set on ") + szToday + ".",
                  LineStarting(check.out, "ok managed:"));
        ExpectNowhere(stores.account, check, *api);
    }
}

TEST_F(Managed, RotateChangesThePasswordInStepWhenAskedOrWhenItIsOldOrChangedByHand)
{
    ManagedAlready(registry, *api);
    const Stores before = Now();

    CommandRun young = RunCommand([] {
        char args[][16] = { "/olderthan:30" };
        char* argv[] = { args[0] };
        return RunRotate(1, argv);
    });
    EXPECT_EQ(0, young.exitCode);
    EXPECT_EQ("The password is 0 days old, less than 30: not changed.\r\n", young.out);
    EXPECT_EQ(before.account, Now().account);

    api->events.clear();
    CommandRun now = RunCommand([] { return RunRotate(0, NULL); });
    EXPECT_EQ(0, now.exitCode) << now.err;
    EXPECT_EQ("The password was changed: the account, the settings and the logon secret hold the new one.\r\n", now.out);
    const Stores rotated = Now();
    EXPECT_TRUE(rotated.InStep()) << rotated;
    EXPECT_NE(before.account, rotated.account);
    ASSERT_EQ(1u, api->events.size());
    EXPECT_EQ(1008u, api->events[0].id & 0xFFFF);
    ExpectNowhere(rotated.account, now, *api);

    // Someone changed it by hand: the stored one no longer logs on, and
    // check says what to do; rotate mends it, however young it is.
    api->accounts[L"kiosk"].password = L"changed by hand";
    CommandRun check = Check();
    EXPECT_EQ(5, check.exitCode);
    EXPECT_NE("", LineStarting(check.out, "fail managed: the account refuses the stored password")) << check.out;
    CommandRun mend = RunCommand([] {
        char args[][16] = { "/olderthan:30" };
        char* argv[] = { args[0] };
        return RunRotate(1, argv);
    });
    EXPECT_EQ(0, mend.exitCode) << mend.err;
    EXPECT_TRUE(Now().InStep()) << Now();
    EXPECT_NE("changed by hand", Now().account);
}

TEST_F(Managed, RotateTakesOnlyAManagedAccountAndAWholeNumberOfDays)
{
    CommandRun notManaged = RunCommand([] { return RunRotate(0, NULL); });
    EXPECT_EQ(2, notManaged.exitCode) << "not set up at all";
    PersonsAccount(registry, *api);
    notManaged = RunCommand([] { return RunRotate(0, NULL); });
    EXPECT_EQ(1, notManaged.exitCode);
    EXPECT_EQ("kestrovecfg: the account is not managed by Kestrove: store it with \"kestrovecfg set /managed\" first\r\n",
              notManaged.err);
    EXPECT_EQ("Pa55-old 1", Now().account);
    CommandRun days = RunCommand([] {
        char args[][16] = { "/olderthan:x" };
        char* argv[] = { args[0] };
        return RunRotate(1, argv);
    });
    EXPECT_EQ(1, days.exitCode);
}

// remove leaves the account (it may be a person's work too) and says so;
// remove /deleteaccount deletes one that Kestrove made, and no other.
TEST_F(Managed, RemoveLeavesTheAccountOrDeletesOnlyOneKestroveMade)
{
    auto remove = [](const char* option) {
        return RunCommand([option] {
            char args[][16] = { "" };
            lstrcpyA(args[0], option);
            char* argv[] = { args[0] };
            return RunRemove(option[0] != 0 ? 1 : 0, argv);
        });
    };
    ManagedAlready(registry, *api);
    CommandRun kept = remove("");
    EXPECT_EQ(0, kept.exitCode) << kept.err;
    EXPECT_EQ("Automatic logon removed.\r\nThe account kiosk stays; Kestrove no longer manages it (\"kestrovecfg remove "
              "/deleteaccount\" deletes an account that Kestrove made).\r\n",
              kept.out);
    EXPECT_NE(nullptr, api->Account(L"kiosk"));
    EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));

    Fresh();
    ManagedAlready(registry, *api);
    CommandRun deleted = remove("/deleteaccount");
    EXPECT_EQ(0, deleted.exitCode) << deleted.err;
    EXPECT_EQ("Automatic logon removed.\r\nThe account kiosk, which Kestrove made, is deleted.\r\n", deleted.out);
    EXPECT_EQ(nullptr, api->Account(L"kiosk"));

    // A person's account, now managed: never deleted, and nothing removed.
    Fresh();
    PersonsAccount(registry, *api);
    ManagedAlready(registry, *api);
    CommandRun theirs = remove("/deleteaccount");
    EXPECT_EQ(1, theirs.exitCode);
    EXPECT_EQ("kestrovecfg: kiosk was not made by Kestrove, so it is not deleted, and nothing was removed\r\n", theirs.err);
    EXPECT_NE(nullptr, api->Account(L"kiosk"));
    EXPECT_TRUE(registry.KeyExists(SETTINGS_KEY));

    Fresh();
    PersonsAccount(registry, *api);
    CommandRun none = remove("/deleteaccount");
    EXPECT_EQ(1, none.exitCode);
    EXPECT_EQ("kestrovecfg: there is no account that Kestrove manages, so none is deleted, and nothing was removed\r\n",
              none.err);
    EXPECT_TRUE(registry.KeyExists(SETTINGS_KEY));
}

// A person's password given to set takes the account out of management.
TEST_F(Managed, APersonsPasswordEndsTheManagement)
{
    ManagedAlready(registry, *api);
    api->accounts[L"kiosk"].password = L"Pa55 theirs";
    ASSERT_EQ(0, Set({ "/user:kiosk" }, "Pa55 theirs\n").exitCode);
    EXPECT_FALSE(registry.Get(SETTINGS_KEY, "ManagedAccount").exists);
    EXPECT_FALSE(registry.Get(SETTINGS_KEY, "PasswordLastSet").exists);
    CommandRun rotate = RunCommand([] { return RunRotate(0, NULL); });
    EXPECT_EQ(1, rotate.exitCode);
}

// Every call that set /managed and rotate make, failed in turn, and each
// time the command cut off right after it as if its process had ended: the
// account, the settings key and the secret are either in step, or the key
// holds the password before and the pending one; and the next apply or
// rotate brings them back in step.
TEST_F(Managed, EveryCallFailedOrCutOffLeavesTheMachineAbleToLogOnAndTheNextRunMendsIt)
{
    using Prepare = std::function<void(RegistrySandbox&, RegistryApiRecorder&)>;
    struct Scenario
    {
        const char* label;
        Prepare prepare;
        std::function<CommandRun()> command;
        std::function<CommandRun()> next;
    };
    auto setManaged = [] { return Set({ "/user:kiosk", "/managed" }); };
    auto rotate = [] { return RunCommand([] { return RunRotate(0, NULL); }); };
    const Scenario scenarios[] = {
        { "set /managed, a new account", [](RegistrySandbox&, RegistryApiRecorder&) {}, setManaged, Apply },
        { "set /managed, a person's account", PersonsAccount, setManaged, Apply },
        { "rotate", ManagedAlready, rotate, rotate },
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.label);
        // How many calls the command makes when nothing fails.
        Fresh();
        scenario.prepare(registry, *api);
        api->log.clear();
        ASSERT_EQ(0, scenario.command().exitCode);
        const std::vector<std::string> calls = api->log;
        ASSERT_GT(calls.size(), 10u);
        for (size_t n = 1; n <= calls.size(); n++) {
            for (bool bCutOff : { false, true }) {
                SCOPED_TRACE((bCutOff ? "cut off after call " : "failing call ") + std::to_string(n) + ", "
                             + calls[n - 1]);
                Fresh();
                scenario.prepare(registry, *api);
                const Stores before = Now();
                api->log.clear();
                (bCutOff ? api->stopAfter : api->failCall) = n;
                scenario.command();
                api->stopAfter = api->failCall = 0;

                const Stores after = Now();
                EXPECT_TRUE(after.Settleable()) << "before " << before << ", after " << after;
                if (!after.pending && !after.accountThere)
                    EXPECT_FALSE(before.accountThere) << "only an account that it made goes again";

                scenario.next();
                const Stores next = Now();
                EXPECT_TRUE(next.InStep()) << next;
            }
        }
    }
}

// kestrove.exe's run settles a change cut off before it applies anything, as
// apply does: the secret gets the password the account has; one that
// cannot be settled stops it with its box, nothing applied.
TEST_F(Managed, RunModeSettlesACutOffChangeBeforeItApplies)
{
    theApp.InitApplication("kestrove_tests.exe");
    for (bool bAccountHasIt : { true, false }) {
        SCOPED_TRACE(bAccountHasIt ? "the account has the pending password" : "it has neither");
        Fresh();
        ManagedAlready(registry, *api);
        const Stores before = Now();
        registry.SetBytes(SETTINGS_KEY, "PendingPassword", REG_BINARY, Protect("Pending-Pa55 #2"));
        api->accounts[L"kiosk"].password = bAccountHasIt ? L"Pending-Pa55 #2" : L"someone else's";
        registry.Delete(LOGON_KEY, "DefaultUserName");

        DialogScript script({});
        EXPECT_FALSE(RunApp(""));

        const Stores after = Now();
        if (bAccountHasIt) {
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts()[0];
            EXPECT_TRUE(after.InStep()) << after;
            EXPECT_EQ("Pending-Pa55 #2", after.stored);
            EXPECT_EQ("kiosk", registry.Get(LOGON_KEY, "DefaultUserName").Text());
        } else {
            EXPECT_EQ(std::vector<std::string>{ "Error setting registry values." }, boxes.Texts());
            EXPECT_EQ(before.secret, after.secret);
            EXPECT_TRUE(after.pending);
            EXPECT_FALSE(registry.Get(LOGON_KEY, "DefaultUserName").exists);
        }
    }
}
