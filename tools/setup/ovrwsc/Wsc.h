// Registration of the suite as an anti-virus product: one AntivirusProduct instance in the
// management store's namespace root\SecurityCenter, written or deleted.
#pragma once

#include <string>

#include "platform/wmi/wmi.h"

namespace Ovrwsc {

constexpr const char* kNamespace = "root\\SecurityCenter";
constexpr const char* kClass = "AntivirusProduct";
constexpr const char* kCompanyName = "KorvelAV";
constexpr const char* kDisplayName = "Ulmara Antivirus";
constexpr const char* kInstanceGuid = "{A0BEC30E-D001-49e9-9DF2-06577681054C}";
constexpr const char* kObjectPath = "AntiVirusProduct.instanceGuid=\"{A0BEC30E-D001-49e9-9DF2-06577681054C}\"";

// True when the command line holds "-u" anywhere, in any case.
bool WantsUnregister(const std::string& commandLine);

// The first line of <data folder>/Ulmara Antivirus/app.ver (the folder is made when missing);
// empty when the file cannot be read.
std::string ReadVersion();

Platform::Wmi::HRESULT Register();
Platform::Wmi::HRESULT Unregister();

}  // namespace Ovrwsc
