// The picture loader's stand-in: a memory stream over a global block and picture objects
// for BMP, GIF (first frame, transparent pixels kept) and PNG streams, with the interfaces
// and results of the OLE picture API.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/ui/ui.h"

using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;
using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;
using OLE_HANDLE = UINT;

struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0, Data3 = 0;
    BYTE Data4[8] = {};
    bool operator==(const GUID& o) const;
};
using IID = GUID;
using REFIID = const IID&;
extern const IID IID_IUnknown;
extern const IID IID_IStream;
extern const IID IID_IPicture;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT CTL_E_INVALIDPICTURE = static_cast<HRESULT>(0x800A01E1);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr SHORT PICTYPE_BITMAP = 1;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

struct IStream : IUnknown {
    virtual HRESULT Read(void* out, ULONG size, ULONG* read) = 0;
};

struct IPicture : IUnknown {
    virtual HRESULT get_Handle(OLE_HANDLE* handle) = 0;
    virtual HRESULT get_Type(SHORT* type) = 0;
    virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
    virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
    // The source rectangle is in HIMETRIC with y growing upwards: (0, height, width, -height)
    // is the whole picture upright.
    virtual HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
        OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT* bounds)
        = 0;
};
using LPSTREAM = IStream*;

// A stream over the block; with `deleteOnRelease` the last release frees it.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* out);
// Reads `size` bytes of the stream (0: all that is left) as a picture.
HRESULT OleLoadPicture(LPSTREAM stream, LONG size, BOOL runMode, REFIID iid, void** out);
