// Automation values over plain memory: BSTRs are a 32-bit length, the UTF-8 bytes and a
// terminator; safe arrays are one-dimensional byte vectors.
#include "platform/ole/ole.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

namespace {

// A BSTR points just past this prefix, so allocating, freeing and reading the length must all step
// by the same amount.
constexpr std::size_t kLengthPrefix = sizeof(std::uint32_t);

// A source value reduced to what the conversions need.
struct Scalar {
    // Tells which member holds the value: i for Int, d for Real, text for Text. The other members
    // aren't meaningful.
    enum Kind { Int, Real, Text } kind = Int;
    // Wide enough for the signed and unsigned 64-bit ranges together, so one range check serves
    // every integer target.
    __int128 i = 0;
    double d = 0;
    // Set only for a VT_BOOL source, so that text output can tell True from the number -1.
    bool isBool = false;
    std::string text;
};

// Returns a view into the caller's storage, which must outlive it. The casts matter because
// isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// Reads decimal text as OLE does for numbers: optional sign, digits, optional fraction and
// exponent. Hexadecimal, "inf" and "nan" are not numbers here.
HRESULT ParseNumber(std::string_view text, Scalar* out)
{
    std::string_view s = Trim(text);
    if (s.empty())
        return DISP_E_TYPEMISMATCH;
    std::size_t k = 0;
    bool negative = false;
    // The text isn't empty here, so s[k] exists. A sign on its own is rejected below for having no
    // digits.
    if (s[k] == '+' || s[k] == '-')
        negative = s[k++] == '-';
    std::size_t digits = 0;
    __int128 value = 0;
    bool overflow = false;
    while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
        // A value up to 2^100 can take one more digit and stay far inside 128 bits. Beyond that
        // the digits are still consumed, so the syntax is checked to the end, and the number is
        // read as a double instead.
        if (value > (static_cast<__int128>(1) << 100))
            overflow = true;
        else
            value = value * 10 + (s[k] - '0');
        ++k, ++digits;
    }
    bool real = false;
    if (k < s.size() && s[k] == '.') {
        real = true;
        ++k;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])))
            ++k, ++digits;
    }
    // Digits on both sides of the point are counted together, so ".5" and "5." pass while "."
    // fails.
    if (digits == 0)
        return DISP_E_TYPEMISMATCH;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        real = true;
        ++k;
        if (k < s.size() && (s[k] == '+' || s[k] == '-'))
            ++k;
        std::size_t expDigits = 0;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])))
            ++k, ++expDigits;
        if (expDigits == 0)
            return DISP_E_TYPEMISMATCH;
    }
    // Anything left over makes the text no number: "12abc" stops at "a" and "0x10" at "x".
    if (k != s.size())
        return DISP_E_TYPEMISMATCH;
    // The syntax is already checked, so strtod never meets the forms it would accept and this
    // parser doesn't. Plain digits stay Int to keep values exact that a double would round, such
    // as 9007199254740993.
    if (real || overflow) {
        out->kind = Scalar::Real;
        out->d = std::strtod(std::string(s).c_str(), nullptr);
    } else {
        out->kind = Scalar::Int;
        out->i = negative ? -value : value;
    }
    return S_OK;
}

