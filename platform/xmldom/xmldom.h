// The XML document object model calls of the skin reader, with MSXML's results: nodes in document
// order with comments kept as nodes and whitespace-only text dropped, an absent attribute read as
// VT_NULL with S_FALSE, and an element's typed value as bytes when its "dt:dt" data type is
// "bin.base64" or "bin.hex". Node handles are values that keep their document alive.
//
// Reading is closed to the outside: a document type declaration fails the load (so no entity is
// ever declared or expanded), nothing is fetched from the network, and the input's size and
// element depth are bounded.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ole/ole.h"

enum DOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
};

namespace korvelav::xmldom {
struct Document;
}

class IXMLDOMElement;

class IXMLDOMNode {
public:
    IXMLDOMNode() = default;
    explicit operator bool() const { return node_ != nullptr; }

    HRESULT get_nodeType(DOMNodeType* type) const;
    HRESULT get_nodeName(_bstr_t* name) const;
    // The text of the node and its descendants, without leading and trailing blanks.
    HRESULT get_text(_bstr_t* text) const;
    HRESULT get_childNodes(std::vector<IXMLDOMNode>* children) const;
    // VT_ARRAY | VT_UI1 for the binary data types, otherwise the text as VT_BSTR.
    HRESULT get_nodeTypedValue(VARIANT* value) const;
    // The element interface of the node: E_NOINTERFACE for comments, text and other non-elements.
    HRESULT QueryElement(IXMLDOMElement* element) const;

protected:
    IXMLDOMNode(std::shared_ptr<korvelav::xmldom::Document> doc, void* node) : doc_(std::move(doc)), node_(node) { }
    std::shared_ptr<korvelav::xmldom::Document> doc_;
    void* node_ = nullptr;  // xmlNode
    friend class DOMDocument;
};

class IXMLDOMElement : public IXMLDOMNode {
public:
    IXMLDOMElement() = default;
    // S_OK with the value as VT_BSTR, or S_FALSE with VT_NULL when the element has no such attribute.
    HRESULT getAttribute(std::string_view name, VARIANT* value) const;
    // Every attribute as (qualified name, VT_BSTR value), in document order.
    HRESULT get_attributes(std::vector<std::pair<std::string, _variant_t>>* attributes) const;

private:
    using IXMLDOMNode::IXMLDOMNode;
    friend class IXMLDOMNode;
    friend class DOMDocument;
};

struct XmlParseError {
    HRESULT errorCode = S_OK;
    long line = 0;
    long linepos = 0;
    std::string reason;
};

struct XmlLimits {
    std::size_t maxBytes = std::size_t {256} << 20;
    int maxDepth = 64;
};

class DOMDocument {
public:
    explicit DOMDocument(XmlLimits limits = {}) : limits_(limits) { }

    // Reads the file named by a VT_BSTR path. *ok is VARIANT_FALSE for a missing or unreadable
    // file and for a document that does not parse; parseError() then says why and where.
    HRESULT load(const VARIANT& source, VARIANT_BOOL* ok);
    HRESULT loadXML(std::string_view text, VARIANT_BOOL* ok);
    // S_FALSE with an empty handle when no document is loaded.
    HRESULT get_documentElement(IXMLDOMElement* root) const;
    const XmlParseError& parseError() const { return error_; }

private:
    XmlLimits limits_;
    XmlParseError error_;
    std::shared_ptr<korvelav::xmldom::Document> doc_;
};
