/*
 * Builds the text of one XML document from a skin description, and can fill that description from
 * a folder of dialog files, tables and images. ReadFolder runs dialogs, init text and table
 * colours through the same converters Pack uses, but only to report mistakes with a file name; it
 * stores the unconverted source text, and Pack converts it when writing. The low-level helpers
 * throw PackError with the bare reason, and callers that know the place catch it and put the place
 * in front. Calls share no data except libxml2's last-error record, which ParseElement clears
 * before it parses.
 */
#include "tools/mkskin/SkinPacker.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace mkskin {
namespace {

namespace fs = std::filesystem;

// Used for both attribute values and element text. Line breaks and tabs become character
// references because an XML parser turns raw ones in an attribute into spaces and folds a raw CR
// LF into LF. The ampersand is handled in the same single pass, so the entities added here are not
// escaped again.
std::string Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The high four bits come first, so the bytes 'B' 'M' (0x42 0x4D) give "424D".
std::string Hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        out[2 * k] = digits[bytes[k] >> 4];
        out[2 * k + 1] = digits[bytes[k] & 15];
    }
    return out;
}

std::string Base64(const std::vector<unsigned char>& bytes)
{
    // EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
    // hence the extra place. Three bytes need 4 * (5 / 3) + 1 = 5 places; the call returns 4, and
    // the resize below cuts off the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n
        = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The caller must have checked that four bytes exist at `at`. Copying with memcpy avoids an
// unaligned read; the value comes out in the host's byte order, which agrees with these
// little-endian file formats on a little-endian machine.
std::uint32_t Read32(const std::vector<unsigned char>& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::uint16_t Read16(const std::vector<unsigned char>& b, std::size_t at)
{
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// What is wrong with the bytes of an image of `kind`, or empty.
std::string ImageFault(const std::string& kind, const std::vector<unsigned char>& b)
{
    if (kind == "bitmap") {
        // The length test has to come first: it covers the 14-byte file header and the 40-byte
        // info header, so the reads at offsets 10 and 14 below stay inside the vector.
        if (b.size() < 14 + 40 || b[0] != 'B' || b[1] != 'M')
            return "not a bitmap file";
        // Offset 10 holds where the bits start and offset 14 the size of the info header. With a
        // 40-byte header the lowest accepted start is 54; a start equal to the file size still
        // passes.
        if (Read32(b, 10) > b.size() || Read32(b, 10) < 14 + Read32(b, 14) || Read32(b, 14) < 40)
            return "the bitmap's header or bits offset lies outside the file";
        return {};
    }
    // Every kind except "bitmap" and "icon" is checked as a cursor, including "binary", so callers
    // must ignore the answer for binaries or not ask.
    const std::uint16_t type = kind == "icon" ? 1 : 2;
    if (b.size() < 6 || Read16(b, 0) != 0 || Read16(b, 2) != type)
        return "not a" + std::string(type == 1 ? "n icon" : " cursor") + " file";
    const std::size_t count = Read16(b, 4);
    // The directory is a 6-byte header and 16 bytes per entry. The count is a 16-bit number, so
    // the sum is at most 1048566 and cannot overflow.
    if (count == 0 || b.size() < 6 + 16 * count)
        return "no image directory";
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t size = Read32(b, 6 + 16 * k + 8), offset = Read32(b, 6 + 16 * k + 12);
        // The offset is tested first so that the subtraction cannot wrap. In a 26-byte file an
        // image at 22 may have up to 4 bytes.
        if (offset > b.size() || size > b.size() - offset)
            return "an image lies outside the file";
    }
    return {};
}

// Lets a unique_ptr release the whole tree. Node pointers taken from a Doc are valid only as long
// as that Doc lives, which is why results are copied out as strings.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Parses `text` as one XML element, without network access or a document type.
Doc ParseElement(const std::string& text, const std::string& what)
{
    // Clears an error left by an earlier parse, so the one read below belongs to this text.
    xmlResetLastError();
    // NOERROR and NOWARNING stop libxml2 from printing by itself, since the message goes into the
    // exception instead. NOBLANKS drops whitespace-only nodes between elements, which keeps
    // indentation in the source out of the output.
    Doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "utf-8",
        XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        std::string reason = e && e->message ? e->message : "not well-formed";
        // libxml2 ends its messages with a line break, which would split the one-line report.
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        throw PackError(what + ":" + std::to_string(e ? e->line : 0) + ": " + reason);
    }
    // A text with a document type can be well-formed, so it needs a test of its own after parsing.
    // A Doc that gets past this point has a root element, and callers use it without a null check.
    if (doc->intSubset)
        throw PackError(what + ": a document type declaration is not allowed");
    return doc;
}

// Writes the node and what is under it, with no XML declaration and no added indentation, so the
// pieces can be joined inside a larger document. Single-quoted attributes come out double-quoted:
// <d id='1'/> becomes <d id="1"/>.
std::string Serialize(xmlNode* node)
{
    xmlBuffer* buffer = xmlBufferCreate();
    xmlNodeDump(buffer, node->doc, node, 0, 0);
    std::string out(
        reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return out;
}

// A missing attribute and an empty one both give "". xmlGetProp returns a copy that must be
// released with xmlFree.
std::string Attr(xmlNode* node, const char* name)
{
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

void SetAttr(xmlNode* node, const char* name, const std::string& value)
{
    xmlSetProp(node, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(value.c_str()));
}

// Writes every "#RRGGBB" attribute value of `node` and the elements under it as a COLORREF number.
void ConvertColors(xmlNode* node, const std::string& what)
{
    // The loop covers the siblings and the recursion covers the levels below, so a null start, as
    // with an element without children, does nothing.
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttr* a = node->properties; a; a = a->next) {
            const char* name = reinterpret_cast<const char*>(a->name);
            const std::string value = Attr(node, name);
            // Only values starting with '#' are candidates; a number is left as written. Captions
            // and descriptions are free text, so a caption such as "#123456" must stay as it is.
            if (value.empty() || value[0] != '#' || !std::strcmp(name, "description") || !std::strcmp(name, "caption"))
                continue;
            const std::string key = name;
            // A name that starts with "clr_" or ends in "color" promises a colour, so a malformed
            // value there is an error. Under other names only '#' and exactly six hex digits
            // count: brush="#00FF00" becomes 65280, while tag="#123" is kept. The length test
            // keeps size() - 5 from wrapping on short names.
            const bool colorKey
                = key.rfind("clr_", 0) == 0 || (key.size() >= 5 && key.compare(key.size() - 5, 5, "color") == 0);
            if (!colorKey
                && (value.size() != 7 || value.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos))
                continue;  // a text of its own that starts with '#'
            try {
                // Setting an attribute that exists replaces its value and keeps its node, so `a`
                // and `name` stay valid for the rest of the loop.
                SetAttr(node, name, ColorNumber(value));
            } catch (const PackError& e) {
                throw PackError(what + ":" + std::to_string(xmlGetLineNo(node)) + ": " + name + ": " + e.what());
            }
        }
        ConvertColors(node->children, what);
    }
}

// Comments and processing instructions are the author's: the loader stops at a comment among
// items, so none is written.
void DropComments(xmlNode* node)
{
    while (node) {
        // Read before the node is freed, because afterwards its link is gone.
        xmlNode* next = node->next;
        if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        } else {
            DropComments(node->children);
        }
        node = next;
    }
}

