// Random settings-key contents against a small statement of the reading
// rules written here, apart from the program's reading code: run mode, its
// run window's own start (the application object itself for the first
// ones), must read, refuse and apply each one by them, and the setup window
// show it. The seed is printed; --gtest_random_seed=N replays a run.

#include "TestSupport.h"

#include "../app/KestroveDlg.h"
#include "../setup/SetupDlg.h"

#include <memory>
#include <random>
#include <sstream>

namespace {

// Faults put in on purpose were found within the first 61 to 457 states; a
// thousand keep that power at twice the worst. Each run takes a new seed, so
// runs together cover many more.
const int STATES = 1000;
const size_t BUFFER = 500;      // the readers' buffer

const char* const NAMES[] = {
    "DefaultUserName", "DefaultPassword", "DefaultDomain", "AutoAdminLogon", "ForceKestrove", "DialogDelay",
};
enum { V_USER, V_PASSWORD, V_DOMAIN, V_AUTO_LOGON, V_FORCE, V_DELAY, V_COUNT };

using State = std::vector<RegValue>;      // by V_ above; a value not stored is missing

// ---- making states ----

class StateMaker
{
public:
    explicit StateMaker(unsigned seed) : m_random(seed)
    {
        for (int i = 0; i < 24; i++)
            m_passwords.push_back(Text(Length()));
        for (const auto& password : m_passwords)
            m_blobs.push_back(Protect(password));
    }

    State Make()
    {
        State state(V_COUNT);
        for (int i = 0; i < V_COUNT; i++) {
            RegValue& value = state[i];
            if (Chance(12))
                continue;
            value.exists = true;
            value.type = Type();
            value.data = Bytes(value.type);
            // Most user names read, so that most states get as far as applying.
            if (i == V_USER && Chance(70)) {
                value.type = REG_SZ;
                value.data = Text(Below(BUFFER)) + '\0';
            }
            if (i == V_PASSWORD && Chance(40))
                Protected(value);
            if (i == V_DELAY && Chance(40)) {
                value.type = REG_DWORD;
                value.data = Bytes(REG_DWORD).substr(0, Chance(80) ? 4 : Below(9));
            }
        }
        return state;
    }

    // The password whole protected data holds, or NULL: data that is not
    // one of the protected passwords as made.
    const std::string* PasswordOf(const std::string& data) const
    {
        for (size_t i = 0; i < m_blobs.size(); i++) {
            if (m_blobs[i] == data)
                return &m_passwords[i];
        }
        return NULL;
    }

private:
    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_random); }
    bool Chance(unsigned percent) { return Below(100) < percent; }

    DWORD Type()
    {
        // Every defined type, text types most often, and some undefined numbers.
        static const DWORD types[] = {
            REG_SZ, REG_SZ, REG_SZ, REG_SZ, REG_SZ, REG_SZ, REG_EXPAND_SZ, REG_NONE, REG_BINARY, REG_BINARY,
            REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_LINK, REG_MULTI_SZ, REG_RESOURCE_LIST,
            REG_FULL_RESOURCE_DESCRIPTOR, REG_RESOURCE_REQUIREMENTS_LIST, REG_QWORD, 12, 0x1234, 0x7FFFFFFF,
            0xFFFFFFFF,
        };
        return types[Below(ARRAYSIZE(types))];
    }

    size_t Length()
    {
        switch (Below(6)) {
        case 0: return Below(9);
        case 1: return Below(64);
        case 2: return 495 + Below(11);     // around what fits in the readers' buffer
        case 3: return 998 + Below(5);
        case 4: return Below(3000);
        default: return Below(20);
        }
    }

    // Printable text, now and then with high-bit bytes, control bytes or zeros inside.
    std::string Text(size_t length)
    {
        const unsigned highBits = Chance(30) ? 20 : 0;
        const unsigned zeros = Chance(20) ? 5 : 0;
        const unsigned controls = Chance(10) ? 5 : 0;
        std::string text;
        for (size_t i = 0; i < length; i++) {
            unsigned roll = Below(100);
            if (roll < zeros)
                text += '\0';
            else if (roll < zeros + controls)
                text += static_cast<char>(1 + Below(31));
            else if (roll < zeros + controls + highBits)
                text += static_cast<char>(0x80 + Below(128));
            else
                text += static_cast<char>(' ' + Below(95));
        }
        return text;
    }

    std::string Bytes(DWORD type)
    {
        std::string data = Text(Length());
        if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || Chance(20)) {
            if (Chance(75))
                data += '\0';
        }
        return data;
    }

    void Protected(RegValue& value)
    {
        value.type = REG_BINARY;
        std::string blob = m_blobs[Below(static_cast<unsigned>(m_blobs.size()))];
        switch (Below(5)) {
        case 0: blob = blob.substr(0, Below(static_cast<unsigned>(blob.size())));                  break;  // cut short
        case 1: blob[Below(static_cast<unsigned>(blob.size()))] ^= static_cast<char>(1 + Below(255)); break;  // corrupted
        case 2: blob.clear();                                                                      break;  // empty password
        default:                                                                                   break;  // whole
        }
        value.data = blob;
    }

    std::mt19937 m_random;
    std::vector<std::string> m_passwords;
    std::vector<std::string> m_blobs;
};