// Expects a freshly constructed Scalar: the integer cases set only i and rely on kind being Int
// already. VT_NULL, VT_ERROR and arrays end in the default case.
HRESULT ToScalar(const VARIANT& v, Scalar* out)
{
    switch (v.vt) {
    case VT_EMPTY:
        out->i = 0;
        return S_OK;
    case VT_I1:
        out->i = v.cVal;
        return S_OK;
    case VT_UI1:
        out->i = v.bVal;
        return S_OK;
    case VT_I2:
        out->i = v.iVal;
        return S_OK;
    case VT_UI2:
        out->i = v.uiVal;
        return S_OK;
    case VT_I4:
        out->i = v.lVal;
        return S_OK;
    case VT_UI4:
        out->i = v.ulVal;
        return S_OK;
    case VT_INT:
        out->i = v.intVal;
        return S_OK;
    case VT_UINT:
        out->i = v.uintVal;
        return S_OK;
    case VT_I8:
        out->i = v.llVal;
        return S_OK;
    case VT_UI8:
        out->i = v.ullVal;
        return S_OK;
    case VT_BOOL:
        // Any nonzero boolVal becomes -1, the numeric value of True.
        out->i = v.boolVal ? -1 : 0;
        out->isBool = true;
        return S_OK;
    case VT_R8:
        out->kind = Scalar::Real;
        out->d = v.dblVal;
        return S_OK;
    case VT_BSTR:
        out->kind = Scalar::Text;
        // The length comes from the prefix rather than a terminator, so zero bytes inside the
        // string survive. A null BSTR reads as empty.
        out->text.assign(v.bstrVal ? v.bstrVal : "", SysStringLen(v.bstrVal));
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// The integer value of a scalar within [low, high]; reals round half to even.
HRESULT ToInteger(const Scalar& s, __int128 low, __int128 high, __int128* out)
{
    // Text must have been parsed into Int or Real before this call, since only i and d are looked
    // at.
    __int128 value = s.i;
    if (s.kind == Scalar::Real) {
        // So 2.5 gives 2 and 3.5 gives 4.
        double r = std::nearbyint(s.d);  // the default rounding mode is half to even
        // Converting NaN, an infinity or a huge double to an integer is undefined, so this must
        // come before the cast. The bounds are loose, a little outside what the 64-bit targets
        // need; the exact limits are checked afterwards.
        if (!std::isfinite(r) || r < -1.8e19 || r > 1.9e19)
            return DISP_E_OVERFLOW;
        value = static_cast<__int128>(r);
    }
    if (value < low || value > high)
        return DISP_E_OVERFLOW;
    *out = value;
    return S_OK;
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. Large values
// switch to an exponent, so 1e20 prints as 1E+20.
std::string FormatReal(double d)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15G", d);
    return buffer;
}

std::string FormatInt(__int128 value)
{
    bool negative = value < 0;
    // Negating in the unsigned type is defined even for the smallest value, whose positive
    // counterpart doesn't fit the signed type.
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(value) : value;
    std::string digits;
    // The body runs at least once, so zero gives "0" and not an empty string.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u != 0);
    return negative ? "-" + digits : digits;
}

// The limits of T decide the accepted range, and out gets its type and value only after that
// check. Storing 300 as BYTE gives DISP_E_OVERFLOW, and so does -1 for an unsigned target.
template <typename T>
HRESULT StoreInteger(const Scalar& s, VARIANT* out, VARTYPE vt, T VARIANT::*field)
{
    __int128 value = 0;
    HRESULT hr = ToInteger(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &value);
    if (FAILED(hr))
        return hr;
    out->vt = vt;
    out->*field = static_cast<T>(value);
    return S_OK;
}

}  // namespace

// Length counts bytes without the terminator: "abc" takes 4 + 3 + 1 = 8 bytes and stores 3 in the
// prefix. With a null text the caller gets a zeroed buffer of that length to fill. The result must
// be released with SysFreeString.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    auto* block = static_cast<char*>(std::malloc(kLengthPrefix + length + 1));
    if (!block)
        return nullptr;
    std::uint32_t size = length;
    std::memcpy(block, &size, kLengthPrefix);
    char* bstr = block + kLengthPrefix;
    if (text)
        std::memcpy(bstr, text, length);
    else
        std::memset(bstr, 0, length);
    bstr[length] = '\0';
    return bstr;
}

// Measures with strlen, so it stops at the first zero byte; text with embedded zeros needs
// SysAllocStringLen.
BSTR SysAllocString(const OLECHAR* text)
{
    return text ? SysAllocStringLen(text, static_cast<UINT>(std::strlen(text))) : nullptr;
}

void SysFreeString(BSTR text)
{
    // The block begins at the prefix, so free needs that address and not the text pointer. Only
    // strings from the two allocators above may be passed.
    if (text)
        std::free(text - kLengthPrefix);
}

UINT SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    std::uint32_t size = 0;
    std::memcpy(&size, text - kLengthPrefix, kLengthPrefix);
    return size;
}

