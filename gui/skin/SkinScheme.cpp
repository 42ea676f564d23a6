#include "gui/skin/SkinScheme.h"

#include "gui/skin/SkinSkinning.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(HRESULT hr)
{
    if (FAILED(hr))
        throw _com_error(hr);
}

_variant_t Attribute(const IXMLDOMElement& element, const char* name)
{
    _variant_t value;
    Check(element.getAttribute(name, &value));
    return value;
}

bool Present(const VARIANT& v) { return v.vt != VT_EMPTY && v.vt != VT_NULL; }

std::string TextOf(const _variant_t& v) { return static_cast<_bstr_t>(v).str(); }

IXMLDOMElement AsElement(const IXMLDOMNode& node)
{
    IXMLDOMElement element;
    Check(node.QueryElement(&element));
    return element;
}

std::vector<IXMLDOMNode> ChildNodes(const IXMLDOMNode& node)
{
    std::vector<IXMLDOMNode> children;
    Check(node.get_childNodes(&children));
    return children;
}

std::u16string Utf16(const std::string& s)
{
    std::u16string out;
    for (std::size_t k = 0; k < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        char32_t cp = 0xFFFD;
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (len == 1) {
            cp = c < 0x80 ? c : 0xFFFD;
        } else if (k + len <= s.size()) {
            cp = c & (0x7F >> len);
            for (std::size_t j = 1; j < len; ++j)
                cp = cp << 6 | (static_cast<unsigned char>(s[k + j]) & 0x3F);
        }
        k += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

class TemplateWriter {
public:
    explicit TemplateWriter(std::vector<BYTE>& out) : out_(out) { }
    template <typename T>
    void Put(T value)
    {
        const auto* p = reinterpret_cast<const BYTE*>(&value);
        out_.insert(out_.end(), p, p + sizeof value);
    }
    void Align()
    {
        if (out_.size() % 2)
            out_.push_back(0);
    }
    void Wide(const std::u16string& s)
    {
        for (char16_t c : s)
            Put<WORD>(c);
        Put<WORD>(0);
    }

private:
    std::vector<BYTE>& out_;
};

}  // namespace

HRESULT SkinAttributes::Get(const std::string& name, VARIANT* out) const
{
    if (!out)
        return E_POINTER;
    auto it = values_.find(name);
    if (it == values_.end())
        return E_INVALIDARG;
    return VariantCopy(out, &it->second);
}

HRESULT SkinAttributes::GetDescription(const VARIANT** out) const
{
    if (!out)
        return E_POINTER;
    auto it = values_.find("description");
    if (it == values_.end())
        return E_INVALIDARG;
    *out = &it->second;
    return S_OK;
}

CSkinImage::CSkinImage(const IXMLDOMElement& element, UINT imageId) : id(imageId)
{
    _variant_t count = Attribute(element, "count");
    single = !Present(count) || static_cast<int>(count) == 0;
    _variant_t maskValue = Attribute(element, "mask");
    if (Present(maskValue))
        mask = static_cast<unsigned int>(maskValue);
    Check(element.get_nodeTypedValue(&source));
    if (source.vt != (VT_ARRAY | VT_UI1))
        source.Clear();
    if (source.vt != VT_EMPTY)
        Check(SafeArrayLock(source.parray));
}

CSkinImage::~CSkinImage() { FreeContents(); }

void CSkinImage::FreeContents()
{
    if (source.vt == (VT_ARRAY | VT_UI1))
        SafeArrayUnlock(source.parray);
    source.Clear();
    bits.clear();
    bitmap.reset();
}

CSkinImageList::CSkinImageList(const IXMLDOMElement& element, UINT imageId) : CSkinImage(element, imageId)
{
    _variant_t value = Attribute(element, "count");
    count = Present(value) ? static_cast<int>(value) : 0;
}

CSkinBinary::CSkinBinary(const IXMLDOMElement& element)
{
    _variant_t bintype = Attribute(element, "bintype");
    type = TextOf(bintype);
    Check(element.get_nodeTypedValue(&data));
}

const BYTE* CSkinDialogData::GetTemplate()
{
    if (!templateBytes_.empty())
        return templateBytes_.data();
    if (elements.empty())
        return nullptr;
    const SkinAttributes& a = elements.front();
    auto get = [&](const char* name, _variant_t* v) { return a.Get(name, v) == S_OK; };
    DWORD helpId = 0, exStyle = 0, style = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::string caption, face;
    _variant_t v;
    if (get("help_id", &v))
        helpId = static_cast<unsigned int>(v);
    if (get("style_ex", &v))
        exStyle = static_cast<unsigned int>(v);
    if (get("style", &v))
        style = static_cast<unsigned int>(v);
    if (get("left", &v))
        x = static_cast<short>(v);
    if (get("top", &v))
        y = static_cast<short>(v);
    if (get("width", &v))
        cx = static_cast<short>(v);
    if (get("height", &v))
        cy = static_cast<short>(v);
    if (get("caption", &v))
        caption = TextOf(v);
    if (get("font_pointsize", &v))
        pointSize = static_cast<unsigned short>(v);
    if (get("font_weight", &v))
        weight = static_cast<unsigned short>(v);
    if (get("font_italic", &v))
        italic = static_cast<unsigned char>(v);
    if (get("font_charset", &v))
        charset = static_cast<unsigned char>(v);
    if (get("font_typeface", &v)) {
        face = TextOf(v);
        if ((style & 0x48) && face == "MS Shell Dlg")
            style &= ~0x08u;
    }
    std::vector<BYTE> out;
    TemplateWriter w(out);
    w.Put<WORD>(1);
    w.Put<WORD>(0xFFFF);
    w.Put<DWORD>(helpId);
    w.Put<DWORD>(exStyle);
    w.Put<DWORD>(style);
    w.Put<WORD>(0);  // no item templates: the dialog base creates the controls
    w.Put<SHORT>(x);
    w.Put<SHORT>(y);
    w.Put<SHORT>(cx);
    w.Put<SHORT>(cy);
    w.Align();
    w.Put<WORD>(0);  // menu
    w.Align();
    w.Put<WORD>(0);  // class
    w.Align();
    w.Wide(Utf16(caption));
    if (style & 0x48) {
        w.Put<WORD>(pointSize);
        w.Put<WORD>(weight);
        w.Put<BYTE>(italic);
        w.Put<BYTE>(charset);
        w.Align();
        w.Wide(Utf16(face));
    }
    templateBytes_ = std::move(out);
    return templateBytes_.data();
}

IXMLDOMElement FindChildElement(const IXMLDOMElement& parent, const std::string& name)
{
    IXMLDOMElement found;
    for (const IXMLDOMNode& child : ChildNodes(parent)) {
        _bstr_t childName;
        Check(child.get_nodeName(&childName));
        if (childName.str() == name)
            found = AsElement(child);
    }
    return found;
}

std::string ReadElementText(const IXMLDOMElement& element)
{
    auto children = ChildNodes(element);
    if (children.empty())
        return {};
    _bstr_t text;
    Check(children.front().get_text(&text));
    return text.str();
}

COLORREF ReadRgbAttribute(const IXMLDOMElement& element)
{
    return static_cast<unsigned int>(Attribute(element, "rgb"));
}

_variant_t ReadValueAttribute(const IXMLDOMElement& element) { return Attribute(element, "value"); }

CSkinScheme& CSkinScheme::Instance()
{
    static CSkinScheme scheme;
    return scheme;
}

CSkinScheme::CSkinScheme() { RegisterSkinClasses(); }

CSkinScheme::~CSkinScheme() = default;

void CSkinScheme::WriteLog(std::string_view line)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    log_.WriteLine(line);
}

