// The process environment and scratch folders, for tools that start the
// game in a prepared place (the headless game runner).
#pragma once

#include <string>

namespace platform {

// Sets (or with null removes) an environment variable of this process.
void SetEnvironmentVariable(const char* name, const char* value);
// Makes a new empty folder under the system's temporary folder whose name
// starts with the prefix; its native path, or empty on failure.
std::string MakeTemporaryFolder(const char* prefix);
// An environment variable's value; empty when unset.
std::string GetEnvironmentVariable(const char* name);
// Appends "<what> <monotonic nanoseconds> <process CPU nanoseconds>" as a
// line to a file at a native path, for a program that started this one and
// times it.
void AppendClockMark(const std::string& nativePath, const char* what);
// The same mark in the file PETALLAMP_START_MARKS names, when it names one:
// the stages of start-up, for a benchmark that started the program.
void StartMark(const char* what);

}  // namespace platform
