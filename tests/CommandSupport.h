#pragma once

// kestrovecfg's commands run in this process, with standard input, output
// and error in pipes of the test, as a script would run them.

#include "TestSupport.h"

#include "../cfg/CommandLine.h"
#include "../cfg/Commands.h"

struct CommandRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a command with INPUT on its standard input (ended after it). No
// output may hold "Pa55", which every password of the tests starts with.
CommandRun RunCommand(const std::function<int()>& command, const std::string& input = "");
// The same on a standard input of the caller's, such as a pipe its writer
// keeps open.
CommandRun RunCommandOn(HANDLE hIn, const std::function<int()>& command);
// kestrovecfg set with these arguments (after "set").
CommandRun Set(std::vector<std::string> args, const std::string& input = "");
CommandRun SetOn(HANDLE hIn, std::vector<std::string> args);
CommandRun Check();
CommandRun CheckJson();
CommandRun Apply();
// The whole command line as the Unicode command line holds it, the
// program's name first.
CommandRun RunWide(std::vector<std::wstring> args, const std::string& input = "");

// The lines of an output, each ended by CR LF.
std::vector<std::string> Lines(const std::string& text);
// The line that starts so, or "".
std::string LineStarting(const std::string& out, const std::string& start);

// The text as a JSON string: quoted, its quotes, backslashes and control
// characters escaped.
std::string JsonString(const std::string& text);

// With KESTROVE_CHECK_SAMPLES naming a folder, check's two answers in one
// state go there as NAME.json, for tests/check_json_test.py to read with a
// real parser and hold to the schema: the state's label, the finding that
// tells (its id, NULL where check cannot look) and its severity, and the
// password no answer may hold.
void WriteCheckSample(const std::string& name, const std::string& label, const char* id, const char* severity,
                      const std::string& password, const CommandRun& text, const CommandRun& json);
