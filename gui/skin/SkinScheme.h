// The skin scheme: what "ui.xml" gives, in thirteen tables, and the lookups the program makes in
// it. Lookups never raise: a missing colour is 0xFFFFFFFF, a variable VT_EMPTY, a string -1 and
// an object null; the resource provider's misses go to the missing-resource log.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gui/skin/SkinConversions.h"
#include "platform/ole/ole.h"
#include "platform/ui/mfc/afxwin.h"
#include "platform/ui/mfc/afxgdi.h"
#include "platform/xmldom/xmldom.h"

// The attributes of one skin element, by name.
class SkinAttributes {
public:
    void Set(const std::string& name, const _variant_t& value) { values_.emplace(name, value); }
    void Remove(const std::string& name) { values_.erase(name); }
    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // S_OK with a copy; E_INVALIDARG when absent; E_POINTER for a null out.
    HRESULT Get(const std::string& name, VARIANT* out) const;
    HRESULT GetDescription(const VARIANT** out) const;
    const std::map<std::string, _variant_t>& Values() const { return values_; }

private:
    std::map<std::string, _variant_t> values_;
};

// One image of the bitmaps section.
class CSkinImage {
public:
    CSkinImage(const IXMLDOMElement& element, UINT id);
    virtual ~CSkinImage();
    CSkinImage(const CSkinImage&) = delete;
    CSkinImage& operator=(const CSkinImage&) = delete;

    bool unloaded = false;
    bool single = true;
    UINT useCount = 0;
    UINT id = 0;
    COLORREF mask = 0xFF00FF;
    _variant_t source;  // packed DIB bytes, VT_ARRAY | VT_UI1, or empty
    std::vector<BYTE> bits;  // the same bytes read again in on-demand mode
    std::unique_ptr<CBitmap> bitmap;

    void FreeContents();
};

class CSkinImageList : public CSkinImage {
public:
    CSkinImageList(const IXMLDOMElement& element, UINT id);
    int count = 0;
    std::unique_ptr<CImageList> list;
};

class CSkinBinary {
public:
    explicit CSkinBinary(const IXMLDOMElement& element);
    std::string type;
    _variant_t data;
};

class CSkinDialogData {
public:
    std::vector<SkinAttributes> elements;  // [0]: the dialog, then its controls
    // The DLGTEMPLATEEX built from element 0 on first use; null without elements.
    const BYTE* GetTemplate();
    std::size_t TemplateSize() const { return templateBytes_.size(); }

private:
    std::vector<BYTE> templateBytes_;
};

struct SkinLoadError {
    HRESULT hr = S_OK;
    long line = 0;
    long column = 0;
    std::string reason;
};

class CSkinScheme {
public:
    static CSkinScheme& Instance();
    CSkinScheme();
    ~CSkinScheme();
    CSkinScheme(const CSkinScheme&) = delete;
    CSkinScheme& operator=(const CSkinScheme&) = delete;

    HRESULT LoadFromFile(const std::string& path);
    HRESULT ReadDocument(const DOMDocument& document);
    void Clear();
    const SkinLoadError& LastLoadError() const { return lastError_; }

    // Section readers; each raises _com_error for a failing DOM call or value.
    void LoadDialogs(const IXMLDOMElement& section);
    void LoadBitmaps(const IXMLDOMElement& section);
    void LoadIcons(const IXMLDOMElement& section);
    void LoadCursors(const IXMLDOMElement& section);
    void LoadBinaries(const IXMLDOMElement& section);
    void LoadStrings(const IXMLDOMElement& section);
    void LoadColors(const IXMLDOMElement& section);
    void LoadVariables(const IXMLDOMElement& section);
    void LoadInit(const IXMLDOMElement& section);

    // Lookups.
    COLORREF GetColor(const std::string& name) const;
    HRESULT ParseColor(const VARIANT& value, COLORREF* out) const;
    _variant_t GetVariant(const std::string& name) const;
    int LoadCStringA(UINT id, std::string& out);
    int LoadCStringW(UINT id, std::string& out);
    const BYTE* LoadDialog(LPCSTR name);
    CSkinDialogData* LoadDialogData(LPCSTR name);
    HICON LoadIcon(LPCSTR name, int cx, int cy, UINT flags);
    HCURSOR LoadCursor(LPCSTR name, int cx, int cy, UINT flags);
    CImageList* LoadCImageList(LPCSTR name);
    CImageList* LoadTplCImageList(LPCSTR name, int imageWidth);
    CSkinImage* FindImage(LPCSTR name);
    CBitmap* GetImageBitmap(LPCSTR name);
    HBITMAP LoadBitmap(LPCSTR name);
    const CSkinBinary* FindBinary(const std::string& name) const;
    void ReleaseImageUse(LPCSTR name);

