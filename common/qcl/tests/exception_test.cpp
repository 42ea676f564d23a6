#include "common/qcl/Exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using QCL::Exception;
using QCL::HRESULTException;
using QCL::Win32Exception;

TEST(QclException, TextsCarryTheCodeInLowerCaseHex)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {Exception("plain message").what(), "plain message"},
        {Win32Exception("OpenSCManager failed", 5).what(), "OpenSCManager failed [GetLastError() = 0x5]"},
        {Win32Exception("StartService failed", 1060).what(), "StartService failed [GetLastError() = 0x424]"},
        {Win32Exception("open failed", ENOENT).what(), "open failed [GetLastError() = 0x2]"},
        {Win32Exception("zero", 0).what(), "zero [GetLastError() = 0x0]"},
        {Win32Exception("max", 0xFFFFFFFFu).what(), "max [GetLastError() = 0xffffffff]"},
        {HRESULTException("CoCreateInstance failed", static_cast<std::int32_t>(0x80004005)).what(),
            "CoCreateInstance failed [HRESULT = 0x80004005]"},
        {HRESULTException("access", static_cast<std::int32_t>(0x80070005)).what(), "access [HRESULT = 0x80070005]"},
        {HRESULTException("", 1).what(), " [HRESULT = 0x1]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(QclException, CodesAreKeptAndSurviveCopies)
{
    Win32Exception win("x", 1060);
    Win32Exception winCopy = win;
    EXPECT_EQ(winCopy.Code(), 1060u);
    EXPECT_STREQ(winCopy.what(), win.what());

    HRESULTException hr("y", static_cast<std::int32_t>(0x80070005));
    HRESULTException hrCopy(hr);
    EXPECT_EQ(static_cast<std::uint32_t>(hrCopy.Code()), 0x80070005u);
    EXPECT_STREQ(hrCopy.what(), hr.what());
}

TEST(QclException, CatchersOfBaseClassesSeeTheFullText)
{
    try {
        throw Win32Exception("OpenSCManager failed", 5);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "OpenSCManager failed [GetLastError() = 0x5]");
    }
    int caught = 0;
    auto throwers = {
        +[] { throw Exception("a"); },
        +[] { throw Win32Exception("b", 1); },
        +[] { throw HRESULTException("c", -1); },
    };
    for (auto thrower : throwers) {
        try {
            thrower();
        } catch (const Exception&) {
            ++caught;
        }
    }
    EXPECT_EQ(caught, 3);
    try {
        throw HRESULTException("c", -1);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "c [HRESULT = 0xffffffff]");
    }
}