// The elements start as zero. The caller owns the array and releases it with SafeArrayDestroy.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements)
{
    if (vt != VT_UI1 && vt != VT_I1)
        return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY;
    if (!array)
        return nullptr;
    array->rgsabound[0].cElements = elements;
    array->rgsabound[0].lLbound = lowerBound;
    // An empty array still gets one byte, so a null pvData can only mean that memory ran out.
    array->pvData = std::calloc(elements ? elements : 1, 1);
    if (!array->pvData) {
        delete array;
        return nullptr;
    }
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return S_OK;
    // A locked array may have its data pointer in use, so it is kept whole and the caller must
    // unlock it and try again.
    if (array->cLocks != 0)
        return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    delete array;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    // Without this check an unmatched unlock would wrap the unsigned count round and leave the
    // array locked for good.
    if (array->cLocks == 0)
        return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

// Takes a lock along with the pointer, so each successful call needs one SafeArrayUnaccessData
// before the array can be destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data)
        return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    // Dimensions are numbered from 1, and there is just one.
    if (dim != 1)
        return static_cast<HRESULT>(0x8002000B);  // DISP_E_BADINDEX
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    // The upper bound is inclusive: lower bound 0 with 4 elements gives 3. An empty array gives
    // one less than its lower bound, so a loop from lower to upper doesn't run.
    if (dim != 1)
        return static_cast<HRESULT>(0x8002000B);
    *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
    return S_OK;
}

// A null source is a success with a null result, so callers must look at the HRESULT to detect
// failure. The copy starts unlocked, whatever the lock count of the source.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!array)
        return S_OK;
    SAFEARRAY* copy = SafeArrayCreateVector(VT_UI1, array->rgsabound[0].lLbound, array->rgsabound[0].cElements);
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy->pvData, array->pvData, array->rgsabound[0].cElements);
    *out = copy;
    return S_OK;
}

// Overwrites without releasing anything. Use it on fresh storage or after the content has been
// handed on; VariantClear is for a value that is still owned.
void VariantInit(VARIANT* v)
{
    v->vt = VT_EMPTY;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    else if (v->vt == (VT_ARRAY | VT_UI1)) {
        // When the array is locked, the variant keeps its type and pointer, so the clear can be
        // repeated after unlocking.
        HRESULT hr = SafeArrayDestroy(v->parray);
        if (FAILED(hr))
            return hr;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    // The duplicate is complete before dest is touched, so running out of memory leaves dest as it
    // was. Copying llVal carries the bits of plain values; strings and byte arrays then get
    // storage of their own.
    VARIANT copy;
    copy.vt = src->vt;
    copy.llVal = src->llVal;
    if (src->vt == VT_BSTR && src->bstrVal) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if (src->vt == (VT_ARRAY | VT_UI1)) {
        HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr))
            return hr;
    }
    if (dest != src) {
        HRESULT hr = VariantClear(dest);
        if (FAILED(hr)) {
            // VARIANT has no destructor, so the duplicate has to be released by hand.
            VariantClear(&copy);
            return hr;
        }
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (src->vt == vt)
        return dest == src ? S_OK : VariantCopy(dest, src);
    // The result is built apart from dest. A failed conversion therefore leaves dest unchanged,
    // and dest may be the same variant as src.
    VARIANT result;
    if (vt == VT_EMPTY) {
        // nothing to convert
    } else if (src->vt == VT_NULL) {
        return DISP_E_TYPEMISMATCH;
    } else if (vt == VT_NULL) {
        result.vt = VT_NULL;
    } else {
        Scalar s;
        HRESULT hr = ToScalar(*src, &s);
        if (FAILED(hr))
            return hr;
        // Text is interpreted only for non-text targets. "True" and "False" are words for VT_BOOL
        // alone; with a numeric target they fail as numbers.
        if (s.kind == Scalar::Text && vt != VT_BSTR) {
            std::string_view t = Trim(s.text);
            if (vt == VT_BOOL && (EqualsNoCase(t, "True") || EqualsNoCase(t, "False"))) {
                s.kind = Scalar::Int;
                s.i = EqualsNoCase(t, "True") ? -1 : 0;
            } else {
                // ParseNumber reads s.text while writing to s, which works because it changes only
                // kind, i and d.
                hr = ParseNumber(s.text, &s);
                if (FAILED(hr))
                    return hr;
            }
        }
        switch (vt) {
        case VT_I1:
            hr = StoreInteger<CHAR>(s, &result, vt, &VARIANT::cVal);
            break;
        case VT_UI1:
            hr = StoreInteger<BYTE>(s, &result, vt, &VARIANT::bVal);
            break;
        case VT_I2:
            hr = StoreInteger<SHORT>(s, &result, vt, &VARIANT::iVal);
            break;
        case VT_UI2:
            hr = StoreInteger<USHORT>(s, &result, vt, &VARIANT::uiVal);
            break;
        case VT_I4:
            hr = StoreInteger<LONG>(s, &result, vt, &VARIANT::lVal);
            break;
        case VT_UI4:
            hr = StoreInteger<ULONG>(s, &result, vt, &VARIANT::ulVal);
            break;
        case VT_INT:
            hr = StoreInteger<int>(s, &result, vt, &VARIANT::intVal);
            break;
        case VT_UINT:
            hr = StoreInteger<UINT>(s, &result, vt, &VARIANT::uintVal);
            break;
        case VT_I8:
            hr = StoreInteger<LONGLONG>(s, &result, vt, &VARIANT::llVal);
            break;
        case VT_UI8:
            hr = StoreInteger<ULONGLONG>(s, &result, vt, &VARIANT::ullVal);
            break;
        case VT_R8:
            result.vt = VT_R8;
            // Integers beyond 2^53 may be rounded here.
            result.dblVal = s.kind == Scalar::Real ? s.d : static_cast<double>(s.i);
            break;
        case VT_BOOL:
            result.vt = VT_BOOL;
            // Any nonzero number is true, so the text "2" and the real 0.5 both give VARIANT_TRUE.
            result.boolVal = (s.kind == Scalar::Real ? s.d != 0 : s.i != 0) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_BSTR: {
            // Stays empty for a VT_EMPTY source, which is how that becomes "" and not "0". A
            // boolean without VARIANT_ALPHABOOL goes through FormatInt and gives "-1" or "0".
            std::string text;
            if (s.kind == Scalar::Text)
                text = s.text;
            else if (s.kind == Scalar::Real)
                text = FormatReal(s.d);
            else if (s.isBool && (flags & VARIANT_ALPHABOOL))
                text = s.i ? "True" : "False";
            else if (src->vt != VT_EMPTY)
                text = FormatInt(s.i);
            result.vt = VT_BSTR;
            result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!result.bstrVal)
                return E_OUTOFMEMORY;
            break;
        }
        default:
            return DISP_E_BADVARTYPE;
        }
        if (FAILED(hr))
            return hr;
    }
    // Src isn't read after this point, since it may be the variant being cleared. If dest holds a
    // locked array the clear fails, and the finished result must be released.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}