void CSkinScheme::Clear()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    onDemand_ = false;
    bitmapIndex_.clear();
    dialogs_.clear();
    images_.clear();
    imageLists_.clear();
    templateLists_.clear();
    icons_.clear();
    cursors_.clear();
    strings_.clear();
    colors_.clear();
    sysColors_.clear();
    variables_.clear();
}

void CSkinScheme::LoadDialogs(const IXMLDOMElement& section)
{
    dialogs_.clear();
    for (const IXMLDOMNode& node : ChildNodes(section)) {
        IXMLDOMElement element = AsElement(node);
        std::string key = TextOf(Attribute(element, "id"));
        auto dialog = std::make_shared<CSkinDialogData>();
        auto readSet = [](const IXMLDOMElement& e) {
            std::vector<std::pair<std::string, _variant_t>> all;
            Check(e.get_attributes(&all));
            SkinAttributes set;
            for (auto& [name, value] : all)
                set.Set(name, value);
            return set;
        };
        SkinAttributes own = readSet(element);
        own.Remove("locked");
        dialog->elements.push_back(std::move(own));
        IXMLDOMElement controls = FindChildElement(element, "controls");
        if (controls) {
            for (const IXMLDOMNode& control : ChildNodes(controls)) {
                IXMLDOMElement c;
                if (control.QueryElement(&c) != S_OK)
                    continue;  // a comment among the controls
                dialog->elements.push_back(readSet(c));
            }
        }
        dialogs_.emplace(key, std::move(dialog));
    }
}