std::string Describe(const State& state)
{
    std::ostringstream os;
    for (int i = 0; i < V_COUNT; i++) {
        os << "\n  " << NAMES[i] << ": ";
        if (!state[i].exists) {
            os << "missing";
            continue;
        }
        os << "type " << state[i].type << ", " << state[i].data.size() << " bytes";
        for (size_t j = 0; j < state[i].data.size() && j < 16; j++)
            os << ' ' << std::hex << static_cast<int>(static_cast<unsigned char>(state[i].data[j])) << std::dec;
    }
    return os.str();
}

// ---- the rules ----

// What the registry gives for a value read into a zeroed buffer of the readers' size.
struct Query
{
    LONG result;
    DWORD type = REG_NONE;
    DWORD cb = BUFFER;
    std::string buffer = std::string(BUFFER, '\0');
};

Query QueryValue(HKEY hKey, const char* name)
{
    Query q;
    q.result = RegQueryValueExA(hKey, name, NULL, &q.type, reinterpret_cast<BYTE*>(&q.buffer[0]), &q.cb);
    return q;
}

std::string UpToZero(const std::string& bytes, size_t most)
{
    return std::string(bytes.c_str(), std::min(strlen(bytes.c_str()), most));
}

// The string read: the buffer's text (at most 499 characters) whatever
// happened, and a result that is 0 only for a terminated string type.
struct Read
{
    LONG result;
    std::string text;
};

Read ReadText(HKEY hKey, const char* name)
{
    Query q = QueryValue(hKey, name);
    std::string text = UpToZero(q.buffer, BUFFER - 1);
    if (q.result != ERROR_SUCCESS)
        return { q.result, text };
    if (q.type != REG_SZ && q.type != REG_EXPAND_SZ)
        return { ERROR_INVALID_DATA, text };
    if (q.cb != 0 && q.buffer[q.cb - 1] != '\0')
        return { ERROR_INVALID_DATA, text };
    return { ERROR_SUCCESS, text };
}

// The password, or that it cannot be read: missing, or binary data of no
// bytes, is the empty one; protected binary data unprotects to the one
// protected, when it is whole (what damaged data gives only data protection
// can tell: a byte changed in its header may not matter), up to its first
// zero; plain text is read as every text is, and only whole. Data that does
// not unprotect, plain text that does not read whole, and every other type
// cannot be read.
Read ReadPasswordText(HKEY hKey, const StateMaker& maker)
{
    DWORD type = REG_NONE, cb = 0;
    if (RegQueryValueExA(hKey, "DefaultPassword", NULL, &type, NULL, &cb) != ERROR_SUCCESS)
        return { ERROR_SUCCESS, "" };
    if (type == REG_SZ) {
        Read read = ReadText(hKey, "DefaultPassword");
        return read.result == ERROR_SUCCESS ? read : Read{ read.result, "" };
    }
    if (type != REG_BINARY)
        return { ERROR_INVALID_DATA, "" };
    if (cb == 0)
        return { ERROR_SUCCESS, "" };
    std::string data(cb, '\0');
    RegQueryValueExA(hKey, "DefaultPassword", NULL, &type, reinterpret_cast<BYTE*>(&data[0]), &cb);
    if (const std::string* pPassword = maker.PasswordOf(data))
        return { ERROR_SUCCESS, UpToZero(*pPassword, pPassword->size()) };
    std::string password = Unprotect(data);
    if (password == "(cannot unprotect)")
        return { ERROR_INVALID_DATA, "" };
    return { ERROR_SUCCESS, UpToZero(password, password.size()) };
}

// DialogDelay counts only as a REG_DWORD of at most 4 bytes (the number
// they make, low byte first), else 0.
DWORD DelayStored(const RegValue& value)
{
    if (!value.exists || value.type != REG_DWORD || value.data.size() > 4)
        return 0;
    return value.Dword();
}

