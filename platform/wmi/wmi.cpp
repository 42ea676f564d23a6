#include "platform/wmi/wmi.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>

#include "platform/paths/paths.h"

namespace Platform::Wmi {
namespace {

struct ClassDef {
    const char* nameSpace;
    const char* name;
    const char* key;
};

// The classes the store knows, with their key properties.
constexpr ClassDef kClasses[] = {
    {"root\\SecurityCenter", "AntiVirusProduct", "instanceGuid"},
    {"root\\SecurityCenter", "FirewallProduct", "instanceGuid"},
    {"root\\SecurityCenter2", "AntiVirusProduct", "instanceGuid"},
    {"root\\SecurityCenter2", "FirewallProduct", "instanceGuid"},
};

bool SameText(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

const ClassDef* FindClass(const std::string& nameSpace, const std::string& name)
{
    for (const ClassDef& c : kClasses) {
        if (SameText(nameSpace, c.nameSpace) && SameText(name, c.name))
            return &c;
    }
    return nullptr;
}

// One connection for the length of one call.
class Store {
public:
    Store()
    {
        const std::filesystem::path file = StoreFile();
        try {
            Platform::Paths::CreateFolders(file.parent_path(), 0755);
        } catch (const std::filesystem::filesystem_error&) {
            return;
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        } else if (errno != EEXIST) {
            return;
        }
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
            Close();
            return;
        }
        sqlite3_busy_timeout(db_, 10000);
        if (!Exec("CREATE TABLE IF NOT EXISTS properties (ns TEXT NOT NULL COLLATE NOCASE, "
                  "class TEXT NOT NULL COLLATE NOCASE, key TEXT NOT NULL, ord INTEGER NOT NULL, "
                  "name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, value TEXT NOT NULL, "
                  "PRIMARY KEY (ns, class, key, name))")) {
            Close();
        }
    }
    ~Store() { Close(); }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool Ok() const { return db_ != nullptr; }
    bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3* Db() const { return db_; }

private:
    void Close()
    {
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
    }
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return ok_; }
    void Bind(int pos, const std::string& text)
    {
        sqlite3_bind_text(stmt_, pos, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int pos, long long value) { sqlite3_bind_int64(stmt_, pos, value); }
    int Step() { return sqlite3_step(stmt_); }
    std::string Text(int col) const
    {
        const auto* p = sqlite3_column_text(stmt_, col);
        return p
            ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
            : std::string();
    }
    long long Int(int col) const { return sqlite3_column_int64(stmt_, col); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

HRESULT ReadInstances(const std::string& nameSpace, const ClassDef& def, const std::string* key,
    std::vector<ClassObject>& out, ClassObject prototype)
{
    Store store;
    if (!store.Ok())
        return kFailed;
    Statement select(store.Db(),
        key ? "SELECT key, name, type, value FROM properties WHERE ns = ?1 AND class = ?2 AND key = ?3 ORDER BY key, "
              "ord"
            : "SELECT key, name, type, value FROM properties WHERE ns = ?1 AND class = ?2 ORDER BY key, ord");
    if (!select.Ok())
        return kFailed;
    select.Bind(1, nameSpace);
    select.Bind(2, std::string(def.name));
    if (key)
        select.Bind(3, *key);
    std::string current;
    bool first = true;
    int rc = 0;
    while ((rc = select.Step()) == SQLITE_ROW) {
        const std::string k = select.Text(0);
        if (first || k != current) {
            ClassObject instance;
            prototype.SpawnInstance(instance);
            out.push_back(instance);
            current = k;
            first = false;
        }
        Variant v;
        v.type = static_cast<Variant::Type>(select.Int(2));
        if (v.type == Variant::Type::Bool)
            v.flag = select.Text(3) == "-1";
        else
            v.text = select.Text(3);
        out.back().Put(select.Text(1), v);
    }
    return rc == SQLITE_DONE ? kOk : kFailed;
}

}  // namespace

std::filesystem::path StoreFile() { return Platform::Paths::Root() / "etc" / "korvelav" / "wmi.db"; }

bool ParseObjectPath(const std::string& path, std::string& className, std::string& key, std::string& value)
{
    const auto dot = path.find('.');
    const auto eq = path.find('=', dot == std::string::npos ? 0 : dot);
    if (dot == std::string::npos || dot == 0 || eq == std::string::npos || eq == dot + 1)
        return false;
    if (eq + 1 >= path.size() || path[eq + 1] != '"' || path.back() != '"' || path.size() < eq + 3)
        return false;
    std::string text;
    for (std::size_t i = eq + 2; i + 1 < path.size(); ++i) {
        if (path[i] == '\\' && i + 2 < path.size() && (path[i + 1] == '"' || path[i + 1] == '\\')) {
            text += path[++i];
        } else if (path[i] == '"') {
            return false;
        } else {
            text += path[i];
        }
    }
    className = path.substr(0, dot);
    key = path.substr(dot + 1, eq - dot - 1);
    value = text;
    return true;
}

HRESULT ClassObject::SpawnInstance(ClassObject& instance) const
{
    if (className_.empty())
        return kInvalidClass;
    instance = ClassObject();
    instance.className_ = className_;
    instance.keyProperty_ = keyProperty_;
    instance.instance_ = true;
    return kOk;
}

HRESULT ClassObject::Put(const std::string& name, const Variant& value)
{
    if (!instance_ || name.empty())
        return kInvalidParameter;
    for (auto& [n, v] : properties_) {
        if (::strcasecmp(n.c_str(), name.c_str()) == 0) {
            v = value;
            return kOk;
        }
    }
    properties_.emplace_back(name, value);
    return kOk;
}

std::optional<Variant> ClassObject::Get(const std::string& name) const
{
    for (const auto& [n, v] : properties_) {
        if (::strcasecmp(n.c_str(), name.c_str()) == 0)
            return v;
    }
    return std::nullopt;
}

HRESULT Services::ConnectServer(const std::string& nameSpace, std::unique_ptr<Services>& services)
{
    for (const ClassDef& c : kClasses) {
        if (SameText(nameSpace, c.nameSpace)) {
            services.reset(new Services(c.nameSpace));
            return kOk;
        }
    }
    return kInvalidNamespace;
}

HRESULT Services::GetObject(const std::string& className, ClassObject& classObject) const
{
    const ClassDef* def = FindClass(nameSpace_, className);
    if (!def)
        return kNotFound;
    classObject = ClassObject();
    classObject.className_ = def->name;
    classObject.keyProperty_ = def->key;
    return kOk;
}

HRESULT Services::PutInstance(const ClassObject& instance) const
{
    const ClassDef* def = FindClass(nameSpace_, instance.className_);
    if (!def || !instance.instance_)
        return kInvalidClass;
    const auto key = instance.Get(def->key);
    if (!key || key->type != Variant::Type::Bstr || key->text.empty())
        return kInvalidParameter;
    Store store;
    if (!store.Ok() || !store.Exec("BEGIN IMMEDIATE"))
        return kFailed;
    bool ok = true;
    {
        Statement drop(store.Db(), "DELETE FROM properties WHERE ns = ?1 AND class = ?2 AND key = ?3");
        ok = drop.Ok();
        if (ok) {
            drop.Bind(1, nameSpace_);
            drop.Bind(2, std::string(def->name));
            drop.Bind(3, key->text);
            ok = drop.Step() == SQLITE_DONE;
        }
        long long ord = 0;
        for (const auto& [name, value] : instance.properties_) {
            if (!ok)
                break;
            Statement insert(store.Db(), "INSERT INTO properties VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            ok = insert.Ok();
            if (!ok)
                break;
            insert.Bind(1, nameSpace_);
            insert.Bind(2, std::string(def->name));
            insert.Bind(3, key->text);
            insert.Bind(4, ord++);
            insert.Bind(5, name);
            insert.Bind(6, static_cast<long long>(value.type));
            insert.Bind(7, value.type == Variant::Type::Bool ? std::string(value.flag ? "-1" : "0") : value.text);
            ok = insert.Step() == SQLITE_DONE;
        }
    }
    if (!ok) {
        store.Exec("ROLLBACK");
        return kFailed;
    }
    return store.Exec("COMMIT") ? kOk : kFailed;
}

HRESULT Services::DeleteInstance(const std::string& objectPath) const
{
    std::string className, key, value;
    if (!ParseObjectPath(objectPath, className, key, value))
        return kInvalidObjectPath;
    const ClassDef* def = FindClass(nameSpace_, className);
    if (!def)
        return kInvalidClass;
    if (::strcasecmp(key.c_str(), def->key) != 0)
        return kInvalidObjectPath;
    Store store;
    if (!store.Ok())
        return kFailed;
    Statement drop(store.Db(), "DELETE FROM properties WHERE ns = ?1 AND class = ?2 AND key = ?3");
    if (!drop.Ok())
        return kFailed;
    drop.Bind(1, nameSpace_);
    drop.Bind(2, std::string(def->name));
    drop.Bind(3, value);
    if (drop.Step() != SQLITE_DONE)
        return kFailed;
    return sqlite3_changes(store.Db()) > 0 ? kOk : kNotFound;
}

HRESULT Services::GetInstance(const std::string& objectPath, ClassObject& instance) const
{
    std::string className, key, value;
    if (!ParseObjectPath(objectPath, className, key, value))
        return kInvalidObjectPath;
    const ClassDef* def = FindClass(nameSpace_, className);
    if (!def || ::strcasecmp(key.c_str(), def->key) != 0)
        return kInvalidObjectPath;
    ClassObject prototype;
    GetObject(def->name, prototype);
    std::vector<ClassObject> found;
    const HRESULT hr = ReadInstances(nameSpace_, *def, &value, found, prototype);
    if (hr != kOk)
        return hr;
    if (found.empty())
        return kNotFound;
    instance = found.front();
    return kOk;
}

HRESULT Services::Instances(const std::string& className, std::vector<ClassObject>& instances) const
{
    const ClassDef* def = FindClass(nameSpace_, className);
    if (!def)
        return kInvalidClass;
    ClassObject prototype;
    GetObject(def->name, prototype);
    instances.clear();
    return ReadInstances(nameSpace_, *def, nullptr, instances, prototype);
}

}  // namespace Platform::Wmi
