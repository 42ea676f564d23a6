// libxml2 behind the document model calls. The parser runs with network access off and no
// entity substitution; a document type declaration stops it, so no entity can be declared.
#include "platform/xmldom/xmldom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace korvelav::xmldom {

// Owner of one parsed tree, shared by DOMDocument and the node handles, so the tree is freed when
// the last of them goes. A copy would free it twice.
struct Document {
    explicit Document(xmlDocPtr d) : doc(d) { }
    ~Document() { xmlFreeDoc(doc); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    xmlDocPtr doc;
};

}  // namespace korvelav::xmldom

namespace {

constexpr const char* kDataTypesNamespace = "urn:schemas-microsoft-com:datatypes";

xmlNodePtr AsNode(void* p) { return static_cast<xmlNodePtr>(p); }
const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// An empty view counts as blank. The cast, here and in Trim, is needed because isspace is
// undefined for negative values, which UTF-8 bytes above 0x7F are where char is signed.
bool IsBlank(std::string_view s)
{
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool IsDroppedText(xmlNodePtr n) { return n->type == XML_TEXT_NODE && (!n->content || IsBlank(Chars(n->content))); }

std::string QualifiedName(xmlAttrPtr a)
{
    std::string name;
    if (a->ns && a->ns->prefix)
        name = std::string(Chars(a->ns->prefix)) + ":";
    return name + Chars(a->name);
}

// xmlNodeListGetString may return null for an attribute with an empty value, which reads as an
// empty string here. Its result belongs to the caller, hence the copy before xmlFree.
std::string AttributeValue(xmlAttrPtr a)
{
    xmlChar* value = xmlNodeListGetString(a->doc, a->children, 1);
    std::string out = value ? Chars(value) : "";
    xmlFree(value);
    return out;
}

// The "dt:dt" data type of an element: the attribute in the data types namespace, or one
// written with the prefix "dt".
std::string DataType(xmlNodePtr n)
{
    // An attribute without a namespace is passed over even if it is named dt, while the prefix dt
    // is accepted with any URI. No match gives an empty string, which get_nodeTypedValue treats as
    // plain text.
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        if (std::strcmp(Chars(a->name), "dt") != 0 || !a->ns)
            continue;
        if ((a->ns->href && std::strcmp(Chars(a->ns->href), kDataTypesNamespace) == 0)
            || (a->ns->prefix && std::strcmp(Chars(a->ns->prefix), "dt") == 0))
            return AttributeValue(a);
    }
    return {};
}

// On success the array belongs to *out and is freed by its next VariantClear. The caller must have
// cleared *out before, since its old contents are overwritten here.
HRESULT BytesVariant(const std::vector<unsigned char>& bytes, VARIANT* out)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array)
        return E_OUTOFMEMORY;
    if (!bytes.empty())
        std::memcpy(array->pvData, bytes.data(), bytes.size());
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return S_OK;
}

bool DecodeBase64(std::string_view text, std::vector<unsigned char>* out)
{
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    if (!ctx)
        return false;
    // Four characters give three bytes. The spare four cover the group that the integer division
    // drops: 10 characters reserve 10 / 4 * 3 + 4 = 10 bytes.
    out->assign(text.size() / 4 * 3 + 4, 0);
    EVP_DecodeInit(ctx);
    int total = 0;
    int n = 0;
    // The call returns 1 when more input may follow, 0 when the end of the data was seen and -1 on
    // error, so only a negative result is a failure.
    bool ok = EVP_DecodeUpdate(ctx, out->data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()))
        >= 0;
    total = n;
    if (ok) {
        ok = EVP_DecodeFinal(ctx, out->data() + total, &n) >= 0;
        total += n;
    }
    EVP_ENCODE_CTX_free(ctx);
    out->resize(ok ? static_cast<std::size_t>(total) : 0);
    return ok;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Pairs the digits across blanks: "4 1 4b" gives 0x41 and 0x4B. An odd number of digits or a
// foreign character fails, and *out is then not to be used.
bool DecodeHex(std::string_view text, std::vector<unsigned char>* out)
{
    // Room for the most bytes the text can hold, so put cannot pass the end; the resize after the
    // loop cuts what blanks left unused.
    out->resize(text.size() / 2);
    unsigned char* put = out->data();
    int high = -1;
    for (char c : text) {
        // XML's four blanks may stand between the digits.
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        if (high < 0) {
            high = d;
        } else {
            *put++ = static_cast<unsigned char>(high << 4 | d);
            high = -1;
        }
    }
    out->resize(static_cast<std::size_t>(put - out->data()));
    return high < 0;
}

