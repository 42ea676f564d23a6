/*
 * Exercises the VARIANT conversions, the BSTR and SAFEARRAY helpers and the C++ wrappers around
 * them. The conversion tests run tables through VariantChangeType and check the result code, the
 * resulting type and the value. The string and array tests follow ownership: who holds a buffer,
 * when a copy gets its own, and what a lock forbids. The last test goes through the _variant_t
 * casts, where a failed conversion arrives as a _com_error instead of a returned HRESULT.
 */
#include "platform/ole/ole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

_variant_t Text(const char* s) { return _variant_t(s); }

// One conversion: source and target type in, result code and number out. For a failing case value
// is not compared, so those rows just carry 0.
struct IntCase {
    const char* name;
    _variant_t source;
    VARTYPE target;
    HRESULT hr;
    long long value;
};

// Widens whichever integer member vt selects to long long, so that one table can hold signed,
// unsigned and boolean results. A type without a branch gives -999999, a number no row expects, so
// it shows up as a mismatch.
long long IntegerOf(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I1:
        return v.cVal;
    case VT_UI1:
        return v.bVal;
    case VT_I2:
        return v.iVal;
    case VT_UI2:
        return v.uiVal;
    case VT_I4:
        return v.lVal;
    case VT_UI4:
        return v.ulVal;
    case VT_I8:
        return v.llVal;
    case VT_BOOL:
        return v.boolVal;
    default:
        return -999999;
    }
}