// Parses, cleans and converts one dialog, then returns it as text. ReadFolder calls this just for
// its errors, and Pack calls it for the result. Only the root's id is turned into a resource name,
// so "30001" becomes "4294931761"; the ids of the elements below it stay as written.
std::string DialogElement(const std::string& text, const std::string& what)
{
    Doc doc = ParseElement(text, what);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    DropComments(root->children);
    ConvertColors(root, what);
    if (Attr(root, "id").empty())
        throw PackError(what + ": the dialog has no \"id\"");
    SetAttr(root, "id", ResourceName(Attr(root, "id")));
    return Serialize(root);
}

std::string InitChildren(const std::string& text, const std::string& what)
{
    // The text may hold several elements side by side, and XML allows one root, so a wrapper is
    // added for parsing. It sits on the first line and adds no line break, which keeps reported
    // line numbers in step with the text. Pack writes the enclosing element itself.
    Doc doc = ParseElement("<init>" + text + "</init>", what);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    DropComments(root->children);
    ConvertColors(root->children, what);
    std::string out;
    // Text lying directly between the elements is left out.
    for (xmlNode* child = root->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            out += Serialize(child) + "\n";
    return out;
}

// `item` is at once the tag name, the kind given to ImageFault and the choice between hex and
// base64. An empty list writes nothing, not even the section's own tags.
void PutResources(std::string& out, const char* section, const char* item, const std::vector<Resource>& list)
{
    if (list.empty())
        return;
    const bool bitmap = std::strcmp(item, "bitmap") == 0;
    out += "<" + std::string(section) + ">\n";
    for (const Resource& r : list) {
        const std::string fault = ImageFault(item, r.bytes);
        if (std::strcmp(item, "binary") != 0 && !fault.empty())
            throw PackError(std::string(item) + " " + r.id + ": " + fault);
        // "id" comes first and double-quoted: the on-demand bitmap index finds it that way.
        out += "<" + std::string(item) + " id=\"" + Escape(ResourceName(r.id)) + "\"";
        // Among the attributes only "mask" is a colour, so "#FF00FF" is written as 16711935; a
        // malformed one throws from here. The others, such as "count", pass through with just
        // their values escaped.
        for (const auto& [name, value] : r.attributes)
            out += " " + name + "=\"" + Escape(name == "mask" ? ColorNumber(value) : value) + "\"";
        // The dt prefix is declared on the root element that Pack writes, so this output is valid
        // only inside it.
        out += bitmap ? " dt:dt=\"bin.hex\">" + Hex(r.bytes) : " dt:dt=\"bin.base64\">" + Base64(r.bytes);
        out += "</" + std::string(item) + ">\n";
    }
    out += "</" + std::string(section) + ">\n";
}

std::vector<unsigned char> ReadBytes(const fs::path& path)
{
    // Binary mode keeps each byte as stored, which image data needs and which also leaves CR
    // characters in text for ReadTable to strip.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw PackError(path.string() + ": cannot be read");
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const fs::path& path)
{
    auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The lines of a table file: key, then the rest of the line after the blanks that follow it.
// Blank lines and lines starting with '#' are skipped.
struct Row {
    int line;
    std::string key, value;
};

// A missing file gives no rows, which makes each table optional. Row numbers start at 1 and also
// count the skipped lines, so they match what an editor shows.
std::vector<Row> ReadTable(const fs::path& path)
{
    std::vector<Row> rows;
    if (!fs::exists(path))
        return rows;
    std::istringstream in(ReadText(path));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // "TEXT_COLOR   #010203" splits into "TEXT_COLOR" and "#010203". A line with just a key,
        // with or without blanks after it, gets an empty value, and a line starting with a blank
        // gets an empty key. Blanks inside or at the end of the value are kept.
        const std::size_t end = line.find_first_of(" \t");
        const std::size_t start = end == std::string::npos ? line.size() : line.find_first_not_of(" \t", end);
        rows.push_back({number, line.substr(0, end), start == std::string::npos ? "" : line.substr(start)});
    }
    return rows;
}

std::string Where(const fs::path& path, int line) { return path.string() + ":" + std::to_string(line); }

// Reads left to right and takes each backslash together with the character after it, so two
// backslashes and an 'n' give one backslash and the letter, not a line break.
std::string Unescape(const std::string& text, const std::string& where)
{
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\') {
            out += text[k];
            continue;
        }
        if (++k == text.size())
            throw PackError(where + ": a '\\' ends the line");
        switch (text[k]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            throw PackError(where + ": unknown escape \\" + std::string(1, text[k]));
        }
    }
    return out;
}