void CSkinScheme::LoadBitmaps(const IXMLDOMElement& section)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    images_.clear();
    imageLists_.clear();
    templateLists_.clear();
    for (const IXMLDOMNode& node : ChildNodes(section)) {
        IXMLDOMElement element = AsElement(node);
        _variant_t id = Attribute(element, "id");
        std::string key = TextOf(id);
        _variant_t count = Attribute(element, "count");
        if (Present(count) && static_cast<int>(count) > 0) {
            if (!imageLists_.count(key))
                imageLists_.emplace(key, std::make_shared<CSkinImageList>(element, static_cast<unsigned int>(id)));
        } else if (!images_.count(key)) {
            images_.emplace(key, std::make_shared<CSkinImage>(element, static_cast<unsigned int>(id)));
        }
    }
}

namespace {

void LoadFileBytes(const IXMLDOMElement& section, std::map<std::string, std::shared_ptr<_variant_t>>& table)
{
    table.clear();
    for (const IXMLDOMNode& node : ChildNodes(section)) {
        IXMLDOMElement element = AsElement(node);
        std::string key = TextOf(Attribute(element, "id"));
        auto bytes = std::make_shared<_variant_t>();
        Check(element.get_nodeTypedValue(bytes.get()));
        table.emplace(key, std::move(bytes));
    }
}

}  // namespace

void CSkinScheme::LoadIcons(const IXMLDOMElement& section) { LoadFileBytes(section, icons_); }
void CSkinScheme::LoadCursors(const IXMLDOMElement& section) { LoadFileBytes(section, cursors_); }

void CSkinScheme::LoadBinaries(const IXMLDOMElement& section)
{
    binaries_.clear();
    for (const IXMLDOMNode& node : ChildNodes(section)) {
        IXMLDOMElement element = AsElement(node);
        std::string key = TextOf(Attribute(element, "id"));
        if (!binaries_.count(key))
            binaries_.emplace(key, std::make_shared<CSkinBinary>(element));
    }
}

void CSkinScheme::LoadStrings(const IXMLDOMElement& section)
{
    strings_.clear();
    for (const IXMLDOMNode& node : ChildNodes(section)) {
        IXMLDOMElement element = AsElement(node);
        _variant_t id = Attribute(element, "id");
        std::string text = ReadElementText(element);
        strings_.emplace(static_cast<unsigned int>(id), text);
    }
}

void CSkinScheme::LoadColors(const IXMLDOMElement& section)
{
    colors_.clear();
    for (const IXMLDOMNode& node : ChildNodes(section)) {
        IXMLDOMElement element = AsElement(node);
        _variant_t id = Attribute(element, "id");
        COLORREF rgb = ReadRgbAttribute(element);
        colors_.emplace(TextOf(id), rgb);
    }
}

void CSkinScheme::LoadVariables(const IXMLDOMElement& section)
{
    variables_.clear();
    for (const IXMLDOMNode& node : ChildNodes(section)) {
        IXMLDOMElement element = AsElement(node);
        _variant_t id = Attribute(element, "id");
        _variant_t value = ReadValueAttribute(element);
        variables_.emplace(TextOf(id), value);
    }
}

COLORREF CSkinScheme::GetColor(const std::string& name) const
{
    if (auto it = colors_.find(name); it != colors_.end())
        return it->second;
    if (auto it = sysColors_.find(name); it != sysColors_.end())
        return it->second;
    return 0xFFFFFFFF;
}

HRESULT CSkinScheme::ParseColor(const VARIANT& value, COLORREF* out) const
{
    if (!out)
        return E_POINTER;
    VARIANT number;
    if (VariantChangeType(&number, &value, 0, VT_UI4) == S_OK) {
        *out = number.ulVal;
        return S_OK;
    }
    VARIANT text;
    std::string s;
    if (VariantChangeType(&text, &value, 0, VT_BSTR) == S_OK) {
        s.assign(text.bstrVal, SysStringLen(text.bstrVal));
        VariantClear(&text);
    }
    *out = GetColor(s);
    if (*out != 0xFFFFFFFF)
        return S_OK;
    unsigned int parsed = *out;
    int fields = std::sscanf(s.c_str(), "%x", &parsed);
    if (fields == 0) {
        *out = 0;
        return E_INVALIDARG;
    }
    *out = parsed;
    return S_OK;
}

