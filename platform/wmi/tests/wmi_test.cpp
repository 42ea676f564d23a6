#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/testkit.h"
#include "platform/wmi/wmi.h"

namespace {

using namespace Platform::Wmi;

TEST(WmiObjectPath, Table)
{
    struct Case {
        const char* path;
        bool ok;
        const char* className;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"AntiVirusProduct.instanceGuid=\"{A0}\"", true, "AntiVirusProduct", "instanceGuid", "{A0}"},
        {"C.k=\"a\\\"b\"", true, "C", "k", "a\"b"},
        {"C.k=\"\"", true, "C", "k", ""},
        {"C.k=\"a\"b\"", false, "", "", ""},
        {"C.k=a", false, "", "", ""},
        {"C", false, "", "", ""},
        {".k=\"a\"", false, "", "", ""},
        {"C.=\"a\"", false, "", "", ""},
        {"C.k=\"a", false, "", "", ""},
    };
    for (const Case& c : cases) {
        std::string cls, key, value;
        ASSERT_EQ(ParseObjectPath(c.path, cls, key, value), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(cls, c.className);
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(value, c.value);
        }
    }
}

class WmiStoreTest : public ::testing::Test {
protected:
    ClassObject Instance(const std::string& guid, const std::string& name)
    {
        ClassObject cls, instance;
        EXPECT_EQ(services_->GetObject("AntivirusProduct", cls), kOk);
        EXPECT_EQ(cls.SpawnInstance(instance), kOk);
        EXPECT_EQ(instance.Put("displayName", Variant::Text(name)), kOk);
        EXPECT_EQ(instance.Put("instanceGuid", Variant::Text(guid)), kOk);
        EXPECT_EQ(instance.Put("productUptoDate", Variant::Bool(true)), kOk);
        return instance;
    }
    void SetUp() override { ASSERT_EQ(Services::ConnectServer("ROOT\\securitycenter", services_), kOk); }

    korvelav::testing::TempRoot root_ {"kvw"};
    std::unique_ptr<Services> services_;
};

TEST_F(WmiStoreTest, PutReplacesTheInstanceOfItsKeyAndDeleteRemovesIt)
{
    ASSERT_EQ(services_->PutInstance(Instance("{1}", "first")), kOk);
    ASSERT_EQ(services_->PutInstance(Instance("{1}", "second")), kOk);
    ASSERT_EQ(services_->PutInstance(Instance("{2}", "other")), kOk);

    std::vector<ClassObject> all;
    ASSERT_EQ(services_->Instances("antivirusproduct", all), kOk);
    ASSERT_EQ(all.size(), 2u);
    ClassObject read;
    ASSERT_EQ(services_->GetInstance("AntiVirusProduct.instanceGuid=\"{1}\"", read), kOk);
    EXPECT_EQ(read.Get("displayName"), Variant::Text("second"));
    EXPECT_EQ(read.Get("productUptoDate"), Variant::Bool(true));
    EXPECT_EQ(read.Properties().front().first, "displayName");

    struct stat st { };
    ASSERT_EQ(::stat(StoreFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(StoreFile(), root_.path() / "etc" / "korvelav" / "wmi.db");

    EXPECT_EQ(services_->DeleteInstance("antivirusPRODUCT.instanceGuid=\"{1}\""), kOk);
    EXPECT_EQ(services_->DeleteInstance("AntiVirusProduct.instanceGuid=\"{1}\""), kNotFound);
    EXPECT_EQ(services_->GetInstance("AntiVirusProduct.instanceGuid=\"{1}\"", read), kNotFound);
    ASSERT_EQ(services_->Instances("AntiVirusProduct", all), kOk);
    EXPECT_EQ(all.size(), 1u);
}

TEST_F(WmiStoreTest, RefusesWhatItDoesNotKnow)
{
    std::unique_ptr<Services> other;
    EXPECT_EQ(Services::ConnectServer("root\\cimv2", other), kInvalidNamespace);
    ClassObject cls;
    EXPECT_EQ(services_->GetObject("NoSuchClass", cls), kNotFound);
    // A class object is no instance, and an instance needs its key.
    ASSERT_EQ(services_->GetObject("AntiVirusProduct", cls), kOk);
    EXPECT_EQ(cls.Put("displayName", Variant::Text("x")), kInvalidParameter);
    ClassObject keyless;
    ASSERT_EQ(cls.SpawnInstance(keyless), kOk);
    ASSERT_EQ(keyless.Put("displayName", Variant::Text("x")), kOk);
    EXPECT_EQ(services_->PutInstance(keyless), kInvalidParameter);
    EXPECT_EQ(services_->DeleteInstance("AntiVirusProduct.displayName=\"x\""), kInvalidObjectPath);
    EXPECT_EQ(services_->DeleteInstance("garbage"), kInvalidObjectPath);
}

}  // namespace