// Element depth of a tree the parser has already bounded (libxml2 stops at 256 levels).
int Depth(xmlNodePtr element)
{
    // An element without child elements has depth 1; if a holds only b, b gives 0 + 1 and a gives
    // 1 + 1 = 2. There is one recursive call per level.
    int deepest = 0;
    for (xmlNodePtr c = element->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            deepest = std::max(deepest, Depth(c));
    return deepest + 1;
}

struct ParseState {
    bool sawDoctype = false;
};

// libxml2 calls this before it parses the internal subset, so stopping here keeps the entity
// declarations from being read. The flag tells loadXML why the parse ended.
void RejectDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    static_cast<ParseState*>(parser->_private)->sawDoctype = true;
    xmlStopParser(parser);
}

}  // namespace

HRESULT IXMLDOMNode::get_nodeType(DOMNodeType* type) const
{
    if (!type)
        return E_POINTER;
    if (!node_)
        return E_FAIL;
    switch (AsNode(node_)->type) {
    case XML_ELEMENT_NODE:
        *type = NODE_ELEMENT;
        break;
    case XML_TEXT_NODE:
        *type = NODE_TEXT;
        break;
    case XML_CDATA_SECTION_NODE:
        *type = NODE_CDATA_SECTION;
        break;
    case XML_PI_NODE:
        *type = NODE_PROCESSING_INSTRUCTION;
        break;
    case XML_COMMENT_NODE:
        *type = NODE_COMMENT;
        break;
    default:
        *type = NODE_INVALID;
        break;
    }
    return S_OK;
}

HRESULT IXMLDOMNode::get_nodeName(_bstr_t* name) const
{
    if (!name)
        return E_POINTER;
    if (!node_)
        return E_FAIL;
    xmlNodePtr n = AsNode(node_);
    switch (n->type) {
    case XML_TEXT_NODE:
        *name = _bstr_t("#text");
        break;
    case XML_CDATA_SECTION_NODE:
        *name = _bstr_t("#cdata-section");
        break;
    case XML_COMMENT_NODE:
        *name = _bstr_t("#comment");
        break;
    default: {
        std::string qualified = n->ns && n->ns->prefix ? std::string(Chars(n->ns->prefix)) + ":" : "";
        *name = _bstr_t(qualified + (n->name ? Chars(n->name) : ""));
    }
    }
    return S_OK;
}

HRESULT IXMLDOMNode::get_text(_bstr_t* text) const
{
    if (!text)
        return E_POINTER;
    if (!node_)
        return E_FAIL;
    // Trim gives a view into content, so content is freed only after the _bstr_t has been built.
    xmlChar* content = xmlNodeGetContent(AsNode(node_));
    *text = _bstr_t(Trim(content ? Chars(content) : ""));
    xmlFree(content);
    return S_OK;
}

HRESULT IXMLDOMNode::get_childNodes(std::vector<IXMLDOMNode>* children) const
{
    if (!children)
        return E_POINTER;
    if (!node_)
        return E_FAIL;
    children->clear();
    for (xmlNodePtr c = AsNode(node_)->children; c; c = c->next)
        if (!IsDroppedText(c))
            children->push_back(IXMLDOMNode(doc_, c));
    return S_OK;
}