_variant_t CSkinScheme::GetVariant(const std::string& name) const
{
    auto it = variables_.find(name);
    return it == variables_.end() ? _variant_t() : it->second;
}

int CSkinScheme::LoadCStringA(UINT id, std::string& out)
{
    auto it = strings_.find(id);
    if (it == strings_.end()) {
        out.clear();
        ReportMissingResource(*this, "LoadCStringA", id);
        return -1;
    }
    out = it->second;
    return static_cast<int>(out.size());
}

int CSkinScheme::LoadCStringW(UINT id, std::string& out)
{
    auto it = strings_.find(id);
    if (it == strings_.end()) {
        out.clear();
        ReportMissingResource(*this, "LoadCStringW", id);
        return -1;
    }
    out = it->second;
    return static_cast<int>(out.size());
}

CSkinDialogData* CSkinScheme::LoadDialogData(LPCSTR name)
{
    auto it = dialogs_.find(ResourceNameText(name));
    if (it == dialogs_.end()) {
        ReportMissingResource(*this, "LoadDialogData", name);
        return nullptr;
    }
    return it->second.get();
}

const BYTE* CSkinScheme::LoadDialog(LPCSTR name)
{
    auto it = dialogs_.find(ResourceNameText(name));
    if (it == dialogs_.end()) {
        ReportMissingResource(*this, "LoadDialog", name);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    try {
        return it->second->GetTemplate();
    } catch (const _com_error&) {
        return nullptr;
    }
}

HICON CSkinScheme::LoadIcon(LPCSTR name, int cx, int cy, UINT flags)
{
    auto it = icons_.find(ResourceNameText(name));
    if (it == icons_.end() || it->second->vt != (VT_ARRAY | VT_UI1)) {
        ReportMissingResource(*this, "LoadIcon", name);
        return nullptr;
    }
    return CreateIconFromIconFile(it->second->parray, cx, cy, flags);
}

HCURSOR CSkinScheme::LoadCursor(LPCSTR name, int cx, int cy, UINT flags)
{
    auto it = cursors_.find(ResourceNameText(name));
    if (it == cursors_.end() || it->second->vt != (VT_ARRAY | VT_UI1)) {
        ReportMissingResource(*this, "LoadCursor", name);
        return nullptr;
    }
    return CreateCursorFromCursorFile(it->second->parray, cx, cy, flags);
}

CSkinImage* CSkinScheme::FindImageLocked(const std::string& key)
{
    if (auto it = images_.find(key); it != images_.end())
        return it->second.get();
    if (auto it = imageLists_.find(key); it != imageLists_.end())
        return it->second.get();
    return nullptr;
}

CSkinImage* CSkinScheme::FindImage(LPCSTR name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return FindImageLocked(ResourceNameText(name));
}

CBitmap* CSkinScheme::ImageBitmapLocked(CSkinImage* image)
{
    if (!image)
        return nullptr;
    if (image->bitmap) {
        ++image->useCount;
        return image->bitmap.get();
    }
    if (image->unloaded) {
        image->FreeContents();
        image->bits = ReadIndexedBitmap(image->id);
        image->unloaded = false;
    }
    HBITMAP handle = image->source.vt == (VT_ARRAY | VT_UI1)
        ? CreateBitmapFromPackedDib(image->source.parray)
        : CreateBitmapFromPackedDib(image->bits.data(), image->bits.size());
    if (!handle)
        return nullptr;
    if (image->source.vt == (VT_ARRAY | VT_UI1))
        SafeArrayUnlock(image->source.parray);
    image->source.Clear();
    image->bits.clear();
    image->bitmap = std::make_unique<CBitmap>();
    image->bitmap->Attach(handle);
    ++image->useCount;
    return image->bitmap.get();
}

void CSkinScheme::ReleaseBitmapUseLocked(CSkinImage* image)
{
    if (image && image->useCount > 0)
        --image->useCount;
}

CBitmap* CSkinScheme::GetImageBitmap(LPCSTR name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return ImageBitmapLocked(FindImageLocked(ResourceNameText(name)));
}

HBITMAP CSkinScheme::LoadBitmap(LPCSTR name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (onDemand_) {
        const std::vector<BYTE> bytes = ReadIndexedBitmap(std::strtoll(ResourceNameText(name).c_str(), nullptr, 10));
        return CreateBitmapFromPackedDib(bytes.data(), bytes.size());
    }
    CBitmap* bitmap = ImageBitmapLocked(FindImageLocked(ResourceNameText(name)));
    return bitmap ? static_cast<HBITMAP>(CopyImage(static_cast<HBITMAP>(*bitmap), IMAGE_BITMAP, 0, 0, 0)) : nullptr;
}

CImageList* CSkinScheme::LoadCImageList(LPCSTR name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = imageLists_.find(ResourceNameText(name));
    if (it == imageLists_.end()) {
        ReportMissingResource(*this, "LoadCImageList", name);
        return nullptr;
    }
    CSkinImageList& entry = *it->second;
    if (entry.list)
        return entry.list.get();
    if (entry.count <= 0)
        return nullptr;
    CBitmap* bitmap = ImageBitmapLocked(&entry);
    if (!bitmap)
        return nullptr;
    BITMAP info {};
    bitmap->GetBitmap(&info);
    auto list = std::make_unique<CImageList>();
    if (list->Create(info.bmWidth / entry.count, info.bmHeight, ILC_COLOR32 | ILC_MASK, entry.count, 0))
        list->Add(bitmap, entry.mask);
    ReleaseBitmapUseLocked(&entry);
    entry.list = std::move(list);
    return entry.list.get();
}

CImageList* CSkinScheme::LoadTplCImageList(LPCSTR name, int imageWidth)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const std::string key = ResourceNameText(name);
    if (auto it = templateLists_.find({imageWidth, key}); it != templateLists_.end())
        return it->second.get();
    CSkinImage* image = FindImageLocked(key);
    CBitmap* bitmap = ImageBitmapLocked(image);
    if (!bitmap) {
        ReportMissingResource(*this, "LoadTplCImageList", name);
        return nullptr;
    }
    auto list = std::make_shared<CImageList>();
    BOOL ok = BuildTemplateImageList(*bitmap, imageWidth, *list);
    ReleaseBitmapUseLocked(image);
    if (!ok)
        return nullptr;
    templateLists_.emplace(std::make_pair(imageWidth, key), list);
    return list.get();
}

