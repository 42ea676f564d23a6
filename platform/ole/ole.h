// Automation values with the calling conventions of OLE Automation: VARIANT, BSTR and
// one-dimensional safe arrays, the conversions of VariantChangeType and the compiler's COM
// support classes. A BSTR here holds UTF-8 text behind a 32-bit byte length.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/ui/picture.h"

using OLECHAR = char;
using BSTR = OLECHAR*;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using SCODE = std::int32_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using CHAR = char;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
};

constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000D);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);

// VariantChangeType flag: VT_BOOL becomes "True"/"False" instead of "-1"/"0".
constexpr USHORT VARIANT_ALPHABOOL = 0x2;

// BSTR
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);  // bytes, without the terminator; 0 for a null BSTR

// One-dimensional safe arrays of bytes (the only element type the layer needs).
struct SAFEARRAYBOUND {
    ULONG cElements = 0;
    LONG lLbound = 0;
};
struct SAFEARRAY {
    USHORT cDims = 1;
    USHORT fFeatures = 0;
    ULONG cbElements = 1;
    ULONG cLocks = 0;
    void* pvData = nullptr;
    SAFEARRAYBOUND rgsabound[1];
};
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** out);

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    WORD wReserved1 = 0, wReserved2 = 0, wReserved3 = 0;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        SHORT iVal;
        USHORT uiVal;
        CHAR cVal;
        BYTE bVal;
        int intVal;
        UINT uintVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        SAFEARRAY* parray;
    };
    VARIANT() : llVal(0) { }
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts with OLE's rules: VT_EMPTY gives 0 or ""; VT_NULL converts to nothing
// (DISP_E_TYPEMISMATCH); numbers out of the target's range give DISP_E_OVERFLOW; reals round half
// to even; text is read as a decimal number (or "True"/"False" for VT_BOOL) with surrounding blanks.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// The compiler's COM support classes.
class _com_error : public std::exception {
public:
    explicit _com_error(HRESULT hr) noexcept;
    HRESULT Error() const noexcept { return hr_; }
    const char* ErrorMessage() const noexcept { return message_; }
    const char* what() const noexcept override { return message_; }

private:
    HRESULT hr_;
    char message_[48];
};

// Raises _com_error for a failed result.
inline void _com_issue_error(HRESULT hr) { throw _com_error(hr); }
inline void _com_util_check(HRESULT hr)
{
    if (FAILED(hr))
        _com_issue_error(hr);
}

class _bstr_t {
public:
    _bstr_t() = default;
    _bstr_t(const char* text);
    _bstr_t(std::string_view text);
    _bstr_t(BSTR text, bool copy);  // copy=false takes ownership
    _bstr_t(const _bstr_t& other);
    _bstr_t(_bstr_t&& other) noexcept;
    _bstr_t& operator=(const _bstr_t& other);
    _bstr_t& operator=(_bstr_t&& other) noexcept;
    ~_bstr_t();

    operator const char*() const { return bstr_ ? bstr_ : ""; }
    BSTR GetBSTR() const { return bstr_; }
    BSTR copy() const { return bstr_ ? SysAllocStringLen(bstr_, SysStringLen(bstr_)) : nullptr; }
    BSTR Detach();
    UINT length() const { return SysStringLen(bstr_); }
    std::string str() const { return std::string(static_cast<const char*>(*this), length()); }
    bool operator==(const _bstr_t& other) const { return str() == other.str(); }
    bool operator!=(const _bstr_t& other) const { return !(*this == other); }
    _bstr_t& operator+=(const _bstr_t& other);

private:
    BSTR bstr_ = nullptr;
};

class _variant_t : public VARIANT {
public:
    _variant_t() = default;
    _variant_t(const VARIANT& v);
    _variant_t(const _variant_t& v);
    _variant_t(_variant_t&& v) noexcept;
    _variant_t(VARIANT& v, bool copy);  // copy=false takes the value over and empties v
    _variant_t(short v);
    _variant_t(int v);  // VT_I4
    _variant_t(unsigned int v);  // VT_UI4
    _variant_t(long long v);  // VT_I8
    _variant_t(unsigned char v);
    _variant_t(double v);
    _variant_t(bool v);
    _variant_t(const char* text);
    _variant_t(const _bstr_t& text);
    _variant_t& operator=(const _variant_t& v);
    _variant_t& operator=(_variant_t&& v) noexcept;
    ~_variant_t();

    // Each conversion raises _com_error when VariantChangeType fails.
    operator short() const;
    operator unsigned short() const;
    operator int() const;
    operator long long() const;
    operator unsigned int() const;
    operator unsigned char() const;
    operator char() const;
    operator double() const;
    operator bool() const;
    operator _bstr_t() const;

    void ChangeType(VARTYPE vt, const _variant_t* src = nullptr);
    void Clear();
    VARIANT Detach();

private:
    _variant_t converted(VARTYPE vt) const;
};