struct Expected
{
    LONG userResult;
    LONG passwordResult;
    std::string texts[V_COUNT];     // V_DELAY unused; an unreadable password as ""
    DWORD delay;
    bool keyEmpty;                  // no value at all: what a change cut off after making the key leaves
};

Expected ByTheRules(const State& state, const StateMaker& maker)
{
    Expected e;
    HKEY hKey = NULL;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, KEY_READ, &hKey));
    Read user = ReadText(hKey, "DefaultUserName");
    e.userResult = user.result;
    e.texts[V_USER] = user.text;
    Read password = ReadPasswordText(hKey, maker);
    e.passwordResult = password.result;
    e.texts[V_PASSWORD] = password.text;
    e.texts[V_DOMAIN] = ReadText(hKey, "DefaultDomain").text;
    e.texts[V_AUTO_LOGON] = ReadText(hKey, "AutoAdminLogon").text;
    e.texts[V_FORCE] = ReadText(hKey, "ForceKestrove").text;
    e.delay = DelayStored(state[V_DELAY]);
    e.keyEmpty = true;
    for (int i = 0; i < V_COUNT; i++)
        e.keyEmpty = e.keyEmpty && !state[i].exists;
    RegCloseKey(hKey);
    return e;
}

// What an edit box like one of the setup window's shows for a text.
class EditLike
{
public:
    explicit EditLike(HWND hEdit)
        : m_hWnd(CreateWindowExA(0, "Edit", "", GetWindowLongA(hEdit, GWL_STYLE) & ~WS_VISIBLE, 0, 0, 10, 10,
                                 GetParent(hEdit), NULL, NULL, NULL)) {}
    ~EditLike() { DestroyWindow(m_hWnd); }
    // Most texts show as they are; only the others need the box's word.
    void ExpectShows(const std::string& text, const std::string& shown)
    {
        if (shown == text)
            return;
        SetWindowTextA(m_hWnd, text.c_str());
        EXPECT_EQ(WindowText(m_hWnd), shown);
    }

private:
    HWND m_hWnd;
};

// The password as the logon secret holds it: decoded by the table of code
// page 1252, Wine's ANSI code page here, apart from the program's
// conversion. Every byte has a character: the five the code page leaves out
// stand for the control characters of the same number, as Wine has them.
std::wstring FromCodePage1252(const std::string& text)
{
    static const wchar_t from80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::wstring wide;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        wide += byte >= 0x80 && byte < 0xA0 ? from80[byte - 0x80] : static_cast<wchar_t>(byte);
    }
    return wide;
}

// ---- one state ----

void Store(RegistrySandbox& reg, const State& state)
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Halvenmark");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, LOGON_KEY);
    reg.SetString(LOGON_KEY, "Shell", "explorer.exe");
    reg.CreateKey(SETTINGS_KEY);
    for (int i = 0; i < V_COUNT; i++) {
        if (state[i].exists)
            reg.SetBytes(SETTINGS_KEY, NAMES[i], state[i].type, state[i].data);
    }
}

// A message box costs some 30 ms under Wine, and most random states make run
// mode show one. The first states show theirs for real, to the recorder;
// after them, each box is refused as it is made (MessageBox then returns at
// once) and counted, and the event that run mode reports with it names the
// value.
const int STATES_WITH_REAL_BOXES = 50;

class BoxRefuser
{
public:
    BoxRefuser() : m_hHook(SetWindowsHookExA(WH_CBT, CbtProc, NULL, GetCurrentThreadId())) { s_pRefuser = this; }
    ~BoxRefuser()
    {
        UnhookWindowsHookEx(m_hHook);
        s_pRefuser = NULL;
    }
    int refused = 0;

private:
    // A dialog window with an owner: the run window has none, its boxes have it.
    static LRESULT CALLBACK CbtProc(int nCode, WPARAM wParam, LPARAM lParam)
    {
        if (nCode == HCBT_CREATEWND && s_pRefuser != NULL) {
            const CREATESTRUCTA* pcs = reinterpret_cast<const CBT_CREATEWNDA*>(lParam)->lpcs;
            const bool dialog = IS_INTRESOURCE(pcs->lpszClass) ? LOWORD(pcs->lpszClass) == 32770
                                                               : lstrcmpA(pcs->lpszClass, "#32770") == 0;
            if (dialog && pcs->hwndParent != NULL && (pcs->style & WS_CHILD) == 0) {
                s_pRefuser->refused++;
                return 1;
            }
        }
        return CallNextHookEx(NULL, nCode, wParam, lParam);
    }
    HHOOK m_hHook;
    static BoxRefuser* s_pRefuser;
};
BoxRefuser* BoxRefuser::s_pRefuser = NULL;