const CSkinBinary* CSkinScheme::FindBinary(const std::string& name) const
{
    auto it = binaries_.find(name);
    return it == binaries_.end() ? nullptr : it->second.get();
}

void CSkinScheme::ReleaseImageUse(LPCSTR name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CSkinImage* image = FindImageLocked(ResourceNameText(name));
    if (!image || !onDemand_ || !image->single || image->unloaded)
        return;
    if (image->useCount > 0)
        --image->useCount;
    if (image->useCount == 0) {
        image->FreeContents();
        image->unloaded = true;
    }
}

bool CSkinScheme::BuildBitmapIndex(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    onDemand_ = false;
    bitmapIndex_.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st { };
    std::vector<char> buffer;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (off_t {1} << 28);
    if (ok) {
        buffer.resize(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ok = ::pread(fd, buffer.data(), static_cast<std::size_t>(st.st_size), 0) == st.st_size;
    }
    ::close(fd);
    if (!ok)
        return false;
    const std::size_t n = buffer.size() - 1;
    const char* b = buffer.data();
    try {
        std::size_t pos = FindToken(b, "<bitmaps>", n, true, 0, false);
        for (;;) {
            std::size_t p = FindToken(b, "<bitmap", n, true, pos, true);
            p = FindToken(b, "id", n, true, p, true);
            const std::size_t open = FindToken(b, "\"", n, true, p, true);
            const std::size_t close = FindToken(b, "\"", n, false, open, true);
            const long long id = std::strtoll(std::string(b + open, close - open).c_str(), nullptr, 10);
            const std::size_t data = FindToken(b, ">", n, true, close, true);
            const std::size_t end = FindToken(b, "</bitmap>", n, false, data, true);
            bitmapIndex_.emplace(id, std::make_pair(data, end - data));
            pos = end + 9;
        }
    } catch (const TokenNotFound&) {
        // the scan ends at the end of the buffer
    }
    indexPath_ = path;
    onDemand_ = true;
    return true;
}

std::vector<BYTE> CSkinScheme::ReadIndexedBitmap(long long id) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = bitmapIndex_.find(id);
    if (it == bitmapIndex_.end() || it->second.second % 2)
        return {};
    const int fd = ::open(indexPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text(it->second.second, '\0');
    // A file that changed since the index was built reads short here and gives nothing.
    const bool read = ::pread(fd, text.data(), text.size(), static_cast<off_t>(it->second.first))
        == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!read)
        return {};
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
                                    : -1;
    };
    std::vector<BYTE> bytes(text.size() / 2);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const int high = digit(text[2 * k]), low = digit(text[2 * k + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes[k] = static_cast<BYTE>(high << 4 | low);
    }
    return bytes;
}
