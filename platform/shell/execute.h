// ShellExecute "open": a program (an absolute path to an executable file) is started by its path
// and an argument vector in a process group of its own, never through a shell; a document (an
// absolute path to another file or a folder) or an absolute http or https URL is handed to the
// desktop's opener (xdg-open unless set otherwise) as its one argument, and the opener's own
// answer is awaited. Any other address or verb is refused.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui.h"

constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_NOASSOC = 31;

// The program that opens addresses (default "/usr/bin/xdg-open").
void SetShellOpenerPath(const std::string& path);
std::string ShellOpenerPath();

// True for an absolute http or https URL with a host and no spaces or control characters.
bool IsOpenableWebAddress(const std::string& url);

// The arguments of a parameter string: split at blanks, a double-quoted part kept whole.
std::vector<std::string> SplitShellParameters(const std::string& parameters);

// Answers a value above 32 when the program started, or the opener started and reported
// success; SE_ERR_ACCESSDENIED for a file that is neither an absolute path nor an openable web
// address, SE_ERR_NOASSOC for another verb, 2 when the program or the opener could not be
// started, SE_ERR_NOASSOC too when the opener reported failure.
HINSTANCE ShellExecute(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

// True when `path` names a regular file inside the directory `root` (both absolute): every
// component below `root` is walked through descriptors without following a link, none is "."
// or "..", and none leaves the file system `root` is on.
bool IsFileInside(const std::string& root, const std::string& path);
// ShellExecute "open" for such a file: the opener gets the path as its one argument. Answers
// SE_ERR_ACCESSDENIED, and starts nothing, for any path IsFileInside refuses.
HINSTANCE ShellOpenFileInside(const std::string& root, const std::string& path);
struct SHELLEXECUTEINFO {
    DWORD cbSize = sizeof(SHELLEXECUTEINFO);
    DWORD fMask = 0;
    HWND hwnd = nullptr;
    LPCSTR lpVerb = nullptr;
    LPCSTR lpFile = nullptr;
    LPCSTR lpParameters = nullptr;
    LPCSTR lpDirectory = nullptr;
    int nShow = 1;
    HINSTANCE hInstApp = nullptr;  // out: ShellExecute's answer
};
// ShellExecute on the record's fields; TRUE when the answer is above 32.
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info);