    // On-demand bitmaps: with the option on, a successful LoadSkin indexes the file's bitmaps and
    // decoded bitmaps may be let go (ReleaseImageUse) and read again from the file when used.
    void SetOnDemandOption(bool on) { onDemandOption_ = on; }
    bool OnDemandOption() const { return onDemandOption_; }
    bool OnDemand() const { return onDemand_; }
    // Builds the bitmap index of `path` and switches the on-demand mode to the result.
    bool BuildBitmapIndex(const std::string& path);
    // The packed bitmap of an index id read again from the file; empty when it cannot be.
    std::vector<BYTE> ReadIndexedBitmap(long long id) const;

    // The missing-resource log and its switch (settings of the interface program).
    bool OpenLog(const std::string& path) { return log_.Open(path); }
    void SetLogging(bool on) { logging_ = on; }
    bool IsLogging() const { return logging_; }
    void WriteLog(std::string_view line);

    // The language index of the skin's strings (set at start-up; 1 until then).
    void SetLanguageIndex(int index) { languageIndex_ = index; }
    int LanguageIndex() const { return languageIndex_; }

    // What the init section set aside; read by tests and the interface program's diagnostics.
    const std::string& LockedText(int field) const { return locked_[field - 1]; }
    const std::map<std::string, COLORREF>& SystemColors() const { return sysColors_; }
    const std::map<std::string, _variant_t>& MessageBoxValues() const { return mbValues_; }
    const std::map<std::string, _variant_t>& BrowseValues() const { return browseValues_; }
    std::size_t DialogCount() const { return dialogs_.size(); }
    std::size_t ImageCount() const { return images_.size(); }
    std::size_t ImageListCount() const { return imageLists_.size(); }
    std::size_t StringCount() const { return strings_.size(); }

private:
    CSkinImage* FindImageLocked(const std::string& key);
    CBitmap* ImageBitmapLocked(CSkinImage* image);
    void ReleaseBitmapUseLocked(CSkinImage* image);

    bool onDemandOption_ = false;
    bool onDemand_ = false;
    std::string indexPath_;
    std::map<long long, std::pair<std::size_t, std::size_t>> bitmapIndex_;  // id -> (offset, length)
    SkinLog log_;
    bool logging_ = false;
    int languageIndex_ = 1;
    std::string locked_[3];
    // The caches the user-interface and notification threads fill lazily (bitmaps, image lists,
    // templates) and the log share this lock.
    mutable std::recursive_mutex lock_;
    std::map<std::string, std::shared_ptr<CSkinDialogData>> dialogs_;  // 1
    std::map<std::string, std::shared_ptr<CSkinImage>> images_;  // 2
    std::map<std::string, std::shared_ptr<CSkinBinary>> binaries_;  // 3
    std::map<std::string, std::shared_ptr<CSkinImageList>> imageLists_;  // 4
    std::map<std::pair<int, std::string>, std::shared_ptr<CImageList>> templateLists_;  // 5
    std::map<std::string, std::shared_ptr<_variant_t>> icons_;  // 6
    std::map<std::string, std::shared_ptr<_variant_t>> cursors_;  // 7
    std::map<UINT, std::string> strings_;  // 8
    std::map<std::string, COLORREF> colors_;  // 9
    std::map<std::string, COLORREF> sysColors_;  // 10
    std::map<std::string, _variant_t> variables_;  // 11
    std::map<std::string, _variant_t> mbValues_;  // 12
    std::map<std::string, _variant_t> browseValues_;  // 13
    SkinLoadError lastError_;
};

// Element readers shared by the section readers.
IXMLDOMElement FindChildElement(const IXMLDOMElement& parent, const std::string& name);
std::string ReadElementText(const IXMLDOMElement& element);
COLORREF ReadRgbAttribute(const IXMLDOMElement& element);
_variant_t ReadValueAttribute(const IXMLDOMElement& element);

// Loads the skin at `path`: 0 on success, the failing HRESULT otherwise (line and column of a
// document error in CSkinScheme::LastLoadError).
HRESULT LoadSkin(const char* path);
HRESULT UnloadSkin();
const std::string& GetSkinFilePath();
