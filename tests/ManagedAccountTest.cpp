// A kiosk account whose password Kestrove makes itself: the password, the
// accounts it refuses, the account's three stores kept in step, rotation and
// removal, in this process on the seam's store of accounts (Wine keeps none).

#include "ManagedSupport.h"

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
    s.pending = pending.exists || registry.Get(SETTINGS_KEY, "PendingChange").exists;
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

// A rotation cut off after the change was noted and the secret took the new
// password, before the account did: the calls up to the reset, counted on a
// rotation that runs whole (they are the same each time).
void CutOffARotationBeforeTheReset(RegistryApiRecorder& api)
{
    api.log.clear();
    ASSERT_EQ(0, Rotate().exitCode);
    const auto reset = std::find(api.log.begin(), api.log.end(), "NetUserSetInfo");
    ASSERT_NE(api.log.end(), reset);
    const size_t nCalls = static_cast<size_t>(reset - api.log.begin());
    api.log.clear();
    api.stopAfter = nCalls;
    Rotate();
    api.stopAfter = 0;
}

// The name of the account that runs this process, as Windows gives it.
std::string RunningUserName()
{
    char szName[256];
    DWORD cch = sizeof(szName);
    return GetUserNameA(szName, &cch) ? szName : "";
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

class Managed : public ManagedTest
{
protected:
    void SetUp() override
    {
        ManagedTest::SetUp();
        Fresh();
    }

    Stores Now() { return Read(registry, *api); }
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
        { "a user principal name", { "/user:bob@corp.example", "/managed" }, none, 1,
          "kestrovecfg: /managed takes a local account only: /user: is a user principal name (name@domain), the name "
          "of an account of a domain, of Entra ID or of Microsoft, never of this computer\r\n" },
        { "with /nopassword", { "/user:kiosk", "/managed", "/nopassword" }, none, 1,
          "kestrovecfg: /managed makes the password itself: /nopassword, /noverify and /encoding do not go with it\r\n" },
        { "with /noverify", { "/user:kiosk", "/managed", "/noverify" }, none, 1,
          "kestrovecfg: /managed makes the password itself: /nopassword, /noverify and /encoding do not go with it\r\n" },
        { "with /encoding", { "/user:kiosk", "/managed", "/encoding:utf-8" }, none, 1,
          "kestrovecfg: /managed makes the password itself: /nopassword, /noverify and /encoding do not go with it\r\n" },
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
    for (const char* days : { "/olderthan:x", "/olderthan:-1", "/olderthan:" }) {
        CommandRun run = Rotate({ days });
        EXPECT_EQ(1, run.exitCode) << days;
        EXPECT_EQ("kestrovecfg: /olderthan takes a whole number of days, 0 or more (/olderthan:30)\r\n", run.err);
    }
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
    CommandRun set = Set({ "/user:kiosk" }, "Pa55 theirs\n");
    ASSERT_EQ(0, set.exitCode);
    EXPECT_EQ("Kestrove has been successfully setup.\r\nKestrove no longer manages the account kiosk: its password is "
              "the one given, a person's.\r\n",
              set.out);
    EXPECT_NE("", LineStarting(RunCommand(RunShow).out, "Settings.Password: protected"));
    EXPECT_FALSE(registry.Get(SETTINGS_KEY, "ManagedAccount").exists);
    EXPECT_FALSE(registry.Get(SETTINGS_KEY, "PasswordLastSet").exists);
    CommandRun rotate = RunCommand([] { return RunRotate(0, NULL); });
    EXPECT_EQ(1, rotate.exitCode);
}

// kestrove.exe's run settles a change cut off before it applies anything, as
// apply does: finished when the account has the new password, put back when
// Windows refuses that one as wrong; when it refuses the logon for another
// reason, nothing tells which, and the run stops with its box, nothing
// applied. An earlier version's PendingPassword is settled alike.
TEST_F(Managed, RunModeSettlesACutOffChangeBeforeItApplies)
{
    theApp.InitApplication("kestrove_tests.exe");
    const struct
    {
        const char* label;
        const wchar_t* account;     // the account's password after the cut
        DWORD flags;
        const char* applied;        // what the settings and the secret hold after: NULL when nothing is applied
    } cases[] = {
        { "the account has the new password", L"Pending-Pa55 #2", UF_SCRIPT, "Pending-Pa55 #2" },
        { "it refuses the new one as wrong", L"someone else's", UF_SCRIPT, "before" },
        { "it is disabled", L"Pending-Pa55 #2", UF_SCRIPT | UF_ACCOUNTDISABLE, NULL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        ManagedAlready(registry, *api);
        const Stores before = Now();
        registry.SetBytes(SETTINGS_KEY, "PendingPassword", REG_BINARY, Protect("Pending-Pa55 #2"));
        api->accounts[L"kiosk"].password = c.account;
        api->accounts[L"kiosk"].flags = c.flags;
        registry.Delete(LOGON_KEY, "DefaultUserName");

        DialogScript script({});
        EXPECT_FALSE(RunApp(""));

        const Stores after = Now();
        if (c.applied != NULL) {
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts()[0];
            EXPECT_FALSE(after.pending);
            const std::string expected = std::string(c.applied) == "before" ? before.stored : c.applied;
            EXPECT_EQ(expected, after.stored);
            EXPECT_EQ(expected, after.secret);
            EXPECT_EQ("kiosk", registry.Get(LOGON_KEY, "DefaultUserName").Text());
        } else {
            EXPECT_EQ(std::vector<std::string>{ "Error setting registry values." }, boxes.Texts());
            EXPECT_EQ(before.secret, after.secret);
            EXPECT_TRUE(after.pending);
            EXPECT_FALSE(registry.Get(LOGON_KEY, "DefaultUserName").exists);
        }
    }
}

// rotate, and the settle step of apply and run mode, look the account up
// again each time and refuse, before any write (no account call that
// writes, no secret stored), with the event that says why, one that
// Kestrove may not manage: whatever the settings now name (a person may
// have changed them by hand), whatever the account has become.
TEST_F(Managed, RotateAndTheSettleStepRefuseAnAccountKestroveMayNotManageBeforeAnyWrite)
{
    const std::string mine = CurrentUserSid();
    const std::string me = RunningUserName();
    ASSERT_FALSE(mine.empty());
    ASSERT_FALSE(me.empty());
    const struct
    {
        const char* label;
        std::function<void(RegistrySandbox&, RegistryApiRecorder&)> change;
        int exitCode;
        std::string err;
    } cases[] = {
        { "now a member of Administrators",
          [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"kiosk"].groups.push_back(L"Administrators"); }, 1,
          "kestrovecfg: kiosk is a member of Administrators: Kestrove manages only a least-privileged kiosk account, so "
          "nothing was changed\r\n" },
        { "the built-in Administrator", [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"kiosk"].rid = 500; },
          1, "kestrovecfg: kiosk is this computer's built-in Administrator or Guest, which Kestrove never manages, so "
             "nothing was changed\r\n" },
        { "the built-in Guest", [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"kiosk"].rid = 501; }, 1,
          "kestrovecfg: kiosk is this computer's built-in Administrator or Guest, which Kestrove never manages, so "
          "nothing was changed\r\n" },
        { "the account that runs the command, by its SID",
          [&](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts[L"kiosk"].sid = std::wstring(mine.begin(), mine.end()); },
          1, "kestrovecfg: kiosk is the account that runs this command, which Kestrove never manages, so nothing was "
             "changed\r\n" },
        { "the settings changed by hand to the account running the command",
          [&](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(SETTINGS_KEY, "DefaultUserName", me); }, 1,
          "kestrovecfg: " + me + " is the account that runs this command, which Kestrove never manages, so nothing was "
          "changed\r\n" },
        { "the settings changed by hand to a domain account",
          [](RegistrySandbox& r, RegistryApiRecorder&) { r.SetString(SETTINGS_KEY, "DefaultDomain", "CORP"); }, 1,
          "kestrovecfg: kiosk is not an account of this computer: Kestrove manages only a local account, so nothing was "
          "changed\r\n" },
        { "an account that is gone", [](RegistrySandbox&, RegistryApiRecorder& a) { a.accounts.erase(L"kiosk"); }, 4,
          "kestrovecfg: cannot look up the account kiosk: " + SystemText(NERR_UserNotFound) + "\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (bool bPending : { false, true }) {
            SCOPED_TRACE(bPending ? "apply, with a rotation cut off before the account took it" : "rotate");
            // The settle step asks about the account the change names, not
            // what the settings were changed to; and a change whose account
            // is gone is put back, with nothing to refuse.
            if (bPending && (Contains(c.label, "by hand") || c.exitCode == 4))
                continue;
            Fresh();
            ManagedAlready(registry, *api);
            if (bPending) {
                CutOffARotationBeforeTheReset(*api);
                ASSERT_TRUE(Now().pending);
            }
            c.change(registry, *api);
            const KeySnapshot before = registry.Snapshot("");
            const Stores stores = Now();
            api->events.clear();
            api->secrets.clear();
            api->log.clear();

            CommandRun run = bPending ? Apply() : Rotate({ "/olderthan:0" });

            EXPECT_EQ(c.exitCode, run.exitCode);
            EXPECT_EQ(c.err, run.err);
            EXPECT_EQ("", run.out);
            EXPECT_TRUE(before == registry.Snapshot("")) << "nothing written";
            EXPECT_TRUE(api->secrets.empty());
            if (api->Account(L"kiosk") != NULL)
                EXPECT_EQ(stores.account, Narrow(api->Account(L"kiosk")->password));
            for (const std::string& call : api->log) {
                for (const char* write : { "NetUserAdd", "NetUserSetInfo", "NetUserDel", "NetLocalGroupAddMembers" })
                    EXPECT_NE(0u, call.find(write)) << call;
            }
            EXPECT_EQ(c.exitCode == 1 ? std::vector<DWORD>{ 1011 } : std::vector<DWORD>{}, EventIds(*api));
            // The refusal's event: the account asked about, and why, in kestrovecfg's words.
            if (c.exitCode == 1 && api->events.size() == 1) {
                const RecordedEvent& event = api->events[0];
                const std::string named = registry.Get(SETTINGS_KEY, "DefaultUserName").Text();
                const std::string domain = registry.Get(SETTINGS_KEY, "DefaultDomain").Text();
                EXPECT_EQ(EVENTLOG_ERROR_TYPE, event.type);
                EXPECT_EQ(0xC00003F3u, event.id);
                ASSERT_EQ(2u, event.strings.size());
                EXPECT_EQ((domain.empty() ? "" : domain + "\\") + named, Narrow(event.strings[0]));
                EXPECT_EQ("kestrovecfg: " + Narrow(event.strings[1]) + "\r\n", c.err);
            }
        }
    }
}