_com_error::_com_error(HRESULT hr) noexcept : hr_(hr)
{
    // The message is formatted into a fixed member buffer, so creating the exception allocates no
    // memory for it.
    std::snprintf(message_, sizeof message_, "HRESULT 0x%08X", static_cast<unsigned>(hr));
}

_bstr_t::_bstr_t(const char* text) : bstr_(SysAllocString(text))
{
    // A null text is allowed and leaves a null BSTR; only a failed allocation throws.
    if (text && !bstr_)
        throw _com_error(E_OUTOFMEMORY);
}

_bstr_t::_bstr_t(std::string_view text) : bstr_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
{
    // An empty view still gives a non-null BSTR of length 0, so null here means failure.
    if (!bstr_)
        throw _com_error(E_OUTOFMEMORY);
}

// With copy false the pointer must come from the SysAllocString functions, because the destructor
// frees it.
_bstr_t::_bstr_t(BSTR text, bool copy) : bstr_(copy && text ? SysAllocStringLen(text, SysStringLen(text)) : text)
{
    if (copy && text && !bstr_)
        throw _com_error(E_OUTOFMEMORY);
}

_bstr_t::_bstr_t(const _bstr_t& other) : bstr_(other.copy()) { }
_bstr_t::_bstr_t(_bstr_t&& other) noexcept : bstr_(std::exchange(other.bstr_, nullptr)) { }

_bstr_t& _bstr_t::operator=(const _bstr_t& other)
{
    if (this != &other) {
        // The copy is taken before the old string is freed. The self check merely saves an
        // allocation here.
        BSTR copy = other.copy();
        SysFreeString(bstr_);
        bstr_ = copy;
    }
    return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& other) noexcept
{
    // Here the self check is essential: without it the string would be freed and its dangling
    // pointer stored again.
    if (this != &other) {
        SysFreeString(bstr_);
        bstr_ = std::exchange(other.bstr_, nullptr);
    }
    return *this;
}

_bstr_t::~_bstr_t() { SysFreeString(bstr_); }

// The caller now owns the string and must free it with SysFreeString.
BSTR _bstr_t::Detach() { return std::exchange(bstr_, nullptr); }

_bstr_t& _bstr_t::operator+=(const _bstr_t& other)
{
    *this = _bstr_t(str() + other.str());
    return *this;
}

