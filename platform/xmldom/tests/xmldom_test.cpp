#include "platform/xmldom/xmldom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "common/testing/testkit.h"

namespace {

IXMLDOMElement Root(DOMDocument& doc, const std::string& text)
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc.loadXML(text, &ok), S_OK) << doc.parseError().reason;
    EXPECT_EQ(ok, VARIANT_TRUE) << doc.parseError().reason;
    IXMLDOMElement root;
    EXPECT_EQ(doc.get_documentElement(&root), S_OK);
    return root;
}

std::vector<IXMLDOMNode> Children(const IXMLDOMNode& n)
{
    std::vector<IXMLDOMNode> out;
    EXPECT_EQ(n.get_childNodes(&out), S_OK);
    return out;
}

std::string Bytes(const VARIANT& v)
{
    if (v.vt != (VT_ARRAY | VT_UI1))
        return "<not bytes>";
    return std::string(static_cast<const char*>(v.parray->pvData), v.parray->rgsabound[0].cElements);
}

TEST(XmlDom, CommentsStayNodesAndBlankTextIsDropped)
{
    DOMDocument doc;
    IXMLDOMElement root = Root(
        doc, "<ui>\n  <bitmaps>\n    <b id='1'/>\n    <!-- note -->\n    <b id='2'>  x </b>\n  </bitmaps>\n</ui>");
    auto sections = Children(root);
    ASSERT_EQ(sections.size(), 1u);
    auto items = Children(sections[0]);
    ASSERT_EQ(items.size(), 3u);
    IXMLDOMElement element;
    EXPECT_EQ(items[0].QueryElement(&element), S_OK);
    EXPECT_EQ(items[1].QueryElement(&element), E_NOINTERFACE);
    DOMNodeType type = NODE_INVALID;
    ASSERT_EQ(items[1].get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_COMMENT);
    _bstr_t text;
    ASSERT_EQ(items[2].get_text(&text), S_OK);
    EXPECT_EQ(text.str(), "x");
    _bstr_t name;
    ASSERT_EQ(sections[0].get_nodeName(&name), S_OK);
    EXPECT_EQ(name.str(), "bitmaps");
}

TEST(XmlDom, AttributesPresentAbsentAndListed)
{
    DOMDocument doc;
    IXMLDOMElement root = Root(doc, "<d id='4294901860' caption='A &amp; B' locked=''/>");
    _variant_t v;
    EXPECT_EQ(root.getAttribute("caption", &v), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::string(v.bstrVal), "A & B");
    EXPECT_EQ(root.getAttribute("missing", &v), S_FALSE);
    EXPECT_EQ(v.vt, VT_NULL);
    EXPECT_EQ(root.getAttribute("ID", &v), S_FALSE) << "names are case-sensitive";
    std::vector<std::pair<std::string, _variant_t>> all;
    ASSERT_EQ(root.get_attributes(&all), S_OK);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].first, "id");
    EXPECT_EQ(all[2].first, "locked");
    EXPECT_EQ(SysStringLen(all[2].second.bstrVal), 0u);
}