// A managed account deleted by someone else: remove /deleteaccount says it
// is gone and takes automatic logon away all the same.
TEST_F(Managed, RemoveDeleteAccountOfAnAccountAlreadyGoneTakesAutomaticLogonAway)
{
    ManagedAlready(registry, *api);
    api->accounts.erase(L"kiosk");
    CommandRun run = RunCommand([] {
        char arg[] = "/deleteaccount";
        char* argv[] = { arg };
        return RunRemove(1, argv);
    });
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("Automatic logon removed.\r\nThe account kiosk, which Kestrove managed, was already gone.\r\n", run.out);
    EXPECT_FALSE(registry.KeyExists(SETTINGS_KEY));
    EXPECT_FALSE(registry.Get(LOGON_KEY, "AutoAdminLogon").exists);
}

// The password is as long as this computer's policy asks, and never shorter
// than 24 characters; one the policy refuses, or an account Windows LAPS
// controls, is said in plain words, and nothing changes.
TEST_F(Managed, ThePasswordFollowsThePolicyAndARefusalOfItIsSaidPlainly)
{
    for (DWORD minimum : { 0u, 14u, 30u, 127u }) {
        SCOPED_TRACE(minimum);
        Fresh();
        api->minPasswordLength = minimum;
        ManagedAlready(registry, *api);
        const size_t expected = minimum > 24 ? minimum : 24;
        EXPECT_EQ(expected, Now().account.size());
        ASSERT_EQ(0, Rotate().exitCode);
        EXPECT_EQ(expected, Now().account.size());
        EXPECT_TRUE(Now().InStep());
    }
    const struct
    {
        LONG error;
        const char* words;
    } refusals[] = {
        { NERR_PasswordTooShort, "this computer's password policy refuses the new password (its length, complexity or "
                                 "history)" },
        { NERR_PasswordHistConflict, "this computer's password policy refuses a password the account had before" },
        { 8654, "Windows LAPS controls this account's password, and Kestrove does not take it from LAPS: take the "
                "account out of the LAPS policy, or let Kestrove manage another account" },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.error);
        Fresh();
        ManagedAlready(registry, *api);
        const Stores before = Now();
        api->faults.push_back({ "NetUserSetInfo", "", refusal.error });
        CommandRun run = Rotate();
        EXPECT_EQ(4, run.exitCode);
        EXPECT_EQ("kestrovecfg: cannot set the password of the account kiosk: " + std::string(refusal.words)
                      + "\r\nkestrovecfg: Nothing was changed: the account, the settings and the logon secret keep the "
                        "password they had.\r\n",
                  run.err);
        EXPECT_EQ(before.account, Now().account);
        EXPECT_TRUE(Now().InStep());
    }
}

