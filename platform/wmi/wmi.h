// WMI-style management objects: namespaces of class instances kept in a machine store of our own,
// <root>/etc/korvelav/wmi.db (SQLite, mode 0600). Each put or delete of an instance is one
// transaction. The classes a namespace knows are built in, each with its key property; an
// instance is named by its class and key value, as in the object path
// Class.key="value" (a backslash before a double quote stands for the quote; class and property
// names compare without regard to ASCII case).
//
// Calls report failure by their result (an HRESULT-style code), never by exceptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Wmi {

using HRESULT = std::int32_t;
constexpr HRESULT kOk = 0;
constexpr HRESULT kFailed = static_cast<HRESULT>(0x80041001);  // WBEM_E_FAILED
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80041002);  // WBEM_E_NOT_FOUND
constexpr HRESULT kInvalidParameter = static_cast<HRESULT>(0x80041008);
constexpr HRESULT kInvalidNamespace = static_cast<HRESULT>(0x8004100E);
constexpr HRESULT kInvalidClass = static_cast<HRESULT>(0x80041010);
constexpr HRESULT kInvalidObjectPath = static_cast<HRESULT>(0x8004103A);

// The store file: <root>/etc/korvelav/wmi.db.
std::filesystem::path StoreFile();

// A property value: text (VT_BSTR) or a boolean (VT_BOOL, stored as -1 or 0).
struct Variant {
    enum class Type : std::uint16_t { Bstr = 8, Bool = 11 };
    Type type = Type::Bstr;
    std::string text;
    bool flag = false;

    static Variant Text(std::string value) { return {Type::Bstr, std::move(value), false}; }
    static Variant Bool(bool value) { return {Type::Bool, {}, value}; }
    bool operator==(const Variant& other) const
    {
        return type == other.type && (type == Type::Bstr ? text == other.text : flag == other.flag);
    }
};

// A class object or an instance: the class and the properties in the order they were put.
class ClassObject {
public:
    const std::string& ClassName() const { return className_; }
    bool IsInstance() const { return instance_; }
    // A class object spawns an empty instance of its class.
    HRESULT SpawnInstance(ClassObject& instance) const;
    // Sets (or replaces) a property of an instance.
    HRESULT Put(const std::string& name, const Variant& value);
    std::optional<Variant> Get(const std::string& name) const;
    const std::vector<std::pair<std::string, Variant>>& Properties() const { return properties_; }

private:
    friend class Services;
    std::string className_;
    std::string keyProperty_;
    bool instance_ = false;
    std::vector<std::pair<std::string, Variant>> properties_;
};

// One namespace of the store.
class Services {
public:
    // Connects to a namespace, such as "root\\SecurityCenter" (compared without regard to case).
    static HRESULT ConnectServer(const std::string& nameSpace, std::unique_ptr<Services>& services);

    // The class object of a class the namespace knows.
    HRESULT GetObject(const std::string& className, ClassObject& classObject) const;
    // Creates or replaces the instance named by its key property.
    HRESULT PutInstance(const ClassObject& instance) const;
    // Deletes the instance of the object path; kNotFound when there is none.
    HRESULT DeleteInstance(const std::string& objectPath) const;
    // Reads the instance of the object path.
    HRESULT GetInstance(const std::string& objectPath, ClassObject& instance) const;
    // Every instance of the class.
    HRESULT Instances(const std::string& className, std::vector<ClassObject>& instances) const;

private:
    explicit Services(std::string nameSpace) : nameSpace_(std::move(nameSpace)) { }
    std::string nameSpace_;
};

// Splits Class.key="value"; false for another form.
bool ParseObjectPath(const std::string& path, std::string& className, std::string& key, std::string& value);

}  // namespace Platform::Wmi
