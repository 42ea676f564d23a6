/*
 * Wraps an XHTML fragment in a complete document, parses it with libxml2 and runs it through an
 * XSLT stylesheet read from the executable's resources, which gives the RTF text. The stylesheet
 * is read and parsed anew for each conversion, because the language choice is written into its
 * text before parsing. A failure at one of these stages gives an empty string. A separate part
 * feeds finished RTF to a rich edit through a callback that hands out the string in chunks.
 */
#include "gui/controls/XhtmlToRtf.h"

#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/ui/controls/richedit.h"
#include "platform/ui/ui.h"

namespace {

thread_local unsigned threadLanguage = 1033;

// Searching resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty pattern matches at every position and the
// loop would not end.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// No network, no DTD loading, no entity expansion; errors are not printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void Quiet(void*, const char*, ...) { }

// The stylesheet may read and write no file and reach no network.
xsltSecurityPrefsPtr LockedDown()
{
    // Built on first use and shared by later transformations; it lives until the process ends.
    static xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        return p;
    }();
    return prefs;
}

std::string StylesheetText()
{
    HMODULE module = GetModuleHandle(nullptr);
    HRSRC found = FindResource(module, MAKEINTRESOURCE(kXhtmlToRtfStylesheet), "XSL");
    if (!found)
        return {};
    HGLOBAL data = LoadResource(module, found);
    const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
    // Resource data carries no terminating zero, so the length comes from SizeofResource.
    return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct SheetFree {
    void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};
struct ContextFree {
    void operator()(xsltTransformContext* c) const { xsltFreeTransformContext(c); }
};

}  // namespace

void SetThreadLanguage(unsigned language) { threadLanguage = language; }
unsigned ThreadLanguage() { return threadLanguage; }

std::string XhtmlToRtf(const std::string& fragment) { return XhtmlToRtf(fragment, threadLanguage); }

std::string XhtmlToRtf(const std::string& fragment, unsigned language)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { xsltSetGenericErrorFunc(nullptr, Quiet); });
    std::string body = fragment;
    ReplaceAll(body, "<br>", "<br/>");
    // "\r\n" goes before "\n": "a\r\nb" becomes "a<br/>b", while the other order would leave a
    // stray "\r" in front of the tag.
    ReplaceAll(body, "\r\n", "<br/>");
    ReplaceAll(body, "\n", "<br/>");
    // XML allows one root element, so the wrapper lets a fragment hold plain text or several
    // elements side by side. Its default namespace also applies to the fragment's own tags.
    const std::string wrapped = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                                "xmlns:xhtml2rtf=\"urn:korvelav:xhtml2rtf\"><body>"
        + body + "</body></html>";
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), "fragment.xml", "UTF-8", kParseOptions));
    if (!doc)
        return {};
    std::string sheetText = StylesheetText();
    if (sheetText.empty())
        return {};
    ReplaceAll(sheetText, "__rtf_codepage__", language == kRussianLanguage ? "3" : "0");
    xmlDoc* sheetDoc
        = xmlReadMemory(sheetText.data(), static_cast<int>(sheetText.size()), "xhtml2rtf.xsl", "UTF-8", kParseOptions);
    if (!sheetDoc)
        return {};
    std::unique_ptr<xsltStylesheet, SheetFree> sheet(xsltParseStylesheetDoc(sheetDoc));  // owns sheetDoc
    if (!sheet) {
        // A failed stylesheet parse leaves the document with the caller, so it is freed by hand
        // here.
        xmlFreeDoc(sheetDoc);
        return {};
    }
    // Declared after the sheet and the document it points to, so it is destroyed before them.
    std::unique_ptr<xsltTransformContext, ContextFree> context(xsltNewTransformContext(sheet.get(), doc.get()));
    if (!context || xsltSetCtxtSecurityPrefs(LockedDown(), context.get()) != 0)
        return {};
    std::unique_ptr<xmlDoc, DocFree> result(
        xsltApplyStylesheetUser(sheet.get(), doc.get(), nullptr, nullptr, nullptr, context.get()));
    // libxslt can return a document although the run hit an error or was stopped, so the state is
    // checked too.
    if (!result || context->state != XSLT_STATE_OK)
        return {};
    xmlChar* out = nullptr;
    int length = 0;
    if (xsltSaveResultToString(&out, &length, result.get(), sheet.get()) != 0)
        return {};
    std::string rtf = out ? std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length)) : "";
    xmlFree(out);
    return rtf;
}

namespace {

struct RtfSource {
    const std::string* text;
    std::size_t at;
};

// Returning 0 lets the control go on asking; a call that delivers 0 bytes ends the stream. With
// 10000 bytes and a 4096-byte buffer the calls give 4096, 4096, 1808 and then 0.
DWORD ReadRtfSource(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done)
{
    auto* source = reinterpret_cast<RtfSource*>(cookie);
    const std::size_t left = source->text->size() - source->at;
    const std::size_t n = std::min<std::size_t>(left, size > 0 ? static_cast<std::size_t>(size) : 0);
    std::memcpy(buffer, source->text->data() + source->at, n);
    source->at += n;
    *done = static_cast<LONG>(n);
    return 0;
}

}  // namespace

bool StreamRtfInto(HWND richEdit, const std::string& rtf)
{
    char cls[64] = {};
    if (!richEdit || !::GetClassName(richEdit, cls, sizeof cls) || ::strcasecmp(cls, RICHEDIT_CLASS) != 0)
        return false;
    // SendMessage returns after the streaming is over, so the callback may use this local and the
    // caller's string.
    RtfSource source {&rtf, 0};
    EDITSTREAM stream;
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    stream.pfnCallback = ReadRtfSource;
    ::SendMessage(richEdit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    return stream.dwError == 0;
}