std::vector<fs::path> DialogFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder / "dialogs"))
        for (const auto& entry : fs::directory_iterator(folder / "dialogs"))
            if (entry.path().extension() == ".xml")
                files.push_back(entry.path());
    // The order of a directory listing is unspecified; sorting makes the same folder give the same
    // output everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

fs::path FindImage(
    const fs::path& folder, const std::vector<fs::path>& imageDirs, const std::string& name, const std::string& where)
{
    // Joining an absolute path to the folder would discard the folder, so it is refused. The test
    // for ".." looks at the whole text, so a name like "a..b.bmp" is refused too.
    if (name.empty() || fs::path(name).is_absolute() || name.find("..") != std::string::npos)
        throw PackError(where + ": an image file is named relative to the skin folder");
    if (fs::exists(folder / name))
        return folder / name;
    for (const fs::path& dir : imageDirs)
        if (fs::exists(dir / name))
            return dir / name;
    throw PackError(where + ": no image file " + name);
}

}  // namespace

std::string ResourceName(const std::string& id)
{
    // At most five digits reach stoul, so it cannot overflow. "65535" becomes "4294967295", while
    // "65536" and names are returned as they are. A converted id has ten digits, so converting it
    // again changes nothing.
    if (id.empty() || id.size() > 5 || id.find_first_not_of("0123456789") != std::string::npos)
        return id;
    const unsigned long n = std::stoul(id);
    return n < 0x10000 ? std::to_string(0xFFFF0000UL | n) : id;
}

