// ShellExecute "open" for web addresses: an absolute http or https URL is handed to the desktop's
// opener (xdg-open unless set otherwise) as its one argument, by argument vector and never
// through a shell; the opener runs on its own and is not waited for. Any other address or verb
// is refused.
#pragma once

#include <string>

#include "platform/ui/ui.h"

constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_NOASSOC = 31;

// The program that opens addresses (default "/usr/bin/xdg-open").
void SetShellOpenerPath(const std::string& path);
std::string ShellOpenerPath();

// True for an absolute http or https URL with a host and no spaces or control characters.
bool IsOpenableWebAddress(const std::string& url);

// Answers a value above 32 when the opener was started; SE_ERR_ACCESSDENIED for an address
// that is not an openable web address, SE_ERR_NOASSOC for another verb, 2 when the opener
// could not be started.
HINSTANCE ShellExecute(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

// True when `path` names a regular file inside the directory `root` (both absolute): every
// component below `root` is walked through descriptors without following a link, none is "."
// or "..", and none leaves the file system `root` is on.
bool IsFileInside(const std::string& root, const std::string& path);
// ShellExecute "open" for such a file: the opener gets the path as its one argument. Answers
// SE_ERR_ACCESSDENIED, and starts nothing, for any path IsFileInside refuses.
HINSTANCE ShellOpenFileInside(const std::string& root, const std::string& path);
