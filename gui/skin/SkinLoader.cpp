// Reading "ui.xml" into the scheme: the section walk and the init section, whose values go to
// the colour store and to the message-box and browse-dialog settings.
#include <cstdio>
#include <new>

#include "gui/skin/SkinResourceRedirect.h"
#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"

namespace {

std::string g_skinPath;

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw _com_error(hr);
}

struct SysColorName {
    const char* name;
    int index;
};

constexpr SysColorName kSysColors[] = {
    {"clr_window", 5},
    {"clr_menutext", 7},
    {"clr_windowtext", 8},
    {"clr_highlight", 13},
    {"clr_highlighttext", 14},
    {"clr_graybackground", 72},
    {"clr_graytext", 17},
    {"clr_btntext", 18},
    {"clr_menu", 4},
    {"clr_menuhilight", 70},
    {"clr_menuhilighttext", 71},
    {"clr_activeborder", 10},
    {"clr_inactiveborder", 11},
    {"clr_listheadbk", 73},
    {"clr_listheadtext", 74},
    {"clr_btnnormal", 75},
    {"clr_btnselected", 76},
    {"clr_btnover", 77},
    {"clr_btnfocus", 78},
    {"clr_btndisabled", 79},
    {"clr_btntextshadow", 80},
    {"clr_lbldisabledtext", 81},
    {"clr_lbldisabledback", 82},
    {"clr_lbtext", 83},
    {"clr_lbback", 84},
    {"clr_editborder", 85},
};

// Reads the keys of one init element: each present attribute is converted and recorded.
class InitReader {
public:
    InitReader(const IXMLDOMElement& element, std::map<std::string, _variant_t>* record)
        : element_(element), record_(record)
    { }

    bool Read(const std::string& key, _variant_t* value)
    {
        Check(element_.getAttribute(key, value));
        if (value->vt == VT_NULL)
            return false;
        if (record_)
            record_->emplace(key, *value);
        return true;
    }
    int Int(const std::string& key, int absent)
    {
        _variant_t v;
        return Read(key, &v) ? static_cast<int>(v) : absent;
    }
    unsigned int Unsigned(const std::string& key, unsigned int absent)
    {
        _variant_t v;
        return Read(key, &v) ? static_cast<unsigned int>(v) : absent;
    }
    bool Text(const std::string& key, std::string* out)
    {
        _variant_t v;
        if (!Read(key, &v))
            return false;
        *out = static_cast<_bstr_t>(v).str();
        return true;
    }
    // An image-list or bitmap name: the low 16 bits of the number.
    LPCSTR Name(const std::string& key, bool* present)
    {
        _variant_t v;
        *present = Read(key, &v);
        return *present ? reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<unsigned int>(v) & 0xFFFF))
                        : nullptr;
    }

private:
    const IXMLDOMElement& element_;
    std::map<std::string, _variant_t>* record_;
};

struct FontKeys {
    std::string face;
    bool hasFace = false;
    int pointSize = 0;
    bool bold = false;
    bool italic = false;
};

FontKeys ReadFont(InitReader& r, const std::string& prefix)
{
    FontKeys f;
    f.hasFace = r.Text(prefix + "typeface", &f.face);
    f.pointSize = r.Int(prefix + "pointsize", 0);
    f.bold = r.Int(prefix + "weight", 0) > 400;
    _variant_t italic;
    if (r.Read(prefix + "italic", &italic))
        f.italic = static_cast<bool>(italic);
    return f;
}

}  // namespace