// Run mode, started by RUN, which gives the code of the quit its last step
// posted (-1 for none): a settings key that it cannot use stops it with its
// box, its event and nothing written; any other is written into the logon
// key and the secret, one stored delay a step. The system gives the run
// window no timer, so that each step runs at once.
void CheckRunMode(RegistrySandbox& reg, RegistryApiRecorder& api, MessageBoxRecorder& boxes, const Expected& e,
                  bool realBoxes, const std::function<int()>& run)
{
    api.secrets.clear();
    api.events.clear();
    boxes.boxes.clear();
    const KeySnapshot logonBefore = reg.Snapshot(LOGON_KEY);
    TimerRecorder timers;
    timers.refuse = { IDT_APPLY, IDT_DONE, IDT_QUIT };
    std::unique_ptr<BoxRefuser> refuser(realBoxes ? NULL : new BoxRefuser);
    const bool readable = e.userResult == ERROR_SUCCESS && e.passwordResult == ERROR_SUCCESS;
    EXPECT_EQ(readable && e.delay != 0 ? 0 : -1, run());
    const int shown = refuser ? refuser->refused : static_cast<int>(boxes.boxes.size());
    if (!readable) {
        // An empty key is settled away first, as a change cut off after
        // making it: then there is no key to read.
        const std::string value = e.keyEmpty ? "" : e.userResult != ERROR_SUCCESS ? "DefaultUserName" : "DefaultPassword";
        const std::string box = e.keyEmpty ? "Error opening registry to read values, run setup."
                                           : "Error getting " + value + " registry values, run setup.";
        if (realBoxes)
            EXPECT_EQ(std::vector<std::string>{ box }, boxes.Texts());
        EXPECT_EQ(!e.keyEmpty, reg.KeyExists(SETTINGS_KEY));
        EXPECT_EQ(1, shown);
        EXPECT_TRUE(logonBefore == reg.Snapshot(LOGON_KEY)) << "the logon key written";
        EXPECT_TRUE(api.secrets.empty()) << "the secret stored";
        EXPECT_TRUE(timers.timers.empty());
        ASSERT_EQ(1u, api.events.size());
        EXPECT_EQ(0xC00003EEu, api.events[0].id);      // not set up
        ASSERT_FALSE(api.events[0].strings.empty());
        const std::wstring named = e.keyEmpty ? std::wstring(L"there is no settings key")
                                              : L"(" + std::wstring(value.begin(), value.end()) + L")";
        EXPECT_NE(std::wstring::npos, api.events[0].strings[0].find(named)) << value;
        return;
    }
    EXPECT_EQ(0, shown);
    // Every password converts, so the secret is stored and the run window
    // shows no box.
    ASSERT_EQ(1u, api.secrets.size());
    EXPECT_EQ(FromCodePage1252(e.texts[V_PASSWORD]), api.secrets[0].data);
    using Timers = std::vector<std::pair<UINT_PTR, UINT>>;
    const Timers steps = { { IDT_APPLY, e.delay }, { IDT_DONE, e.delay }, { IDT_QUIT, e.delay } };
    EXPECT_EQ(e.delay != 0 ? steps : Timers(), timers.timers);
    const struct { const char* name; std::string text; } logon[] = {
        { "AutoAdminLogon", e.texts[V_AUTO_LOGON] }, { "DefaultDomain", e.texts[V_DOMAIN] },
        { "DefaultDomainName", e.texts[V_DOMAIN].empty() ? ComputerName() : e.texts[V_DOMAIN] },
        { "DefaultUserName", e.texts[V_USER] }, { "DontDisplayLastUserName", "0" },
        { "ForceKestrove", e.texts[V_FORCE] }, { "Shell", "explorer.exe" },
    };
    KeySnapshot written = reg.Snapshot(LOGON_KEY);
    ASSERT_EQ(ARRAYSIZE(logon), written.values.size()) << "never a plain-text DefaultPassword";
    for (const auto& value : logon) {
        const auto& stored = written.values[value.name];
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), stored.type) << value.name;
        EXPECT_EQ(SzData(value.text), stored.data) << value.name;
        EXPECT_LT(value.text.size(), BUFFER) << value.name;
    }
}