TEST(VariantChangeType, NumbersFollowOleRules)
{
    // The rows sit on the edges of the ranges: 4294901860 fits 32 unsigned bits but not 32 signed
    // ones, 4294967296 is one past the unsigned maximum, and 255.6 rounds to 256, one more than a
    // byte holds. Text that is not a number at all must give a type mismatch, while a number that
    // is too large or negative for the target must give an overflow.
    const IntCase cases[] = {
        {"empty is zero", _variant_t(), VT_I4, S_OK, 0},
        {"null converts to nothing",
            [] {
                _variant_t v;
                // Set by hand because a default _variant_t is VT_EMPTY, which converts to zero,
                // whereas VT_NULL must be refused.
                v.vt = VT_NULL;
                return v;
            }(),
            VT_UI4, DISP_E_TYPEMISMATCH, 0},
        {"decimal text", Text("4294901860"), VT_UI4, S_OK, 4294901860LL},
        {"blanks around text", Text("  -12 "), VT_I4, S_OK, -12},
        {"text over the range", Text("4294967296"), VT_UI4, DISP_E_OVERFLOW, 0},
        {"negative into unsigned", Text("-1"), VT_UI4, DISP_E_OVERFLOW, 0},
        {"hex text is no number", Text("ff00"), VT_UI4, DISP_E_TYPEMISMATCH, 0},
        {"empty text is no number", Text(""), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"trailing junk", Text("12px"), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"half rounds to even (down)", Text("2.5"), VT_I4, S_OK, 2},
        {"half rounds to even (up)", Text("3.5"), VT_I4, S_OK, 4},
        {"real to byte over range", _variant_t(255.6), VT_UI1, DISP_E_OVERFLOW, 0},
        {"I4 to I2 in range", _variant_t(-32768), VT_I2, S_OK, -32768},
        {"I4 to I2 over range", _variant_t(40000), VT_I2, DISP_E_OVERFLOW, 0},
        {"UI4 to UI2 keeps low value", _variant_t(65535u), VT_UI2, S_OK, 65535},
        {"bool true is -1", _variant_t(true), VT_I4, S_OK, -1},
        {"text True to bool", Text("true"), VT_BOOL, S_OK, VARIANT_TRUE},
        {"number text to bool", Text("0"), VT_BOOL, S_OK, VARIANT_FALSE},
        {"word to bool", Text("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, 0},
        {"exponent", Text("1e3"), VT_I8, S_OK, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT out;
        HRESULT hr = VariantChangeType(&out, &c.source, 0, c.target);
        EXPECT_EQ(hr, c.hr);
        if (hr == S_OK) {
            EXPECT_EQ(out.vt, c.target);
            EXPECT_EQ(IntegerOf(out), c.value);
        } else {
            // Relies on out starting each round as VT_EMPTY; a converter that wrote a partial
            // result before failing would be caught here.
            EXPECT_EQ(out.vt, VT_EMPTY) << "a failed conversion leaves the output alone";
        }
        VariantClear(&out);
    }
}

TEST(VariantChangeType, ToText)
{
    // The flags column matters for booleans: true becomes "-1", its numeric value, unless
    // VARIANT_ALPHABOOL asks for the word.
    struct {
        _variant_t source;
        USHORT flags;
        const char* text;
    } const cases[] = {
        {_variant_t(-42), 0, "-42"},
        {_variant_t(4294967295u), 0, "4294967295"},
        {_variant_t(1.5), 0, "1.5"},
        {_variant_t(true), 0, "-1"},
        {_variant_t(true), VARIANT_ALPHABOOL, "True"},
        {_variant_t(), 0, ""},
    };
    for (const auto& c : cases) {
        VARIANT out;
        // Asserted rather than expected, since the lines below read bstrVal, which means something
        // only after a successful conversion to VT_BSTR.
        ASSERT_EQ(VariantChangeType(&out, &c.source, c.flags, VT_BSTR), S_OK);
        ASSERT_EQ(out.vt, VT_BSTR);
        EXPECT_EQ(std::string(out.bstrVal, SysStringLen(out.bstrVal)), c.text);
        VariantClear(&out);
    }
}

TEST(VariantChangeType, InPlaceReplacesTheText)
{
    // Source and destination are the same variant, so the converter has to finish reading the text
    // "77" before it overwrites or releases it.
    _variant_t v("77");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_UI2), S_OK);
    EXPECT_EQ(v.vt, VT_UI2);
    EXPECT_EQ(v.uiVal, 77);
}

TEST(Bstr, LengthCountsEmbeddedZerosAndCopiesAreDeep)
{
    // The length is passed explicitly because the text holds a zero byte: counting up to the
    // terminator would give 1 instead of 3.
    BSTR b = SysAllocStringLen("a\0b", 3);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    // false hands b over without copying it, so the test must not free b itself.
    _bstr_t owner(b, false);
    _bstr_t copy = owner;
    EXPECT_NE(copy.GetBSTR(), owner.GetBSTR());
    EXPECT_EQ(copy.str(), std::string("a\0b", 3));
    // Appending to the copy must leave the owner at 3 characters while the copy grows to 4, which
    // shows that they share no buffer.
    copy += _bstr_t("c");
    EXPECT_EQ(copy.length(), 4u);
    EXPECT_EQ(owner.length(), 3u);
}

TEST(SafeArray, BytesWithBoundsLocksAndCopies)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(a, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    std::memcpy(data, "\x01\x02\x03\x04", 4);
    // The refused destroy must leave the array usable, as everything below still works on a.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED) << "a locked array is not freed";
    ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
    // The single lock is already released, so a second release has no matching access and is an
    // error.
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
    // The upper bound is inclusive: lower bound 0 plus 4 elements minus 1 gives 3.
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr);

    // From here the array belongs to holder, so the test makes no further SafeArrayDestroy call.
    // Copying holder must duplicate the bytes, or two variants would own one array.
    _variant_t holder;
    holder.vt = VT_ARRAY | VT_UI1;
    holder.parray = a;
    _variant_t copy = holder;
    ASSERT_NE(copy.parray, a);
    EXPECT_EQ(std::memcmp(copy.parray->pvData, "\x01\x02\x03\x04", 4), 0);
}

TEST(VariantWrapper, ConversionsRaiseComErrors)
{
    _variant_t n("300");
    EXPECT_EQ(static_cast<unsigned int>(n), 300u);
    EXPECT_EQ(static_cast<short>(n), 300);
    try {
        (void)static_cast<unsigned char>(n);
        // Reached only when the cast did not throw; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "300 does not fit a byte";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_OVERFLOW);
    }
    _variant_t null;
    null.vt = VT_NULL;
    EXPECT_THROW((void)static_cast<int>(null), _com_error);
    EXPECT_EQ(static_cast<_bstr_t>(_variant_t(12)).str(), "12");
    _variant_t moved = std::move(n);
    // The moved-from variant must end up empty, so that the text has one owner when both are
    // destroyed.
    EXPECT_EQ(n.vt, VT_EMPTY);
    EXPECT_EQ(moved.vt, VT_BSTR);
}

}  // namespace