TEST(XmlDom, TypedValues)
{
    const std::string ns = " xmlns:dt='urn:schemas-microsoft-com:datatypes'";
    struct {
        const char* name;
        std::string body;
        HRESULT hr;
        const char* bytes;  // null: text expected
    } const cases[] = {
        {"base64 over lines", "<i dt:dt='bin.base64'>QUJD\n  REVG</i>", S_OK, "ABCDEF"},
        {"base64 padded", "<i dt:dt='bin.base64'>QQ==</i>", S_OK, "A"},
        {"hex either case", "<i dt:dt='bin.hex'>4a6B 4C</i>", S_OK, "JkL"},
        {"hex odd digit count", "<i dt:dt='bin.hex'>414</i>", E_FAIL, nullptr},
        {"hex junk", "<i dt:dt='bin.hex'>4G</i>", E_FAIL, nullptr},
        {"base64 junk", "<i dt:dt='bin.base64'>QU*D</i>", E_FAIL, nullptr},
        {"empty base64", "<i dt:dt='bin.base64'></i>", S_OK, ""},
        {"no data type is text", "<i> plain </i>", S_OK, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DOMDocument doc;
        std::string xml = "<r" + ns + ">" + c.body + "</r>";
        IXMLDOMElement root = Root(doc, xml);
        auto items = Children(root);
        ASSERT_EQ(items.size(), 1u);
        _variant_t v;
        EXPECT_EQ(items[0].get_nodeTypedValue(&v), c.hr);
        if (c.hr != S_OK)
            continue;
        if (c.bytes) {
            EXPECT_EQ(Bytes(v), c.bytes);
        } else {
            ASSERT_EQ(v.vt, VT_BSTR);
            EXPECT_EQ(std::string(v.bstrVal), "plain");
        }
    }
}

TEST(XmlDom, HostileOrBrokenInputFailsWithAPlace)
{
    std::string deep;
    for (int k = 0; k < 80; ++k)
        deep += "<a>";
    for (int k = 0; k < 80; ++k)
        deep += "</a>";
    struct {
        const char* name;
        std::string text;
        long line;  // 0: not checked
    } const cases[] = {
        {"unclosed element", "<ui>\n<dialogs>\n</ui>", 3},
        {"truncated", "<ui><bitmaps><b id='1'>41", 0},
        {"empty", "", 0},
        {"internal entity expansion", "<!DOCTYPE r [<!ENTITY a 'aaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>]><r>&b;</r>", 0},
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><r>&x;</r>", 0},
        {"external DTD", "<!DOCTYPE r SYSTEM 'http://127.0.0.1:9/x.dtd'><r/>", 0},
        {"nesting past the limit", deep, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DOMDocument doc;
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(doc.loadXML(c.text, &ok), S_FALSE);
        EXPECT_EQ(ok, VARIANT_FALSE);
        EXPECT_NE(doc.parseError().errorCode, S_OK);
        EXPECT_FALSE(doc.parseError().reason.empty());
        if (c.line) {
            EXPECT_EQ(doc.parseError().line, c.line);
        }
        IXMLDOMElement root;
        EXPECT_EQ(doc.get_documentElement(&root), S_FALSE);
        EXPECT_FALSE(root);
    }
}

TEST(XmlDom, LoadsFilesWithinTheSizeLimit)
{
    korvelav::testing::TempRoot dir("kvx");
    const auto path = dir.path() / "ui.xml";
    std::ofstream(path) << "<ui><strings><s id='1'>Hello</s></strings></ui>";
    VARIANT_BOOL ok = VARIANT_FALSE;
    {
        DOMDocument doc;
        ASSERT_EQ(doc.load(_variant_t(path.c_str()), &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        IXMLDOMElement root;
        ASSERT_EQ(doc.get_documentElement(&root), S_OK);
        // A node keeps its document alive after the document object goes.
        IXMLDOMNode strings = Children(root)[0];
        IXMLDOMNode hello = Children(strings)[0];
        doc = DOMDocument();
        _bstr_t text;
        ASSERT_EQ(hello.get_text(&text), S_OK);
        EXPECT_EQ(text.str(), "Hello");
    }
    DOMDocument small(XmlLimits {16, 64});
    EXPECT_EQ(small.load(_variant_t(path.c_str()), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    DOMDocument doc;
    EXPECT_EQ(doc.load(_variant_t((dir.path() / "absent.xml").c_str()), &ok), S_FALSE);
    EXPECT_EQ(doc.load(_variant_t(dir.path().c_str()), &ok), S_FALSE) << "a folder is no document";
    EXPECT_EQ(doc.load(_variant_t(12), &ok), E_INVALIDARG);
}

}  // namespace