// Only a password that Windows refuses as wrong is one someone changed by
// hand: check says so of no other refusal, and a young password of a
// disabled, locked-out or expired account is not changed every night.
TEST_F(Managed, OnlyAWrongPasswordCountsAsChangedByHand)
{
    ManagedAlready(registry, *api);
    const std::string young = Now().account;
    api->accounts[L"kiosk"].flags |= UF_ACCOUNTDISABLE;
    CommandRun check = Check();
    EXPECT_EQ("", LineStarting(check.out, "fail managed:")) << check.out;
    EXPECT_NE("", LineStarting(check.out, "fail account: kiosk is disabled")) << check.out;
    CommandRun rotate = Rotate({ "/olderthan:30" });
    EXPECT_EQ(0, rotate.exitCode);
    EXPECT_EQ("The password is 0 days old, less than 30: not changed.\r\n", rotate.out);
    EXPECT_EQ(young, Now().account);

    api->accounts[L"kiosk"].flags &= ~UF_ACCOUNTDISABLE;
    api->accounts[L"kiosk"].password = L"changed by hand";
    EXPECT_NE("", LineStarting(Check().out, "fail managed: the account refuses the stored password"));
    ASSERT_EQ(0, Rotate({ "/olderthan:30" }).exitCode);
    EXPECT_TRUE(Now().InStep());
    EXPECT_NE("changed by hand", Now().account);
}

