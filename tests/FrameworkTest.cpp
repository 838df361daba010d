// The framework's answers to what cannot go on: a window that cannot be
// created, memory that cannot be had, a problem asked of a list that lacks it.

#include "TestSupport.h"

#include "../app/KestroveDlg.h"
#include "../cfg/Console.h"
#include "../framework/base/Holders.h"
#include "../framework/base/WholeNumber.h"
#include "../registry/LogonState.h"
#include "../registry/Names.h"
#include "../registry/Problems.h"
#include "../registry/Settings.h"

namespace {

// What the program says to a debugger: OutputDebugString raises this
// exception for any debugger to see before it goes on.
class DebuggerListener
{
public:
    DebuggerListener() : m_hHandler(AddVectoredExceptionHandler(1, OnException)) { s_pListener = this; }
    ~DebuggerListener()
    {
        RemoveVectoredExceptionHandler(m_hHandler);
        s_pListener = NULL;
    }
    std::vector<std::string> texts;

private:
    static LONG CALLBACK OnException(EXCEPTION_POINTERS* pInfo)
    {
        const EXCEPTION_RECORD* pRecord = pInfo->ExceptionRecord;
        if (s_pListener != NULL && pRecord->ExceptionCode == DBG_PRINTEXCEPTION_C && pRecord->NumberParameters >= 2)
            s_pListener->texts.emplace_back(reinterpret_cast<const char*>(pRecord->ExceptionInformation[1]));
        return EXCEPTION_CONTINUE_SEARCH;
    }
    static DebuggerListener* s_pListener;
    PVOID m_hHandler;
};
DebuggerListener* DebuggerListener::s_pListener = NULL;

void* NoMemory(size_t)
{
    return NULL;
}

// Counts what the framework takes from the heap and gives back.
struct AllocationCount
{
    AllocationCount() : m_pfnAllocate(g_pfnAllocate), m_pfnFree(g_pfnFree)
    {
        s_nAllocated = s_nFreed = 0;
        g_pfnAllocate = [](size_t cb) { s_nAllocated++; return malloc(cb); };
        g_pfnFree = [](void* pv) { s_nFreed++; free(pv); };
    }
    ~AllocationCount()
    {
        g_pfnAllocate = m_pfnAllocate;
        g_pfnFree = m_pfnFree;
    }
    static int s_nAllocated;
    static int s_nFreed;
    void* (*m_pfnAllocate)(size_t);
    void (*m_pfnFree)(void*);
};
int AllocationCount::s_nAllocated = 0;
int AllocationCount::s_nFreed = 0;

}  // namespace

using Framework = KestroveTest;

TEST_F(Framework, AWindowThatCannotBeCreatedSaysSoAndEndsWithExitCodeOne)
{
    // A module without the program's templates: the system cannot make the
    // run window, as when there is no desktop to make it on.
    registry.SetString(SETTINGS_KEY, "DefaultUserName", "alice");
    HINSTANCE hProgram = theApp.m_hInstance;
    theApp.m_hInstance = GetModuleHandleA("kernel32.dll");
    theApp.m_nExitCode = 0;
    DebuggerListener debugger;

    EXPECT_FALSE(RunApp(""));

    theApp.m_hInstance = hProgram;
    EXPECT_EQ(1, theApp.ExitInstance());
    ASSERT_EQ(1u, debugger.texts.size());
    EXPECT_NE(std::string::npos, debugger.texts[0].find("cannot create dialog 102")) << debugger.texts[0];
    EXPECT_FALSE(registry.Get(LOGON_KEY, "DefaultUserName").exists);
    EXPECT_TRUE(boxes.boxes.empty());
    theApp.m_nExitCode = 0;
}

// The process ends, so the tests run in a child of their own.
using OutOfMemoryDeathTest = KestroveTest;

