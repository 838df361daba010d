// A change of a managed account's password is whole or nothing: set /managed
// and rotate, from every kind of machine they may meet, with every call they
// make failed in turn and cut off after each call as if the process had
// ended there. Afterwards the machine is exactly as it was, or as the change
// leaves it, or it holds the change pending; and the next apply, rotate or
// start-up run of kestrove.exe settles it into one of the two.

#include "ManagedSupport.h"

#include "../account/ManagedChange.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <random>
#include <string.h>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Everything a change may touch: both keys, the logon secret, the accounts.
struct Machine
{
    KeySnapshot settings;
    Values logon;
    bool secretHeld = false;
    std::wstring secret;
    std::map<std::wstring, FakeAccount> accounts;

    // A change under way, or a settings key that a change cut off at once
    // made and left empty: the next run settles either.
    bool Pending() const
    {
        return settings.values.count("PendingChange") || settings.values.count("PendingPassword")
            || (settings.exists && settings.values.empty() && settings.subkeys.empty());
    }
};

// What a value means: a protected one by what it protects (its bytes differ
// each time it is written), the time a password was set only as being there.
std::string Meaning(const std::string& name, const RegValue& value, bool bPasswords)
{
    if (name == "PasswordLastSet")
        return "a time";
    if (value.type == REG_BINARY && !value.data.empty())
        return bPasswords ? "protected " + Unprotect(value.data) : "protected";
    std::ostringstream os;
    os << value;
    return os.str();
}

std::string AccountText(const FakeAccount& account, bool bPasswords)
{
    std::string text = (bPasswords ? "password " + Narrow(account.password) : std::string("a password"))
        + ", flags " + std::to_string(account.flags) + ", comment \"" + Narrow(account.comment) + "\", groups";
    for (const auto& group : account.groups)
        text += " " + Narrow(group);
    return text;
}

// The machine as a reader compares it, one line a thing; without the
// passwords themselves when bPasswords is false (a rotation makes new
// ones), and without the logon key when bLogon is false.
std::string Describe(const Machine& m, bool bPasswords = true, bool bLogon = true)
{
    std::ostringstream os;
    os << "settings key " << (m.settings.exists ? "there" : "missing") << "\n";
    for (const auto& value : m.settings.values)
        os << "  " << value.first << " = " << Meaning(value.first, value.second, bPasswords) << "\n";
    if (bLogon) {
        for (const auto& value : m.logon)
            os << "logon " << value.first << " = " << value.second << "\n";
    }
    os << "secret " << (!m.secretHeld ? "not set" : bPasswords ? "\"" + Narrow(m.secret) + "\"" : "set") << "\n";
    for (const auto& account : m.accounts)
        os << "account " << Narrow(account.first) << ": " << AccountText(account.second, bPasswords) << "\n";
    return os.str();
}

// Byte for byte, protected values and all.
bool Same(const Machine& a, const Machine& b)
{
    return a.settings == b.settings && a.logon == b.logon && a.secretHeld == b.secretHeld && a.secret == b.secret
        && Describe(a) == Describe(b);
}

// Now, as PasswordLastSet keeps it.
ULONGLONG FileTimeNow()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// A change that is done leaves the account the settings name, the logon
// secret and the settings with one password, and the time of this change
// as the time it was set.
void ExpectInStep(const Machine& m, ULONGLONG nSince)
{
    ASSERT_TRUE(m.settings.values.count("DefaultUserName") && m.settings.values.count("DefaultPassword")
                && m.settings.values.count("PasswordLastSet"))
        << Describe(m);
    const std::string user = m.settings.values.at("DefaultUserName").Text();
    const std::string password = Unprotect(m.settings.values.at("DefaultPassword").data);
    const auto account = m.accounts.find(std::wstring(user.begin(), user.end()));
    ASSERT_NE(m.accounts.end(), account) << user;
    EXPECT_EQ(password, Narrow(account->second.password));
    EXPECT_TRUE(m.secretHeld);
    EXPECT_EQ(password, Narrow(m.secret));
    const std::string& when = m.settings.values.at("PasswordLastSet").data;
    ULONGLONG nSet = 0;
    ASSERT_EQ(sizeof(nSet), when.size());
    memcpy(&nSet, when.data(), sizeof(nSet));
    EXPECT_GE(nSet, nSince) << "the time of an earlier change";
}

class ManagedChange;
using Step = std::function<void(ManagedChange&)>;

