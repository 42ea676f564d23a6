// The updater's options: the table with its defaults, the engine texts taken from the command
// line, the product defaults, the command line as it is logged and the listing.
#pragma once

#include <string>
#include <vector>

namespace UpdateEngine {

class CUETool;

// Option names in table order (the order of the listing).
const std::vector<std::string>& UpdaterOptionNames();
// The request types: "check", "update", "getlanguage", "configurelanguagepacks",
// "executescript", "delayedlangreg".
const std::vector<std::string>& RequestTypes();
// The options that may hold several values: "Server" and "LookupDir".
const std::vector<std::string>& RepeatableOptions();

// The product family a "ProductFamily" value gives: its decimal number, 0 for an empty value,
// -1 for a character other than a digit (or a number too large).
int ParseProductFamily(const std::string& text);
// The product name a command line carries (its first "ProductName" item).
std::string ProductNameOf(const std::string& commandLine);
// The command line with the value of every proxy password item replaced by "*" characters, its
// quotes included, in every spelling: "-proxy_pass=PW", "/proxy_pass:PW", "-proxy_pass PW" (the
// next entry), any case, quoted or not.
std::string MaskProxyPassword(const std::string& commandLine);

class CUpdaterOptions {
public:
    explicit CUpdaterOptions(CUETool& tool) : tool_(tool) { }

    // Keeps the command line, its product name and the engine's product data folder.
    void SetCommandLine(const std::string& text);
    const std::string& CommandLine() const { return commandLine_; }
    const std::string& ProductName() const { return productName_; }
    const std::string& ProductDataFolder() const { return productDataFolder_; }

    // Logs the command line, its proxy password masked.
    void LogCommandLine() const;
    // Fills in the options the command line left empty; `scriptName` is the script engine's.
    void ApplyProductDefaults(const std::string& scriptName);
    // With "DetailedLog" set to yes: every option and every variable, one line each.
    void ListOptionsAndVariables() const;
    // -1 until the defaults have been applied, then 0 or more.
    int ProductFamily() const { return productFamily_; }

    // Writes an option's new value back to the storage it came from.
    void StoreOption(const std::string& option, const std::string& value) const;

private:
    CUETool& tool_;
    std::string commandLine_;
    std::string productName_;
    std::string productDataFolder_;
    int productFamily_ = -1;
};

}  // namespace UpdateEngine