// The base is already VT_EMPTY when VariantCopy runs. That matters, as VariantCopy clears its
// destination and would otherwise act on random content.
_variant_t::_variant_t(const VARIANT& v) { _com_util_check(VariantCopy(this, &v)); }
_variant_t::_variant_t(const _variant_t& v) : VARIANT() { _com_util_check(VariantCopy(this, &v)); }
// The base takes the bits over and the source is emptied, so a string or array keeps a single
// owner.
_variant_t::_variant_t(_variant_t&& v) noexcept : VARIANT(v) { VariantInit(&v); }

_variant_t::_variant_t(VARIANT& v, bool copy)
{
    if (copy) {
        _com_util_check(VariantCopy(this, &v));
    } else {
        static_cast<VARIANT&>(*this) = v;
        VariantInit(&v);
    }
}

_variant_t::_variant_t(short v)
{
    vt = VT_I2;
    iVal = v;
}
_variant_t::_variant_t(int v)
{
    vt = VT_I4;
    lVal = v;
}
_variant_t::_variant_t(unsigned int v)
{
    vt = VT_UI4;
    ulVal = v;
}
_variant_t::_variant_t(long long v)
{
    vt = VT_I8;
    llVal = v;
}
_variant_t::_variant_t(unsigned char v)
{
    vt = VT_UI1;
    bVal = v;
}
_variant_t::_variant_t(double v)
{
    vt = VT_R8;
    dblVal = v;
}
_variant_t::_variant_t(bool v)
{
    vt = VT_BOOL;
    boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
}

// A null pointer becomes an empty string, not VT_EMPTY.
_variant_t::_variant_t(const char* text) : _variant_t(_bstr_t(text ? text : "")) { }

_variant_t::_variant_t(const _bstr_t& text)
{
    vt = VT_BSTR;
    bstrVal = text.copy();
    // A null _bstr_t copies to null, so it is replaced by an allocated empty string.
    if (!bstrVal)
        bstrVal = SysAllocString("");
}

_variant_t& _variant_t::operator=(const _variant_t& v)
{
    _com_util_check(VariantCopy(this, &v));
    return *this;
}

_variant_t& _variant_t::operator=(_variant_t&& v) noexcept
{
    if (this != &v) {
        VariantClear(this);
        static_cast<VARIANT&>(*this) = v;
        // The source must forget its content, or both destructors would free the same string or
        // array.
        VariantInit(&v);
    }
    return *this;
}

_variant_t::~_variant_t() { VariantClear(this); }

// Converts into a temporary and leaves this object unchanged. The operators below read a plain
// number out of that temporary before it is destroyed.
_variant_t _variant_t::converted(VARTYPE type) const
{
    _variant_t out;
    // No flags are passed, so a boolean turned into text through here reads "-1" or "0".
    _com_util_check(VariantChangeType(&out, this, 0, type));
    return out;
}

_variant_t::operator short() const { return converted(VT_I2).iVal; }
_variant_t::operator unsigned short() const { return converted(VT_UI2).uiVal; }
_variant_t::operator int() const { return converted(VT_I4).lVal; }
_variant_t::operator long long() const { return converted(VT_I8).llVal; }
_variant_t::operator unsigned int() const { return converted(VT_UI4).ulVal; }
_variant_t::operator unsigned char() const { return converted(VT_UI1).bVal; }
_variant_t::operator char() const { return converted(VT_I1).cVal; }
_variant_t::operator double() const { return converted(VT_R8).dblVal; }
_variant_t::operator bool() const { return converted(VT_BOOL).boolVal != VARIANT_FALSE; }

_variant_t::operator _bstr_t() const
{
    _variant_t text = converted(VT_BSTR);
    // Must copy, because text frees its own string when it goes out of scope.
    return _bstr_t(text.bstrVal, true);
}

void _variant_t::ChangeType(VARTYPE type, const _variant_t* src)
{
    // Without src the conversion happens in place, and a failure throws with the old value still
    // there.
    _com_util_check(VariantChangeType(this, src ? src : this, 0, type));
}

void _variant_t::Clear() { _com_util_check(VariantClear(this)); }

VARIANT _variant_t::Detach()
{
    // Hands over the bits without copying any string or array. The plain VARIANT doesn't clean up
    // after itself, so the caller has to call VariantClear on it.
    VARIANT out = *this;
    VariantInit(this);
    return out;
}
