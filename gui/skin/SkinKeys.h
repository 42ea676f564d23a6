// Reading a skin element's keys by target type, shared by the skin functions of the dialogs and
// of the control kit, and the registration helpers and property rows they share.
#pragma once

#include <memory>
#include <string>

#include "gui/skin/SkinClassRegistry.h"
#include "gui/skin/SkinSkinning.h"

// The element's values by target type. A key that is absent reads as absent; a value that does
// not convert raises _com_error, except colours, which then read as absent.
class SkinKeys {
public:
    explicit SkinKeys(const SkinAttributes& element) : element_(element) { }

    bool Has(const char* key) const { return element_.Has(key); }
    bool Int(const char* key, int* out) const
    {
        VARIANT v;
        if (!Convert(key, VT_I4, &v))
            return false;
        *out = v.lVal;
        return true;
    }
    bool UInt(const char* key, UINT* out) const
    {
        VARIANT v;
        if (!Convert(key, VT_UI4, &v))
            return false;
        *out = v.ulVal;
        return true;
    }
    bool Byte(const char* key, BYTE* out) const
    {
        VARIANT v;
        if (!Convert(key, VT_UI1, &v))
            return false;
        *out = v.bVal;
        return true;
    }
    bool Bool(const char* key, bool* out) const
    {
        VARIANT v;
        if (!Convert(key, VT_BOOL, &v))
            return false;
        *out = v.boolVal != VARIANT_FALSE;
        return true;
    }
    bool Text(const char* key, std::string* out) const
    {
        _variant_t value;
        if (element_.Get(key, &value) != S_OK)
            return false;
        VARIANT text;
        VariantInit(&text);
        const HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
        if (FAILED(hr))
            throw _com_error(hr);
        out->assign(text.bstrVal, SysStringLen(text.bstrVal));
        VariantClear(&text);
        return true;
    }
    bool Color(const char* key, COLORREF* out) const
    {
        _variant_t value;
        if (element_.Get(key, &value) != S_OK)
            return false;
        COLORREF colour;
        if (CSkinScheme::Instance().ParseColor(value, &colour) != S_OK)
            return false;
        *out = colour;
        return true;
    }
    // Image, icon and cursor ids are the low 16 bits of an unsigned.
    bool Id(const char* key, UINT* out) const
    {
        if (!UInt(key, out))
            return false;
        *out &= 0xFFFF;
        return true;
    }
    CImageList* ImageList(const char* key) const
    {
        UINT id;
        return Id(key, &id) ? CSkinScheme::Instance().LoadCImageList(MAKEINTRESOURCE(id)) : nullptr;
    }
    CBitmap* Bitmap(const char* key) const
    {
        UINT id;
        return Id(key, &id) ? CSkinScheme::Instance().GetImageBitmap(MAKEINTRESOURCE(id)) : nullptr;
    }
    HBITMAP BitmapHandle(const char* key) const
    {
        CBitmap* bitmap = Bitmap(key);
        return bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr;
    }

private:
    bool Convert(const char* key, VARTYPE type, VARIANT* out) const
    {
        _variant_t value;
        if (element_.Get(key, &value) != S_OK)
            return false;
        VariantInit(out);
        const HRESULT hr = VariantChangeType(out, &value, 0, type);
        if (FAILED(hr))
            throw _com_error(hr);
        return true;
    }
    const SkinAttributes& element_;
};

template <class T>
inline void IfInt(const SkinKeys& keys, const char* key, T setter)
{
    int v;
    if (keys.Int(key, &v))
        setter(v);
}
template <class T>
inline void IfBool(const SkinKeys& keys, const char* key, T setter)
{
    bool v;
    if (keys.Bool(key, &v))
        setter(v);
}
template <class T>
inline void IfColor(const SkinKeys& keys, const char* key, T setter)
{
    COLORREF v;
    if (keys.Color(key, &v))
        setter(v);
}
inline void ColorOr(const SkinKeys& keys, const char* key, COLORREF* slot)
{
    COLORREF v;
    if (keys.Color(key, &v))
        *slot = v;
}

template <class T>
std::unique_ptr<CWnd> MakeSkinObject()
{
    return std::make_unique<T>();
}

template <std::size_t N>
void EnterSkinClass(
    const char* name, SkinControlCreator creator, SkinControlConfigurator function, const SkinPropertyInfo (&rows)[N])
{
    RegisterControlClass(name, creator, function, rows, static_cast<int>(N));
}

// The rows every class has.
#define SKIN_COMMON_ROWS                                                                                               \
    {"id", SkinPropInt, "Dialog or Control ID"}, {"class", SkinPropString, nullptr},                                   \
        {"style", SkinPropStyle, "Window style"}, {"style_ex", SkinPropStyleEx, "Window extended style"},              \
        {"caption", SkinPropString, "Window caption"},                                                                 \
        {"description", SkinPropString, "Simple unique description of the ctrl"}, {"left", SkinPropInt, nullptr},      \
        {"top", SkinPropInt, nullptr}, {"width", SkinPropInt, nullptr},                                                \
    {                                                                                                                  \
        "height", SkinPropInt, nullptr                                                                                 \
    }