TEST_F(OutOfMemoryDeathTest, AnAllocationThatFailsEndsTheProgramInsteadOfEmptyingAText)
{
    static const struct { const char* label; void (*use)(); } cases[] = {
        { "a copied password", [] { CString strPassword("s3cret"); } },
        { "a buffer for a text", [] { CString strText; strText.GetBuffer(40); } },
        { "a wiped buffer", [] { CWipedBuffer<BYTE> buffer(16); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EXIT(
            {
                g_pfnAllocate = NoMemory;
                c.use();
                ExitProcess(0);
            },
            ::testing::ExitedWithCode(1), "");
    }
}

// An entry of the problems is read only after it was added: asking for any
// other ends the program on Windows' fail-fast road, before a caller can go
// on from whatever that place held.
using BrokenInvariantDeathTest = KestroveTest;

TEST_F(BrokenInvariantDeathTest, AProblemAskedOfAListWithoutItEndsTheProgram)
{
    CProblems none, one;
    one.AddFailed(PROBLEM_KEY_NOT_OPENED, szSettingsKey, NULL, ERROR_ACCESS_DENIED);
    const struct { const char* label; std::function<LONG()> use; } cases[] = {
        { "the first of none", [&] { return none.First().lError; } },
        { "the first place of none", [&] { return none[0].lError; } },
        { "one past the last", [&] { return one[1].lError; } },
        { "one before the first", [&] { return one[-1].lError; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EXIT(ExitProcess(c.use()), ::testing::ExitedWithCode(static_cast<int>(0xC0000602)), "");
    }
    EXPECT_EQ(ERROR_ACCESS_DENIED, one.First().lError);
    EXPECT_EQ(ERROR_ACCESS_DENIED, one[0].lError);
}

// An empty text read into a buffer of its own gives it back like any other:
// an empty edit box, an empty REG_SZ, an empty line of standard input.
TEST_F(Framework, EveryBufferOfAnEmptyTextIsGivenBack)
{
    HWND hParent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
    CreateWindowExA(0, "Edit", "", WS_CHILD, 0, 0, 50, 20, hParent, reinterpret_cast<HMENU>(7), NULL, NULL);
    registry.SetBytes(LOGON_KEY, "LegalNoticeText", REG_SZ, "");
    HANDLE hRead = NULL, hWrite = NULL;
    ASSERT_TRUE(CreatePipe(&hRead, &hWrite, NULL, 0));
    DWORD cbWritten = 0;
    WriteFile(hWrite, "\n\n\n", 3, &cbWritten, NULL);
    CloseHandle(hWrite);

    static const struct { const char* label; std::function<std::string()> use; } cases[] = {
        { "a buffer of no characters", [] {
              CString strText;
              strText.GetBuffer(0);
              strText.ReleaseBuffer(0);
              return std::string(strText); } },
        { "an empty edit box", [hParent] {
              CWnd wnd;
              wnd.m_hWnd = hParent;
              CString strText;
              wnd.GetDlgItemText(7, strText);
              return std::string(strText); } },
        { "an empty REG_SZ of no bytes", [] {
              LogonState state;
              ReadLogonState(state);
              return std::string(state.values[STATE_LEGAL_NOTICE_TEXT].strText); } },
        { "an empty line of standard input", [hRead] {
              HANDLE hOld = GetStdHandle(STD_INPUT_HANDLE);
              SetStdHandle(STD_INPUT_HANDLE, hRead);
              CString strLine, strReadings;
              ReadPassword(strLine, 0, strReadings);
              SetStdHandle(STD_INPUT_HANDLE, hOld);
              return std::string(strLine); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (int i = 0; i < 3; i++) {
            AllocationCount count;
            EXPECT_EQ("", c.use());
            EXPECT_EQ(AllocationCount::s_nAllocated, AllocationCount::s_nFreed);
        }
    }
    CloseHandle(hRead);
    DestroyWindow(hParent);
}

// The one number reader behind the delay box's check and kestrovecfg's /delay.
TEST(WholeNumber, ReadsBlanksASignAndDigitsAndNeverWrapsRound)
{
    static const struct { const char* text; WholeNumber result; int value; const char* rest; } cases[] = {
        { "0", WHOLE_NUMBER, 0, "" },
        { "  42", WHOLE_NUMBER, 42, "" },
        { "+5", WHOLE_NUMBER, 5, "" },
        { "-12", WHOLE_NUMBER, -12, "" },
        { "12abc", WHOLE_NUMBER, 12, "abc" },
        { "7 ", WHOLE_NUMBER, 7, " " },
        { "2147483647", WHOLE_NUMBER, 2147483647, "" },
        { "-2147483648", WHOLE_NUMBER, -2147483647 - 1, "" },
        { "2147483648", WHOLE_NUMBER_TOO_LARGE, -1, "" },
        { "4294967296", WHOLE_NUMBER_TOO_LARGE, -1, "" },       // wrapped round to 0 once
        { "99999999999999999999999", WHOLE_NUMBER_TOO_LARGE, -1, "" },
        { "", WHOLE_NUMBER_NONE, -1, NULL },
        { "   ", WHOLE_NUMBER_NONE, -1, NULL },
        { "abc", WHOLE_NUMBER_NONE, -1, NULL },
        { "--5", WHOLE_NUMBER_NONE, -1, NULL },
        { "- 5", WHOLE_NUMBER_NONE, -1, NULL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        int value = -1;
        LPCSTR pszEnd = NULL;
        EXPECT_EQ(c.result, ParseWholeNumber(c.text, &value, &pszEnd));
        EXPECT_EQ(c.value, value);
        if (c.rest != NULL)
            EXPECT_STREQ(c.rest, pszEnd);
    }
}

// kestrovecfg's stricter reading: the whole text, and only a number.
TEST(WholeNumber, ADelayFromAScriptIsANumberAndNothingElse)
{
    static const struct { const char* text; BOOL accepted; int value; } cases[] = {
        { "0", TRUE, 0 }, { "1500", TRUE, 1500 }, { "+5", TRUE, 5 }, { "-12", TRUE, -12 },
        { "2147483647", TRUE, 2147483647 }, { "2147483648", FALSE, 0 }, { "12abc", FALSE, 0 },
        { " 5", FALSE, 0 }, { "5 ", FALSE, 0 }, { "", FALSE, 0 }, { "+", FALSE, 0 }, { "0x10", FALSE, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        int value = 0;
        EXPECT_EQ(c.accepted, ParseDelay(c.text, &value));
        EXPECT_EQ(c.value, value);
    }
}