HRESULT CSkinScheme::LoadFromFile(const std::string& path)
{
    lastError_ = {};
    HRESULT hr = S_OK;
    try {
        Clear();
        DOMDocument document;
        VARIANT_BOOL ok = VARIANT_FALSE;
        hr = document.load(_variant_t(path.c_str()), &ok);
        if (SUCCEEDED(hr) && ok == VARIANT_FALSE) {
            const XmlParseError& e = document.parseError();
            lastError_ = {E_INVALIDARG, e.line, e.linepos, e.reason};
            std::fprintf(
                stderr, "skin %s: line %ld, column %ld: %s\n", path.c_str(), e.line, e.linepos, e.reason.c_str());
            return E_INVALIDARG;
        }
        if (FAILED(hr))
            return lastError_.hr = hr;
        hr = ReadDocument(document);
    } catch (const _com_error& e) {
        hr = e.Error();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        lastError_.hr = hr;
        std::fprintf(stderr, "skin %s: reading failed with 0x%08X\n", path.c_str(), static_cast<unsigned>(hr));
    }
    return hr;
}

HRESULT CSkinScheme::ReadDocument(const DOMDocument& document)
{
    Clear();
    IXMLDOMElement root;
    Check(document.get_documentElement(&root));
    if (!root)
        throw _com_error(E_POINTER);
    using Reader = void (CSkinScheme::*)(const IXMLDOMElement&);
    const std::pair<const char*, Reader> sections[] = {
        {"dialogs", &CSkinScheme::LoadDialogs},
        {"bitmaps", &CSkinScheme::LoadBitmaps},
        {"icons", &CSkinScheme::LoadIcons},
        {"cursors", &CSkinScheme::LoadCursors},
        {"strings", &CSkinScheme::LoadStrings},
        {"colors", &CSkinScheme::LoadColors},
        {"variables", &CSkinScheme::LoadVariables},
        {"binarys", &CSkinScheme::LoadBinaries},
        {"init", &CSkinScheme::LoadInit},
    };
    for (const auto& [name, reader] : sections) {
        IXMLDOMElement section = FindChildElement(root, name);
        if (section)
            (this->*reader)(section);
    }
    return S_OK;
}