// A night caught up right after the machine was switched on waits until
// Windows has run for 10 minutes, so that no change meets its automatic
// logon; it waits before it reads anything, whether it then changes the
// password or not.
TEST_F(Managed, ARotationRightAfterTheStartWaitsUntilTenMinutesHavePassed)
{
    const DWORD MINUTE = 60 * 1000;
    const std::string WAITING = "Windows started less than 10 minutes ago: waiting until they are over, when its "
                                "automatic logon is surely done, before anything is read or changed.\r\n";
    ManagedAlready(registry, *api);
    api->uptime = 3 * MINUTE;
    CommandRun young = Rotate({ "/olderthan:30" });
    EXPECT_EQ(0, young.exitCode);
    EXPECT_EQ(std::vector<DWORD>{ 7 * MINUTE }, api->sleeps);
    EXPECT_EQ(WAITING + "The password is 0 days old, less than 30: not changed.\r\n", young.out);

    api->sleeps.clear();
    api->uptime = 3 * MINUTE;
    const std::string before = Now().account;
    CommandRun run = Rotate();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(std::vector<DWORD>{ 7 * MINUTE }, api->sleeps);
    EXPECT_EQ(WAITING + "The password was changed: the account, the settings and the logon secret hold the new "
                        "one.\r\n",
              run.out);
    EXPECT_NE(before, Now().account);

    api->sleeps.clear();
    api->uptime = 10 * MINUTE;
    ASSERT_EQ(0, Rotate().exitCode);
    EXPECT_TRUE(api->sleeps.empty());
}