std::string ColorNumber(const std::string& text)
{
    auto hexDigits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    };
    if (text.size() == 7 && text[0] == '#' && hexDigits(text.substr(1))) {
        const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
        // Swaps red and blue and leaves green in place: 0x102030 becomes 0x302010, which is
        // 3153936.
        const unsigned long colorref = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
        return std::to_string(colorref);
    }
    // A 0x number is taken as a COLORREF already, so its bytes are not swapped: 0xFF00FF gives
    // 16711935. Up to eight digits are allowed, which fits 32 bits.
    if (text.size() > 2 && text.size() <= 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')
        && hexDigits(text.substr(2)))
        return std::to_string(std::stoul(text.substr(2), nullptr, 16));
    // Ten digits cannot overflow stoull, so the range test after it is reliable; 4294967296 is
    // refused there.
    if (!text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos
        && std::stoull(text) <= 0xFFFFFFFFULL)
        return text;
    throw PackError("\"" + text + "\" is no colour (#RRGGBB or a number)");
}

std::string Pack(const Skin& skin)
{
    std::string out
        = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ui xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\n";
    if (!skin.dialogs.empty()) {
        out += "<dialogs>\n";
        for (std::size_t k = 0; k < skin.dialogs.size(); ++k)
            out += DialogElement(skin.dialogs[k], "dialog " + std::to_string(k + 1)) + "\n";
        out += "</dialogs>\n";
    }
    PutResources(out, "bitmaps", "bitmap", skin.bitmaps);
    PutResources(out, "icons", "icon", skin.icons);
    PutResources(out, "cursors", "cursor", skin.cursors);
    PutResources(out, "binarys", "binary", skin.binaries);
    if (!skin.strings.empty()) {
        out += "<strings>\n";
        for (const auto& [id, text] : skin.strings)
            out += "<string id=\"" + std::to_string(id) + "\">" + Escape(text) + "</string>\n";
        out += "</strings>\n";
    }
    if (!skin.colors.empty()) {
        out += "<colors>\n";
        for (const auto& [name, value] : skin.colors) {
            std::string number;
            try {
                number = ColorNumber(value);
            } catch (const PackError& e) {
                throw PackError("colour " + name + ": " + e.what());
            }
            out += "<color id=\"" + Escape(name) + "\" rgb=\"" + number + "\"/>\n";
        }
        out += "</colors>\n";
    }
    if (!skin.variables.empty()) {
        out += "<variables>\n";
        for (const auto& [name, value] : skin.variables)
            out += "<variable id=\"" + Escape(name) + "\" value=\"" + Escape(value) + "\"/>\n";
        out += "</variables>\n";
    }
    if (!skin.init.empty())
        out += "<init>\n" + InitChildren(skin.init, "init") + "</init>\n";
    out += "</ui>\n";
    return out;
}