void CSkinScheme::LoadInit(const IXMLDOMElement& init)
{
    // System colours.
    sysColors_.clear();
    IXMLDOMElement sys = FindChildElement(init, "sys_colors");
    if (sys) {
        InitReader r(sys, nullptr);
        _variant_t brand;
        if (r.Read("brand", &brand)) {
            unsigned int value = static_cast<unsigned int>(brand);
            SetSkinBrand(value);
            sysColors_.emplace("brand", value);
        }
        for (const auto& c : kSysColors) {
            _variant_t v;
            if (r.Read(c.name, &v))
                SetSkinSysColor(c.index, static_cast<unsigned int>(v));
        }
    }
    for (const auto& c : kSysColors)
        sysColors_.emplace(c.name, GetSkinSysColor(c.index));
    if (sys) {
        InitReader r(sys, nullptr);
        r.Text("locked", &locked_[2]);
    }

    // Message box.
    if (IXMLDOMElement mb = FindChildElement(init, "mb_init")) {
        mbValues_.clear();
        InitReader r(mb, &mbValues_);
        r.Text("locked", &locked_[0]);
        const int maxWidth = r.Int("max_width", 600), iconSpace = r.Int("icon_space", 12),
                  textBtnSpace = r.Int("text_btn_space", 12), btnsSpace = r.Int("btns_space", 12),
                  hdrDown = r.Int("hdr_down", 0), defBorder = r.Int("def_border", 4),
                  defClientBorder = r.Int("def_client_border", 4), addBorder = r.Int("add_border_width", 0),
                  btnsDistance = r.Int("btns_distance", 0);
        SetMessageBoxMetrics(
            maxWidth, iconSpace, textBtnSpace, btnsSpace, hdrDown, defBorder, defClientBorder, addBorder, btnsDistance);
        bool present = false;
        auto list = [&](const char* key) {
            LPCSTR name = r.Name(key, &present);
            return present ? LoadCImageList(name) : nullptr;
        };
        auto bitmap = [&](const char* key) -> CBitmap* {
            LPCSTR name = r.Name(key, &present);
            return present && FindImage(name) ? GetImageBitmap(name) : nullptr;
        };
        CImageList* bounds = list("img_bounds");
        CImageList* closeButton = list("img_close_btn");
        CImageList* header = list("img_header");
        CImageList* icons = list("img_icons");
        CBitmap* background = bitmap("img_bkg");
        CBitmap* sysIcon = bitmap("img_sys_icon");
        const int lt = r.Int("round_lt", -1), rt = r.Int("round_rt", -1), rb = r.Int("round_rb", -1),
                  lb = r.Int("round_lb", -1);
        const FontKeys caption = ReadFont(r, "caption_font_");
        const FontKeys text = ReadFont(r, "font_");
        const COLORREF captionColor = r.Unsigned("caption_color", 0xFFFFFF);
        const COLORREF textColor = r.Unsigned("text_color", 0);
        if (bounds) {
            const MessageBoxSettings current = GetMessageBoxSettings();
            SetMessageBoxLook(bounds, closeButton, header, icons, background, sysIcon, lt, rt, rb, lb,
                caption.hasFace ? caption.face.c_str() : current.captionFont.face.c_str(), caption.pointSize,
                caption.bold, caption.italic, text.hasFace ? text.face.c_str() : current.textFont.face.c_str(),
                text.pointSize, text.bold, text.italic, captionColor, textColor);
        }
        CImageList* naHeader = list("na_header");
        CImageList* naBounds = list("na_bounds");
        const COLORREF naText = r.Unsigned("na_text_color", 0xFFFFFFFF);
        if (naHeader)
            SetMessageBoxNaLook(naHeader, naBounds, naText);
        static const char* const kButtons[]
            = {"ok", "cancel", "yes", "no", "retry", "abort", "ignore", "try", "continue"};
        CImageList* images[9];
        for (int k = 0; k < 9; ++k)
            images[k] = list((std::string("img_") + kButtons[k]).c_str());
        if (images[0])
            SetMessageBoxButtonImages(
                images[0], images[1], images[2], images[3], images[4], images[5], images[6], images[7], images[8]);
        const unsigned int tplWidth = r.Unsigned("tpl_btn_width", 0);
        LPCSTR tplName = r.Name("img_template", &present);
        CImageList* tpl = present
            ? (tplWidth > 0 ? LoadTplCImageList(tplName, static_cast<int>(tplWidth)) : LoadCImageList(tplName))
            : nullptr;
        const unsigned int tplIcon = r.Unsigned("tpl_icon_size", 0);
        if (tpl)
            SetMessageBoxTemplate(tpl, static_cast<int>(tplIcon));
        static const char* const kDefaults[]
            = {"OK", "Cancel", "Yes", "No", "Retry", "Abort", "Ignore", "Try", "Continue"};
        std::string texts[9];
        for (int k = 0; k < 9; ++k) {
            texts[k] = kDefaults[k];
            r.Text(std::string("text_") + kButtons[k], &texts[k]);
        }
        SetMessageBoxButtonTexts(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
            texts[4].c_str(), texts[5].c_str(), texts[6].c_str(), texts[7].c_str(), texts[8].c_str());
    }

    // Browse dialog.
    if (IXMLDOMElement browse = FindChildElement(init, "browse_init")) {
        InitReader r(browse, &browseValues_);
        r.Text("locked", &locked_[1]);
        const int border = r.Int("border_width", 10), x = r.Int("sysclose_x", 7), y = r.Int("sysclose_y", 7);
        SetBrowseDialogFrame(border, x, y);
    }
}

HRESULT LoadSkin(const char* path)
{
    InstallResourceHooks();
    HRESULT hr = CSkinScheme::Instance().LoadFromFile(path ? path : "");
    if (FAILED(hr))
        RemoveResourceHooks();
    if (hr != S_OK)
        return hr;
    g_skinPath = path;
    CSkinScheme& scheme = CSkinScheme::Instance();
    if (scheme.OnDemandOption())
        scheme.BuildBitmapIndex(g_skinPath);
    InstallMenuSkinning();
    return S_OK;
}

HRESULT UnloadSkin()
{
    RemoveResourceHooks();
    CSkinScheme::Instance().Clear();
    return S_OK;
}

const std::string& GetSkinFilePath() { return g_skinPath; }
