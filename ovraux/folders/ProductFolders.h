// Where the product keeps its files, for every part of the auxiliary service, and the machine
// identifier it reports.
//
// The folders, relative to the data root KORVELAV_ROOT:
//   product shared folder   the program folder (opt/korvelav once installed)
//   bases folder            the core service's bases root, <program folder>/Bases
//   product data folder     var/lib/korvelav, with "Update", "CrashDumps" and "Temp"
//   logs folder             var/log/korvelav
//   core service folder     the folder of the program registered for "UlmaraAVCoreSvc"
//
// A name argument is a file or sub-path inside the folder; an empty name yields the folder with
// a trailing '/'. No function throws: a folder that cannot be had gives an empty string, and a
// folder that cannot be created shows later in the caller's own file operations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ProductFolders {

// The folder that holds the product data folder (var/lib), without a trailing '/'.
std::string GetCommonAppDataPath();
// Product data folder + name; the folder is created (one level).
std::string GetProductDataPath(const std::string& name);
// Folders created one level deep, then + "/" + name.
std::string GetLogsFilePath(const std::string& name);
std::string GetUpdateFilePath(const std::string& name);
std::string GetCrashDumpsFilePath(const std::string& name);
std::string GetBasesFilePath(const std::string& name);
// Product shared folder + name; nothing is created.
std::string GetCommonFilesProductPath(const std::string& name);

// The program a service is registered with, without quotes and arguments; empty when the service
// is not registered.
std::string GetServiceExecutablePath(const std::string& serviceName);
// The core service program's folder with a trailing '/', directly followed by name; empty (name
// not appended) when the core service is not registered.
std::string GetCoreServiceFolderPath(const std::string& name);
// The folder of the module holding `address` (the running program when null) + "/" + name;
// empty when the module's file cannot be had.
std::string GetAppFolderPath(const void* address, const std::string& name);
// A private temporary folder of the service (0700, owned by this process's user, never a link)
// with a trailing '/', followed by name; empty when the folder cannot be made private.
std::string GetProfileTempPath(const std::string& name);

// Always true: the system has every facility the checks of older Windows versions guard.
bool IsVistaOrLater();

// The first line of a text file without its line end ("\n" or "\r\n"); empty when the file
// cannot be opened or is empty.
std::string ReadFirstLine(const std::string& path);

// The machine identifier: PcIdFromSerial of the serial of the file system that holds the data
// root (the low 32 bits of its UUID; 0 when it has none). Computed once per process.
std::uint32_t GetPcId();
// The CRC-32 (0x04C11DB7, not reflected, initial 0, no final XOR) of the serial's four bytes,
// least significant first, repeated 64 times.
std::uint32_t PcIdFromSerial(std::uint32_t serial);
// Tests: replaces the serial source (null: the data root's file system) and forgets the
// computed identifier.
void SetVolumeSerialSourceForTesting(std::function<std::uint32_t()> source);

}  // namespace ProductFolders