// The events tell a change that was done (1008) from one that failed and
// was put back, or left half done (1009, saying which), and a change cut
// off that the next run finished (1008) or put back (1010).
TEST_F(Managed, EventsTellADoneChangeFromOnePutBackOrLeftHalfDone)
{
    auto lastText = [this] {
        return api->events.empty() || api->events.back().strings.size() < 4 ? std::string()
                                                                             : Narrow(api->events.back().strings[3]);
    };
    ManagedAlready(registry, *api);
    api->events.clear();
    ASSERT_EQ(0, Rotate().exitCode);
    EXPECT_EQ(std::vector<DWORD>{ 1008 }, EventIds(*api));

    api->events.clear();
    api->faults = { { "NetUserSetInfo", "", ERROR_ACCESS_DENIED } };
    EXPECT_EQ(3, Rotate().exitCode);
    EXPECT_EQ(std::vector<DWORD>{ 1009 }, EventIds(*api));
    EXPECT_EQ("Nothing was changed: the account, the settings and the logon secret keep the password they had.",
              lastText());
    EXPECT_TRUE(Now().InStep());

    // The account took it, the settings key did not: only forward from there.
    api->events.clear();
    api->faults = { { "RegSetValueExA", "DefaultUserName", ERROR_ACCESS_DENIED } };
    CommandRun half = Rotate();
    EXPECT_EQ(3, half.exitCode);
    EXPECT_EQ(std::vector<DWORD>{ 1009 }, EventIds(*api));
    EXPECT_EQ("The change is left half done: the next \"kestrovecfg apply\", \"kestrovecfg rotate\" or start-up run "
              "finishes it or puts it back.",
              lastText());
    EXPECT_TRUE(Now().pending);
    api->faults.clear();
    api->events.clear();
    CommandRun finished = Apply();
    EXPECT_EQ(0, finished.exitCode) << finished.err;
    EXPECT_EQ("A change of the password of kiosk that was cut off is finished: the account, the settings and the logon "
              "secret hold the new one.\r\nKestrove finished updating registry.\r\n",
              finished.out);
    EXPECT_EQ((std::vector<DWORD>{ 1008, 1000 }), EventIds(*api));
    EXPECT_TRUE(Now().InStep());

    // Cut off before the account took it: put back, and the old one stays.
    CutOffARotationBeforeTheReset(*api);
    ASSERT_TRUE(Now().pending);
    const std::string old = Now().account;
    api->events.clear();
    CommandRun putBack = Apply();
    EXPECT_EQ(0, putBack.exitCode) << putBack.err;
    EXPECT_EQ("A change of the password of kiosk that was cut off was put back: the account, the settings and the "
              "logon secret keep the password they had.\r\nKestrove finished updating registry.\r\n",
              putBack.out);
    EXPECT_EQ((std::vector<DWORD>{ 1010, 1000 }), EventIds(*api));
    EXPECT_TRUE(Now().InStep());
    EXPECT_EQ(old, Now().account);
}

// check reads the nightly task: whether it is there and enabled, whether it
// runs kestrovecfg rotate, how old a password it waits for, and from that
// whether the rotation is overdue (a day's grace after that age); where it
// cannot read, it says so.
TEST_F(Managed, CheckSaysWhetherTheNightlyTaskChangesThePasswordInTime)
{
    const ULONGLONG DAY = 24ULL * 60 * 60 * 10000000;
    const wchar_t* const KESTROVECFG = L"C:\\Program Files\\Kestrove\\kestrovecfg.exe";
    auto program = [](LONG result, BOOL enabled, const wchar_t* path, const wchar_t* arguments) {
        ScheduledTask t = { result, enabled, arguments != NULL, L"", L"" };
        if (arguments != NULL) {
            lstrcpynW(t.wszArguments, arguments, ARRAYSIZE(t.wszArguments));
            lstrcpynW(t.wszPath, path, ARRAYSIZE(t.wszPath));
        }
        return t;
    };
    auto task = [&](LONG result, BOOL enabled, const wchar_t* arguments) {
        return program(result, enabled, KESTROVECFG, arguments);
    };
    const std::string OTHER = "\", not \"kestrovecfg rotate\", so nothing gives the managed account a new password: make "
                              "it run \"kestrovecfg rotate /olderthan:DAYS\" (see the README).";
    auto day = [](ULONGLONG when) {
        FILETIME ft = { static_cast<DWORD>(when), static_cast<DWORD>(when >> 32) }, local;
        SYSTEMTIME st;
        FileTimeToLocalFileTime(&ft, &local);
        FileTimeToSystemTime(&local, &st);
        char sz[16];
        wsprintfA(sz, "%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
        return std::string(sz);
    };
    FILETIME ftNow;
    GetSystemTimeAsFileTime(&ftNow);
    const ULONGLONG now = (static_cast<ULONGLONG>(ftNow.dwHighDateTime) << 32) | ftNow.dwLowDateTime;
    const struct
    {
        const char* label;
        ScheduledTask task;
        ULONGLONG age;
        std::string managed;    // the managed line's start
        std::string rotation;   // the task's line
    } cases[] = {
        { "a task that rotates after 30 days, a young password", task(0, TRUE, L"rotate /olderthan:30"), 3 * DAY,
          "ok managed: managed by Kestrove, its password set on " + day(now - 3 * DAY),
          "ok Kestrove rotate: is there and enabled: each night it gives the account a new password once the one it has "
          "is 30 days old, or as soon as the machine is on after a night it was off." },
        { "the same, a password of 31 days: within the grace", task(0, TRUE, L"rotate /olderthan:30"), 31 * DAY - DAY / 2,
          "ok managed:", "ok Kestrove rotate:" },
        { "the same, a password of 32 days: overdue", task(0, TRUE, L"rotate /OLDERTHAN:30"), 32 * DAY,
          "warn managed: managed by Kestrove, but rotation overdue since " + day(now - DAY) + ": the task \"Kestrove "
          "rotate\" has not given the account a new password: run \"kestrovecfg rotate\", and see why the task did not.",
          "ok Kestrove rotate:" },
        { "a task that rotates every night, a password of 3 days", task(0, TRUE, L"rotate"), 3 * DAY,
          "warn managed: managed by Kestrove, but rotation overdue since " + day(now - 2 * DAY),
          "ok Kestrove rotate: is there and enabled: it gives the account a new password every night, or as soon as the "
          "machine is on after a night it was off." },
        { "the task quoted, in capitals", program(0, TRUE, L"\"C:\\KESTROVE\\KestroveCfg.EXE\"", L" ROTATE /olderthan:30"),
          3 * DAY, "ok managed:", "ok Kestrove rotate: is there and enabled: each night" },
        { "a task that applies", task(0, TRUE, L"apply"), 3 * DAY, "ok managed:",
          "warn Kestrove rotate: is there and enabled, but runs \"C:\\Program Files\\Kestrove\\kestrovecfg.exe apply"
              + OTHER },
        { "a task that shows", task(0, TRUE, L"show /olderthan:30"), 3 * DAY, "ok managed:",
          "warn Kestrove rotate: is there and enabled, but runs \"C:\\Program Files\\Kestrove\\kestrovecfg.exe show "
          "/olderthan:30" + OTHER },
        { "a task with no arguments", task(0, TRUE, L""), 3 * DAY, "ok managed:",
          "warn Kestrove rotate: is there and enabled, but runs \"C:\\Program Files\\Kestrove\\kestrovecfg.exe" + OTHER },
        { "another program's rotate", program(0, TRUE, L"C:\\Tools\\rotator.exe", L"rotate"), 3 * DAY, "ok managed:",
          "warn Kestrove rotate: is there and enabled, but runs \"C:\\Tools\\rotator.exe rotate" + OTHER },
        { "a task whose command cannot be read", task(0, TRUE, NULL), 300 * DAY, "ok managed:",
          "warn Kestrove rotate: is there and enabled, but its command cannot be read here, so whether the rotation is "
          "overdue is not known." },
        { "no task", task(ERROR_FILE_NOT_FOUND, FALSE, NULL), 300 * DAY, "ok managed:",
          "warn Kestrove rotate: is missing, so nothing gives the managed account a new password: make the nightly task "
          "(see the README)." },
        { "a disabled task", task(0, FALSE, L"rotate /olderthan:30"), 300 * DAY, "ok managed:",
          "warn Kestrove rotate: is disabled, so nothing gives the managed account a new password: enable it." },
        { "tasks that cannot be read", task(ERROR_ACCESS_DENIED, FALSE, NULL), 300 * DAY, "ok managed:",
          "warn Kestrove rotate: cannot be read here, so whether anything gives the managed account a new password is "
          "not known: run check elevated or as SYSTEM: " + SystemText(ERROR_ACCESS_DENIED) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        ManagedAlready(registry, *api);
        api->scheduledTask = c.task;
        const ULONGLONG when = now - c.age;
        registry.SetBytes(SETTINGS_KEY, "PasswordLastSet", REG_QWORD, std::string(reinterpret_cast<const char*>(&when), 8));
        CommandRun check = Check();
        EXPECT_EQ(0, check.exitCode) << check.out;
        EXPECT_NE("", LineStarting(check.out, c.managed)) << check.out;
        EXPECT_NE("", LineStarting(check.out, c.rotation)) << check.out;
        CommandRun json = CheckJson();
        EXPECT_TRUE(Contains(json.out, "\"id\":\"rotation-task\"")) << json.out;
    }
}