// The setup window loads the settings again, through its own start.
void CheckSetupWindow(HWND hDlg, CSetupDlg& setup, EditLike& text, EditLike& password, const Expected& e)
{
    SendMessageA(hDlg, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&setup));
    text.ExpectShows(e.texts[V_USER], ItemText(hDlg, IDC_USERNAME));
    password.ExpectShows(e.texts[V_PASSWORD], ItemText(hDlg, IDC_PASSWORD));
    text.ExpectShows(e.texts[V_DOMAIN], ItemText(hDlg, IDC_DOMAIN));
    EXPECT_EQ(std::to_string(static_cast<int>(e.delay)), ItemText(hDlg, IDC_DELAY));
}

// This run's states, in the order of its seed.
class RandomStates
{
public:
    RandomStates()
        : m_seed(static_cast<unsigned>(::testing::UnitTest::GetInstance()->random_seed())), m_maker(m_seed)
    {
        printf("Random settings: seed %u (replay with --gtest_random_seed=%u)\n", m_seed, m_seed);
    }
    ~RandomStates() { printf("Random settings: %d states, %d failed\n", m_next, m_failed); }

    // Stores each of the next states, up to the one numbered END, in turn
    // and hands it, with what the rules say of it, to CHECK. A handful of
    // failing states tell enough; the seed replays them all.
    void CheckUpTo(int end, RegistrySandbox& reg, const std::function<void(int, const Expected&)>& check)
    {
        for (; m_next < end && m_failed < 5; m_next++) {
            const State state = m_maker.Make();
            SCOPED_TRACE("state " + std::to_string(m_next) + " of seed " + std::to_string(m_seed) + ":"
                         + Describe(state));
            const testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
            const int before = result->total_part_count();
            Store(reg, state);
            check(m_next, ByTheRules(state, m_maker));
            if (result->total_part_count() != before)
                m_failed++;
        }
    }

private:
    unsigned m_seed;
    StateMaker m_maker;
    int m_next = 0;
    int m_failed = 0;
};

// A run window that does nothing of its own: the window in which run mode,
// a run window object of its own for each state, does its work.
class CRunWindowHost : public CKestroveDlg
{
protected:
    BOOL OnInitDialog() override { return CDialog::OnInitDialog(); }
};

}  // namespace

TEST(RandomSettings, AreShownByTheSetupWindowByTheRules)
{
    theApp.InitApplication("kestrove_tests.exe");
    RegistrySandbox reg;
    RegistryApiRecorder api;
    RandomStates states;
    CSetupDlg setup;
    DialogScript script({ [&](HWND hDlg) {
        EditLike text(GetDlgItem(hDlg, IDC_USERNAME));
        EditLike password(GetDlgItem(hDlg, IDC_PASSWORD));
        states.CheckUpTo(STATES, reg, [&](int, const Expected& e) { CheckSetupWindow(hDlg, setup, text, password, e); });
        EndDialog(hDlg, IDCANCEL);
    } });
    setup.DoModal();
    EXPECT_EQ(1u, script.StepsRun());
}

// The states of the same seed as the test above. The first ones run mode
// meets as the program starts it: the application object, and a run window
// made for each. The others take one run window, each state a run window
// object of its own whose start (OnInitDialog) does run mode's whole work
// in it, as in a window just made: only the making of the window, the same
// for every state and a good half of a start's time, is not repeated.
TEST(RandomSettings, AreAppliedOrRefusedByRunModeByTheRules)
{
    theApp.InitApplication("kestrove_tests.exe");
    ASSERT_EQ(1252u, GetACP()) << "the rules for the secret are written for code page 1252";
    RegistrySandbox reg;
    RegistryApiRecorder api;
    MessageBoxRecorder boxes;
    RandomStates states;
    states.CheckUpTo(STATES_WITH_REAL_BOXES, reg, [&](int, const Expected& e) {
        CheckRunMode(reg, api, boxes, e, true, [] {
            DialogScript script({});
            EXPECT_FALSE(RunApp(""));
            // Before the script's end takes it unseen.
            return TakeQuitMessage();
        });
    });

    CRunWindowHost host;
    DialogScript script({ [&](HWND hDlg) {
        states.CheckUpTo(STATES, reg, [&](int, const Expected& e) {
            CheckRunMode(reg, api, boxes, e, false, [&] {
                CKestroveDlg run;
                SendMessageA(hDlg, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&run));
                // The window is the host's again before this state's object, and its lock, go.
                SendMessageA(hDlg, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&host));
                return TakeQuitMessage();
            });
        });
        EndDialog(hDlg, IDCANCEL);
    } });
    host.DoModal();
    EXPECT_EQ(1u, script.StepsRun());
}