// Stops at the first mistake, going through dialogs, strings, colours, variables, init and images
// in that order. Nothing is returned in part.
Skin ReadFolder(const fs::path& folder, const std::vector<fs::path>& imageDirs)
{
    if (!fs::is_directory(folder))
        throw PackError(folder.string() + ": no such folder");
    Skin skin;
    for (const fs::path& file : DialogFiles(folder)) {
        std::string text = ReadText(file);
        DialogElement(text, file.string());  // reports the file's own name and line
        skin.dialogs.push_back(std::move(text));
    }
    for (const Row& row : ReadTable(folder / "strings.txt")) {
        const std::string where = Where(folder / "strings.txt", row.line);
        // The digit and length tests must precede stoull, which would otherwise throw an exception
        // of its own; the range test then makes the cast to 32 bits lossless.
        if (row.key.empty() || row.key.find_first_not_of("0123456789") != std::string::npos || row.key.size() > 10
            || std::stoull(row.key) > 0xFFFFFFFFULL)
            throw PackError(where + ": a string id is an unsigned number");
        skin.strings.emplace_back(static_cast<std::uint32_t>(std::stoull(row.key)), Unescape(row.value, where));
    }
    for (const Row& row : ReadTable(folder / "colors.txt")) {
        try {
            // Called for its error alone. An empty value fails too, so a colour line needs both
            // parts.
            ColorNumber(row.value);
        } catch (const PackError& e) {
            throw PackError(Where(folder / "colors.txt", row.line) + ": " + e.what());
        }
        skin.colors.emplace_back(row.key, row.value);
    }
    for (const Row& row : ReadTable(folder / "variables.txt"))
        skin.variables.emplace_back(row.key, row.value);
    if (fs::exists(folder / "init.xml")) {
        Doc doc = ParseElement(ReadText(folder / "init.xml"), (folder / "init.xml").string());
        // Only the elements inside the root are kept, because Skin::init holds children without an
        // enclosing element.
        for (xmlNode* child = xmlDocGetRootElement(doc.get())->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                skin.init += Serialize(child);
        InitChildren(skin.init, (folder / "init.xml").string());
    }
    for (const Row& row : ReadTable(folder / "images.txt")) {
        const std::string where = Where(folder / "images.txt", row.line);
        std::istringstream fields(row.value);
        Resource r;
        std::string file, attribute;
        // Fields are split at whitespace, so neither the id nor the file name can contain a blank.
        if (!(fields >> r.id >> file))
            throw PackError(where + ": expected: kind id file [name=value ...]");
        std::vector<Resource>* list = row.key == "bitmap" ? &skin.bitmaps
            : row.key == "icon"                           ? &skin.icons
            : row.key == "cursor"                         ? &skin.cursors
            : row.key == "binary"                         ? &skin.binaries
                                                          : nullptr;
        if (!list)
            throw PackError(where + ": the kind is bitmap, icon, cursor or binary, not " + row.key);
        r.bytes = ReadBytes(FindImage(folder, imageDirs, file, where));
        while (fields >> attribute) {
            // The split is at the first '=', so the value may contain more of them or be empty;
            // the name may not.
            const std::size_t eq = attribute.find('=');
            if (eq == std::string::npos || eq == 0)
                throw PackError(where + ": expected name=value, not " + attribute);
            r.attributes.emplace_back(attribute.substr(0, eq), attribute.substr(eq + 1));
        }
        if (row.key != "binary") {
            const std::string fault = ImageFault(row.key, r.bytes);
            if (!fault.empty())
                throw PackError(where + ": " + file + ": " + fault);
        }
        list->push_back(std::move(r));
    }
    return skin;
}

// The "dialogs" folder is listed besides its files, so that adding or removing a dialog also
// counts as a change. An images.txt row too short to name a file is skipped here, but a named
// image that cannot be found still throws.
std::vector<fs::path> SourceFiles(const fs::path& folder, const std::vector<fs::path>& imageDirs)
{
    std::vector<fs::path> files = DialogFiles(folder);
    if (fs::is_directory(folder / "dialogs"))
        files.push_back(folder / "dialogs");
    for (const char* name : {"strings.txt", "colors.txt", "variables.txt", "init.xml", "images.txt"})
        if (fs::exists(folder / name))
            files.push_back(folder / name);
    for (const Row& row : ReadTable(folder / "images.txt")) {
        std::istringstream fields(row.value);
        std::string id, file;
        if (fields >> id >> file)
            files.push_back(FindImage(folder, imageDirs, file, Where(folder / "images.txt", row.line)));
    }
    return files;
}

}  // namespace mkskin