struct ChangeCase
{
    const char* name;       // for the test's name
    Step state;
    Step command;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ManagedChange : public ManagedTest, public ::testing::WithParamInterface<ChangeCase>
{
public:
    using ManagedTest::Fresh;
    using ManagedTest::api;

    Machine Capture() const
    {
        Machine m;
        m.settings = registry.Snapshot(SETTINGS_KEY);
        m.logon = registry.Snapshot(LOGON_KEY).values;
        m.secretHeld = api->secretHeld;
        m.secret = api->heldSecret;
        m.accounts = api->accounts;
        return m;
    }

    // Puts the machine back as it was captured, byte for byte.
    void Restore(const Machine& m)
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, SETTINGS_KEY);
        if (m.settings.exists)
            registry.CreateKey(SETTINGS_KEY);
        for (const auto& value : m.settings.values)
            registry.SetBytes(SETTINGS_KEY, value.first.c_str(), value.second.type, value.second.data);
        for (const auto& value : registry.Snapshot(LOGON_KEY).values)
            registry.Delete(LOGON_KEY, value.first.c_str());
        for (const auto& value : m.logon)
            registry.SetBytes(LOGON_KEY, value.first.c_str(), value.second.type, value.second.data);
        api->secretHeld = m.secretHeld;
        api->heldSecret = m.secret;
        api->accounts = m.accounts;
    }

    std::vector<DWORD> EventIds() const
    {
        std::vector<DWORD> ids;
        for (const RecordedEvent& event : api->events)
            ids.push_back(event.id & 0xFFFF);
        return ids;
    }

};

// ---- the machines a change may meet ----

void Nothing(ManagedChange&) {}

void PersonsSettingsForAnother(ManagedChange& t)
{
    t.api->accounts[L"olduser"].password = L"Pa55-old 1";
    t.api->accounts[L"olduser"].groups = { L"Users" };
    ASSERT_EQ(0, Set({ "/user:olduser" }, "Pa55-old 1\n").exitCode);
    ASSERT_EQ(0, Apply().exitCode);
}

// ... and the account to be managed is a person's already: once reset, its
// password can only go forward.
void PersonsSettingsAndAPersonsAccount(ManagedChange& t)
{
    PersonsSettingsForAnother(t);
    t.api->accounts[L"kiosk"].password = L"Pa55-kiosk";
    t.api->accounts[L"kiosk"].groups = { L"Users" };
}

void ManagedForAnother(ManagedChange&)
{
    CommandRun run = Set({ "/user:lobby", "/managed" });
    ASSERT_EQ(0, run.exitCode) << run.err;
}

void SameManaged(ManagedChange&)
{
    CommandRun run = Set({ "/user:kiosk", "/managed" });
    ASSERT_EQ(0, run.exitCode) << run.err;
}

// A rotation of the managed kiosk cut off around the reset of the account:
// just before it (the account keeps the old password) or just after it.
Step RotationCutOff(int nAfterReset)
{
    return [nAfterReset](ManagedChange& t) {
        SameManaged(t);
        const Machine managed = t.Capture();
        t.api->log.clear();
        ASSERT_EQ(0, Rotate().exitCode);
        const auto reset = std::find(t.api->log.begin(), t.api->log.end(), "NetUserSetInfo");
        ASSERT_NE(t.api->log.end(), reset);
        // The calls up to the reset, and the reset itself when after it.
        const size_t nCalls = static_cast<size_t>(reset - t.api->log.begin()) + nAfterReset;
        t.Restore(managed);
        t.api->log.clear();
        t.api->stopAfter = nCalls;
        Rotate();
        t.api->stopAfter = 0;
        ASSERT_TRUE(t.Capture().Pending());
    };
}

void SetManaged(ManagedChange&)
{
    Set({ "/user:kiosk", "/managed" });
}

void RotateCommand(ManagedChange&)
{
    Rotate();
}

// The runs that come next, each of which settles what is pending first.
const struct
{
    const char* name;
    std::function<void(ManagedChange&)> run;
} NEXT_RUNS[] = {
    { "apply", [](ManagedChange&) { Apply(); } },
    { "rotate", [](ManagedChange&) { Rotate(); } },
    { "kestrove.exe", [](ManagedChange&) {
          DialogScript script({});
          RunApp("");
      } },
};

}  // namespace