HRESULT IXMLDOMNode::get_nodeTypedValue(VARIANT* value) const
{
    if (!value)
        return E_POINTER;
    if (!node_)
        return E_FAIL;
    // The caller must pass an initialised VARIANT, because VariantClear frees whatever it holds.
    // If decoding fails, *value stays empty.
    VariantClear(value);
    xmlNodePtr n = AsNode(node_);
    std::string type = n->type == XML_ELEMENT_NODE ? DataType(n) : std::string();
    xmlChar* content = xmlNodeGetContent(n);
    if (type == "bin.base64" || type == "bin.hex") {
        const std::string_view bin
            = content ? std::string_view(reinterpret_cast<const char*>(content)) : std::string_view();
        std::vector<unsigned char> bytes;
        const bool ok = type == "bin.base64" ? DecodeBase64(bin, &bytes) : DecodeHex(bin, &bytes);
        xmlFree(content);
        if (!ok)
            return E_FAIL;
        return BytesVariant(bytes, value);
    }
    std::string text = content ? Chars(content) : "";
    xmlFree(content);
    std::string_view trimmed = Trim(text);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocStringLen(trimmed.data(), static_cast<UINT>(trimmed.size()));
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT IXMLDOMNode::QueryElement(IXMLDOMElement* element) const
{
    if (!element)
        return E_POINTER;
    if (!node_ || AsNode(node_)->type != XML_ELEMENT_NODE)
        return E_NOINTERFACE;
    *element = IXMLDOMElement(doc_, node_);
    return S_OK;
}

HRESULT IXMLDOMElement::getAttribute(std::string_view name, VARIANT* value) const
{
    if (!value)
        return E_POINTER;
    if (!node_)
        return E_FAIL;
    VariantClear(value);
    for (xmlAttrPtr a = AsNode(node_)->properties; a; a = a->next) {
        if (QualifiedName(a) != name)
            continue;
        // An attribute that is present but empty gives VT_BSTR with S_OK, which sets it apart from
        // an absent one.
        std::string text = AttributeValue(a);
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return value->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    value->vt = VT_NULL;
    return S_FALSE;
}

HRESULT IXMLDOMElement::get_attributes(std::vector<std::pair<std::string, _variant_t>>* attributes) const
{
    if (!attributes)
        return E_POINTER;
    if (!node_)
        return E_FAIL;
    attributes->clear();
    for (xmlAttrPtr a = AsNode(node_)->properties; a; a = a->next)
        attributes->emplace_back(QualifiedName(a), _variant_t(_bstr_t(AttributeValue(a))));
    return S_OK;
}

HRESULT DOMDocument::load(const VARIANT& source, VARIANT_BOOL* ok)
{
    if (!ok)
        return E_POINTER;
    *ok = VARIANT_FALSE;
    // Dropped before the checks that can fail, so a failed load leaves no earlier document or
    // error behind. Handles already given out keep the old tree alive.
    doc_.reset();
    error_ = {};
    if (source.vt != VT_BSTR || !source.bstrVal)
        return E_INVALIDARG;
    std::string path(source.bstrVal, SysStringLen(source.bstrVal));
    struct stat st { };
    std::ifstream in(path, std::ios::binary);
    // A directory can be opened as a stream on Linux, so it is the stat test that limits this to
    // regular files.
    if (!in || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = {E_FAIL, 0, 0, "the file cannot be opened"};
        return S_FALSE;
    }
    if (static_cast<std::size_t>(st.st_size) > limits_.maxBytes) {
        error_ = {E_FAIL, 0, 0, "the file is larger than the document limit"};
        return S_FALSE;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // If the file has shrunk, read sets failbit, the text is cut to what arrived and the append is
    // skipped. After a full read the stream is still good and later growth is added; loadXML then
    // measures the whole text again.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in)
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());  // grew since
    if (in.bad()) {
        error_ = {E_FAIL, 0, 0, "the file cannot be read"};
        return S_FALSE;
    }
    return loadXML(text, ok);
}

HRESULT DOMDocument::loadXML(std::string_view text, VARIANT_BOOL* ok)
{
    if (!ok)
        return E_POINTER;
    *ok = VARIANT_FALSE;
    doc_.reset();
    error_ = {};
    // The parser takes the length as an int, so maxBytes has to stay below 2 GiB; the default is
    // 256 MiB.
    if (text.size() > limits_.maxBytes) {
        error_ = {E_FAIL, 0, 0, "the document is larger than the limit"};
        return S_FALSE;
    }
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser)
        return E_OUTOFMEMORY;
    ParseState state;
    parser->_private = &state;
    parser->sax->internalSubset = RejectDoctype;
    parser->sax->externalSubset = RejectDoctype;
    // The flags silence libxml2's own reports, but lastError is still filled in for use below.
    // Without XML_PARSE_HUGE the parser keeps its nesting limit, on which Depth relies.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc = xmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()), nullptr, nullptr, options);
    const xmlError* e = &parser->lastError;
    // Tested first, because a stopped parser can also look like a failed parse, and the other
    // branch would then give a reason that does not name the declaration.
    if (state.sawDoctype) {
        error_ = {E_FAIL, e->line, e->int2, "document type declarations are not accepted"};
    } else if (!doc || !parser->wellFormed) {
        // The message belongs to the parser, which is freed next, so it is copied into a string
        // here.
        std::string reason(e->message ? Trim(e->message) : std::string_view("not well-formed"));
        error_ = {E_FAIL, e->line, e->int2, reason};
    }
    xmlFreeParserCtxt(parser);
    if (error_.errorCode != S_OK) {
        xmlFreeDoc(doc);
        return S_FALSE;
    }
    // From here holder owns the tree, so the two failures below free it on return. doc_ is set
    // only after both checks, so get_documentElement finds a root whenever doc_ is set.
    auto holder = std::make_shared<korvelav::xmldom::Document>(doc);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root) {
        error_ = {E_FAIL, 0, 0, "the document has no root element"};
        return S_FALSE;
    }
    // A depth equal to the limit is allowed: with 64, the 65th level is refused.
    if (Depth(root) > limits_.maxDepth) {
        error_ = {E_FAIL, root->line, 0, "elements are nested deeper than the limit"};
        return S_FALSE;
    }
    doc_ = std::move(holder);
    *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT DOMDocument::get_documentElement(IXMLDOMElement* root) const
{
    if (!root)
        return E_POINTER;
    *root = IXMLDOMElement();
    if (!doc_)
        return S_FALSE;
    *root = IXMLDOMElement(doc_, xmlDocGetRootElement(doc_->doc));
    return S_OK;
}