TEST_P(ManagedChange, IsWholeOrNothingWhereverItStopsAndTheNextRunSettlesIt)
{
    const ChangeCase& c = GetParam();
    // The machine before, after the command when nothing fails, and after
    // each next run from either.
    Fresh();
    c.state(*this);
    const Machine before = Capture();
    api->log.clear();
    api->events.clear();
    const ULONGLONG nBefore = FileTimeNow();
    c.command(*this);
    const Machine after = Capture();
    const std::vector<std::string> calls = api->log;
    ASSERT_FALSE(after.Pending()) << Describe(after);
    ExpectInStep(after, nBefore);
    // A change cut off earlier is settled before this one begins.
    Restore(before);
    {
        WriterRead current;
        ASSERT_EQ(ERROR_SUCCESS, ReadUnderLock(current, 0, "test"));
        ChangeResult settled;
        SettleManagedChange(current, settled);
    }
    const std::string settledBefore = Describe(Capture());
    std::vector<std::string> nextFromBefore, nextFromAfter;
    for (const auto& next : NEXT_RUNS) {
        for (const Machine* pFrom : { &before, &after }) {
            Restore(*pFrom);
            next.run(*this);
            const Machine settled = Capture();
            ASSERT_FALSE(settled.Pending()) << next.name << "\n" << Describe(settled);
            // A rotation makes a password of its own.
            const bool bPasswords = std::string(next.name) != "rotate";
            (pFrom == &before ? nextFromBefore : nextFromAfter).push_back(Describe(settled, bPasswords));
        }
    }

    for (size_t n = 1; n <= calls.size(); n++) {
        for (bool bCutOff : { false, true }) {
            SCOPED_TRACE((bCutOff ? "cut off after call " : "failing call ") + std::to_string(n) + ", "
                         + calls[n - 1]);
            Fresh();
            c.state(*this);
            const Machine was = Capture();
            api->events.clear();
            (bCutOff ? api->stopAfter : api->failCall) = n;
            c.command(*this);
            api->stopAfter = api->failCall = 0;

            const Machine now = Capture();
            const bool asBefore = Same(now, was);
            // Once the change is done, the apply of set /managed may have
            // been cut off in the logon key: the next apply writes it.
            const bool asAfter = !now.Pending() && Describe(now, true, false) == Describe(after, true, false);
            const bool asSettled = was.Pending() && Describe(now) == settledBefore;
            EXPECT_TRUE(asBefore || asAfter || now.Pending() || asSettled)
                << "before:\n" << Describe(was) << "now:\n" << Describe(now) << "done:\n" << Describe(after);
            const std::vector<DWORD> ids = EventIds();
            if (!was.Pending())
                EXPECT_EQ(asAfter, std::count(ids.begin(), ids.end(), 1008u) > 0)
                    << "1008 only for a change that was done";

            for (size_t i = 0; i < ARRAYSIZE(NEXT_RUNS); i++) {
                SCOPED_TRACE(std::string("then ") + NEXT_RUNS[i].name);
                Restore(now);
                NEXT_RUNS[i].run(*this);
                const bool bPasswords = std::string(NEXT_RUNS[i].name) != "rotate";
                const std::string settled = Describe(Capture(), bPasswords);
                EXPECT_TRUE(settled == nextFromBefore[i] || settled == nextFromAfter[i])
                    << "now:\n" << settled << "from before:\n" << nextFromBefore[i] << "from done:\n"
                    << nextFromAfter[i];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SetManaged, ManagedChange,
    ::testing::Values(ChangeCase{ "FromNothing", Nothing, SetManaged },
                      ChangeCase{ "FromAPersonsSettingsForAnotherAccount", PersonsSettingsForAnother, SetManaged },
                      ChangeCase{ "FromAPersonsSettingsAndAPersonsAccount", PersonsSettingsAndAPersonsAccount,
                                  SetManaged },
                      ChangeCase{ "FromAnotherManagedAccount", ManagedForAnother, SetManaged },
                      ChangeCase{ "FromTheSameAccountManaged", SameManaged, SetManaged },
                      ChangeCase{ "FromARotationCutOffBeforeTheReset", RotationCutOff(0), SetManaged },
                      ChangeCase{ "FromARotationCutOffAfterTheReset", RotationCutOff(1), SetManaged }),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Rotate, ManagedChange,
    ::testing::Values(ChangeCase{ "OfAnotherManagedAccount", ManagedForAnother, RotateCommand },
                      ChangeCase{ "OfTheSameAccountManaged", SameManaged, RotateCommand },
                      ChangeCase{ "AfterARotationCutOffBeforeTheReset", RotationCutOff(0), RotateCommand },
                      ChangeCase{ "AfterARotationCutOffAfterTheReset", RotationCutOff(1), RotateCommand }),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });
