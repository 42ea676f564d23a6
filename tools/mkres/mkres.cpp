// mkres: compiles a JSON resource script into a C++ file that links the resources into a
// program in the binary forms the Windows resource functions hand out (dialog templates,
// string blocks, menus, accelerators, icon groups, bitmaps and custom data).
//
// usage: mkres SCRIPT.json OUTPUT.cpp [DEPFILE]
//
// Script (every key optional):
//   "strings":      {"101": "text", ...}
//   "dialogs":      [{"id": 100 or "NAME", "extended": true, "style": [...] or number, "exStyle": ...,
//                     "x", "y", "cx", "cy", "caption", "class", "menu", "helpId",
//                     "font": {"face", "size", "weight", "italic", "charset"},
//                     "items": [{"class", "id", "text", "style", "exStyle", "x", "y", "cx", "cy",
//                                "helpId", "data": "hex"}]}]
//   "menus":        [{"id", "extended": false, "helpId",
//                     "items": [{"text", "id", "grayed", "checked"} | {"separator": true} |
//                               {"text", "items": [...]}]}]
//                   an extended menu (MENUEX) also takes per item "default", "radio", "break",
//                   "barBreak", "helpId" (popups) and command ids up to 4294967295
//   "accelerators": [{"id", "entries": [{"key": "VK_F5" or "a", "cmd", "flags": ["VIRTKEY", ...]}]}]
//   "icons":        [{"id", "file": "x.ico"}]
//   "bitmaps":      [{"id", "file": "x.bmp"}]
//   "custom":       [{"type": "NAME" or number, "id", "file" | "text" | "hex"}]
// Style lists take the names of the window, dialog and control styles or numbers. Files are
// relative to the script's folder. Errors name the script and the key: "ui.json: dialogs[0].x: ...".
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using Bytes = std::vector<unsigned char>;

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string gScript;

[[noreturn]] void Fail(const std::string& key, const std::string& why)
{
    throw Error(gScript + ": " + key + ": " + why);
}

const std::map<std::string, std::uint32_t>& StyleNames()
{
    static const std::map<std::string, std::uint32_t> names = {{"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000},
        {"WS_CHILD", 0x40000000}, {"WS_MINIMIZE", 0x20000000}, {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000},
        {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
        {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000},
        {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000},
        {"WS_TABSTOP", 0x00010000}, {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
        {"WS_OVERLAPPEDWINDOW", 0x00CF0000}, {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4},
        {"WS_EX_TOPMOST", 0x8}, {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_WINDOWEDGE", 0x100},
        {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_STATICEDGE", 0x20000},
        {"WS_EX_APPWINDOW", 0x40000}, {"WS_EX_LAYERED", 0x80000}, {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2},
        {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8}, {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20},
        {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80}, {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200},
        {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800}, {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000},
        {"DS_SHELLFONT", 0x48}, {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2},
        {"BS_AUTOCHECKBOX", 0x3}, {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6},
        {"BS_GROUPBOX", 0x7}, {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20},
        {"BS_BITMAP", 0x80}, {"BS_FLAT", 0x8000}, {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2},
        {"ES_MULTILINE", 0x4}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
        {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000}, {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1},
        {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BITMAP", 0xE}, {"SS_OWNERDRAW", 0xD}, {"SS_NOPREFIX", 0x80},
        {"SS_NOTIFY", 0x100}, {"SS_ETCHEDFRAME", 0x12}, {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2},
        {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_HASSTRINGS", 0x40}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"CBS_DROPDOWN", 0x2},
        {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_HASSTRINGS", 0x200},
        {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1}};
    return names;
}

const std::map<std::string, std::uint16_t>& KeyNames()
{
    static const std::map<std::string, std::uint16_t> names
        = {{"VK_BACK", 0x08}, {"VK_TAB", 0x09}, {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B}, {"VK_SPACE", 0x20},
            {"VK_PRIOR", 0x21}, {"VK_NEXT", 0x22}, {"VK_END", 0x23}, {"VK_HOME", 0x24}, {"VK_LEFT", 0x25},
            {"VK_UP", 0x26}, {"VK_RIGHT", 0x27}, {"VK_DOWN", 0x28}, {"VK_INSERT", 0x2D}, {"VK_DELETE", 0x2E},
            {"VK_F1", 0x70}, {"VK_F2", 0x71}, {"VK_F3", 0x72}, {"VK_F4", 0x73}, {"VK_F5", 0x74}, {"VK_F6", 0x75},
            {"VK_F7", 0x76}, {"VK_F8", 0x77}, {"VK_F9", 0x78}, {"VK_F10", 0x79}, {"VK_F11", 0x7A}, {"VK_F12", 0x7B}};
    return names;
}

void CheckKeys(const json& object, const std::string& key, std::set<std::string> allowed)
{
    if (!object.is_object())
        Fail(key, "expected an object");
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.count(it.key()))
            Fail(key + "." + it.key(), "unknown key");
}

std::int64_t Integer(const json& v, const std::string& key, std::int64_t min, std::int64_t max)
{
    if (!v.is_number_integer())
        Fail(key, "expected a whole number");
    const std::int64_t n = v.get<std::int64_t>();
    if (n < min || n > max)
        Fail(key, "out of range " + std::to_string(min) + ".." + std::to_string(max));
    return n;
}

std::string Text(const json& v, const std::string& key)
{
    if (!v.is_string())
        Fail(key, "expected text");
    return v.get<std::string>();
}

std::uint32_t Style(const json& v, const std::string& key)
{
    if (v.is_number_integer())
        return static_cast<std::uint32_t>(Integer(v, key, 0, 0xFFFFFFFFLL));
    if (!v.is_array())
        Fail(key, "expected a number or a list of style names");
    std::uint32_t style = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string k = key + "[" + std::to_string(i) + "]";
        if (v[i].is_number_integer()) {
            style |= static_cast<std::uint32_t>(Integer(v[i], k, 0, 0xFFFFFFFFLL));
            continue;
        }
        const std::string name = Text(v[i], k);
        auto it = StyleNames().find(name);
        if (it == StyleNames().end())
            Fail(k, "unknown style name '" + name + "'");
        style |= it->second;
    }
    return style;
}

// UTF-8 to UTF-16 units; invalid input is an error naming the key.
std::u16string Utf16(const std::string& s, const std::string& key)
{
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t c;
        std::size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 4;
        } else {
            Fail(key, "text is not UTF-8");
        }
        if (i + n > s.size())
            Fail(key, "text is not UTF-8");
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                Fail(key, "text is not UTF-8");
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        i += n;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

class Writer {
public:
    void U8(std::uint8_t v) { bytes.push_back(v); }
    void U16(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Align(std::size_t n)
    {
        while (bytes.size() % n)
            U8(0);
    }
    void Wide(const std::u16string& s)
    {
        for (char16_t c : s)
            U16(static_cast<std::uint16_t>(c));
        U16(0);
    }
    Bytes bytes;
};

struct Name {
    bool number = true;
    std::uint32_t id = 0;
    std::string text;
};

Name NameOf(const json& v, const std::string& key)
{
    Name n;
    if (v.is_number_integer()) {
        n.id = static_cast<std::uint32_t>(Integer(v, key, 1, 0xFFFF));
    } else {
        n.number = false;
        n.text = Text(v, key);
        if (n.text.empty())
            Fail(key, "empty name");
        for (char& c : n.text)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    }
    return n;
}

void NameOrOrdinal(Writer& w, const json* v, const std::string& key)
{
    if (!v) {
        w.U16(0);
        return;
    }
    if (v->is_number_integer()) {
        w.U16(0xFFFF);
        w.U16(static_cast<std::uint16_t>(Integer(*v, key, 0, 0xFFFF)));
    } else {
        w.Wide(Utf16(Text(*v, key), key));
    }
}

struct Resource {
    Name type;
    Name name;
    Bytes data;
};

Bytes ReadFile(const std::filesystem::path& base, const json& v, const std::string& key, std::set<std::string>& deps)
{
    const std::filesystem::path path = base / Text(v, key);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(key, "cannot read " + path.string());
    deps.insert(path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Hex(const json& v, const std::string& key)
{
    const std::string s = Text(v, key);
    if (s.size() % 2)
        Fail(key, "odd number of hexadecimal digits");
    Bytes out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const auto digit = [&](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            Fail(key, "not a hexadecimal digit");
        };
        out.push_back(static_cast<unsigned char>(digit(s[i]) * 16 + digit(s[i + 1])));
    }
    return out;
}

std::uint16_t ItemClassOrdinal(const std::string& cls)
{
    std::string upper = cls;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    static const std::map<std::string, std::uint16_t> ordinals = {
        {"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82}, {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
    auto it = ordinals.find(upper);
    return it == ordinals.end() ? 0 : it->second;
}

Bytes Dialog(const json& d, const std::string& key)
{
    CheckKeys(d, key,
        {"id", "extended", "style", "exStyle", "x", "y", "cx", "cy", "caption", "class", "menu", "helpId", "font",
            "items"});
    const bool ex = d.value("extended", true);
    std::uint32_t style
        = d.contains("style") ? Style(d["style"], key + ".style") : 0x80C80000;  // popup caption sysmenu
    const std::uint32_t exStyle = d.contains("exStyle") ? Style(d["exStyle"], key + ".exStyle") : 0;
    if (d.contains("font"))
        style |= 0x40;  // DS_SETFONT
    const json items = d.value("items", json::array());
    if (!items.is_array())
        Fail(key + ".items", "expected a list");
    if (items.size() > 1024)
        Fail(key + ".items", "more than 1024 items");
    const auto coordinate = [&](const char* name) {
        return d.contains(name)
            ? static_cast<std::uint16_t>(static_cast<std::int16_t>(Integer(d[name], key + "." + name, -32768, 32767)))
            : std::uint16_t {0};
    };
    Writer w;
    if (ex) {
        w.U16(1);
        w.U16(0xFFFF);
        w.U32(d.contains("helpId") ? static_cast<std::uint32_t>(Integer(d["helpId"], key + ".helpId", 0, 0xFFFFFFFFLL))
                                   : 0);
        w.U32(exStyle);
        w.U32(style);
    } else {
        w.U32(style);
        w.U32(exStyle);
    }
    w.U16(static_cast<std::uint16_t>(items.size()));
    w.U16(coordinate("x"));
    w.U16(coordinate("y"));
    const auto size = [&](const char* name) {
        return static_cast<std::uint16_t>(Integer(d.value(name, json(0)), key + "." + name, 0, 32767));
    };
    w.U16(size("cx"));
    w.U16(size("cy"));
    NameOrOrdinal(w, d.contains("menu") ? &d["menu"] : nullptr, key + ".menu");
    NameOrOrdinal(w, d.contains("class") ? &d["class"] : nullptr, key + ".class");
    w.Wide(Utf16(d.contains("caption") ? Text(d["caption"], key + ".caption") : "", key + ".caption"));
    if (d.contains("font")) {
        const json& f = d["font"];
        const std::string fk = key + ".font";
        CheckKeys(f, fk, {"face", "size", "weight", "italic", "charset"});
        w.U16(static_cast<std::uint16_t>(Integer(f.value("size", json(8)), fk + ".size", 1, 144)));
        if (ex) {
            w.U16(static_cast<std::uint16_t>(Integer(f.value("weight", json(400)), fk + ".weight", 0, 1000)));
            w.U8(f.value("italic", false) ? 1 : 0);
            w.U8(static_cast<std::uint8_t>(Integer(f.value("charset", json(1)), fk + ".charset", 0, 255)));
        }
        w.Wide(Utf16(Text(f.value("face", json("MS Shell Dlg")), fk + ".face"), fk + ".face"));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json& it = items[i];
        const std::string ik = key + ".items[" + std::to_string(i) + "]";
        CheckKeys(it, ik, {"class", "id", "text", "style", "exStyle", "x", "y", "cx", "cy", "helpId", "data"});
        if (!it.contains("class"))
            Fail(ik + ".class", "every item needs a class");
        w.Align(4);
        const std::uint32_t istyle
            = (it.contains("style") ? Style(it["style"], ik + ".style") : 0) | 0x50000000;  // child visible
        const std::uint32_t iex = it.contains("exStyle") ? Style(it["exStyle"], ik + ".exStyle") : 0;
        const auto coord = [&](const char* name, std::int64_t min) {
            return static_cast<std::uint16_t>(
                static_cast<std::int16_t>(Integer(it.value(name, json(0)), ik + "." + name, min, 32767)));
        };
        const std::int64_t id = Integer(it.value("id", json(-1)), ik + ".id", -1, ex ? 0xFFFFFFFFLL : 0xFFFF);
        if (ex) {
            w.U32(it.contains("helpId")
                    ? static_cast<std::uint32_t>(Integer(it["helpId"], ik + ".helpId", 0, 0xFFFFFFFFLL))
                    : 0);
            w.U32(iex);
            w.U32(istyle);
        } else {
            w.U32(istyle);
            w.U32(iex);
        }
        w.U16(coord("x", -32768));
        w.U16(coord("y", -32768));
        w.U16(coord("cx", 0));
        w.U16(coord("cy", 0));
        if (ex)
            w.U32(static_cast<std::uint32_t>(id));
        else
            w.U16(static_cast<std::uint16_t>(id));
        const std::string cls = Text(it["class"], ik + ".class");
        if (std::uint16_t ordinal = ItemClassOrdinal(cls)) {
            w.U16(0xFFFF);
            w.U16(ordinal);
        } else {
            w.Wide(Utf16(cls, ik + ".class"));
        }
        if (it.contains("text") && it["text"].is_number_integer()) {
            w.U16(0xFFFF);
            w.U16(static_cast<std::uint16_t>(Integer(it["text"], ik + ".text", 0, 0xFFFF)));
        } else {
            w.Wide(Utf16(it.contains("text") ? Text(it["text"], ik + ".text") : "", ik + ".text"));
        }
        const Bytes data = it.contains("data") ? Hex(it["data"], ik + ".data") : Bytes {};
        if (data.size() > 0xFFFF)
            Fail(ik + ".data", "creation data over 65535 bytes");
        w.U16(static_cast<std::uint16_t>(data.size()));
        w.bytes.insert(w.bytes.end(), data.begin(), data.end());
    }
    return w.bytes;
}

void MenuItems(Writer& w, const json& items, const std::string& key, int depth)
{
    if (!items.is_array() || items.empty())
        Fail(key, "expected a non-empty list");
    if (depth > 8)
        Fail(key, "menus nested deeper than 8");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json& it = items[i];
        const std::string ik = key + "[" + std::to_string(i) + "]";
        CheckKeys(it, ik, {"text", "id", "items", "separator", "grayed", "checked"});
        if (it.contains("items") && it.contains("id"))
            Fail(ik + ".id", "a popup of a plain menu has no id (use an extended menu)");
        const bool last = i + 1 == items.size();
        std::uint16_t flags
            = (last ? 0x80 : 0) | (it.value("grayed", false) ? 0x01 : 0) | (it.value("checked", false) ? 0x08 : 0);
        if (it.value("separator", false)) {
            w.U16(flags);
            w.U16(0);
            w.U16(0);
            continue;
        }
        if (it.contains("items")) {
            w.U16(flags | 0x10);  // MF_POPUP
            w.Wide(Utf16(Text(it.value("text", json("")), ik + ".text"), ik + ".text"));
            MenuItems(w, it["items"], ik + ".items", depth + 1);
        } else {
            w.U16(flags);
            w.U16(static_cast<std::uint16_t>(Integer(it.value("id", json(0)), ik + ".id", 0, 0xFFFF)));
            w.Wide(Utf16(Text(it.value("text", json("")), ik + ".text"), ik + ".text"));
        }
    }
}

bool Flag(const json& item, const char* name, const std::string& key)
{
    if (!item.contains(name))
        return false;
    if (!item[name].is_boolean())
        Fail(key + "." + name, "expected true or false");
    return item[name].get<bool>();
}

// Items of an extended menu: type, state and id as double words, flags, the text, padding to a
// double word, and for a popup its help id and its items.
void MenuExItems(Writer& w, const json& items, const std::string& key, int depth)
{
    if (!items.is_array() || items.empty())
        Fail(key, "expected a non-empty list");
    if (depth > 8)
        Fail(key, "menus nested deeper than 8");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json& it = items[i];
        const std::string ik = key + "[" + std::to_string(i) + "]";
        CheckKeys(it, ik,
            {"text", "id", "items", "separator", "grayed", "checked", "default", "radio", "break", "barBreak",
                "helpId"});
        const bool popup = it.contains("items");
        if (it.contains("helpId") && !popup)
            Fail(ik + ".helpId", "only a popup has a help id");
        std::uint32_t type = 0, state = 0;
        if (Flag(it, "separator", ik))
            type |= 0x800;  // MFT_SEPARATOR
        if (Flag(it, "radio", ik))
            type |= 0x200;  // MFT_RADIOCHECK
        if (Flag(it, "break", ik))
            type |= 0x40;  // MFT_MENUBREAK
        if (Flag(it, "barBreak", ik))
            type |= 0x20;  // MFT_MENUBARBREAK
        if (Flag(it, "grayed", ik))
            state |= 0x3;  // MFS_GRAYED
        if (Flag(it, "checked", ik))
            state |= 0x8;  // MFS_CHECKED
        if (Flag(it, "default", ik))
            state |= 0x1000;  // MFS_DEFAULT
        if ((type & 0x800) && (popup || it.contains("text")))
            Fail(ik + ".separator", "a separator has no text or items");
        w.U32(type);
        w.U32(state);
        w.U32(static_cast<std::uint32_t>(Integer(it.value("id", json(0)), ik + ".id", 0, 0xFFFFFFFFLL)));
        w.U16(static_cast<std::uint16_t>((i + 1 == items.size() ? 0x80 : 0) | (popup ? 0x01 : 0)));
        w.Wide(Utf16(Text(it.value("text", json("")), ik + ".text"), ik + ".text"));
        w.Align(4);
        if (popup) {
            w.U32(static_cast<std::uint32_t>(Integer(it.value("helpId", json(0)), ik + ".helpId", 0, 0xFFFFFFFFLL)));
            MenuExItems(w, it["items"], ik + ".items", depth + 1);
        }
    }
}

std::vector<Resource> Compile(const json& script, const std::filesystem::path& base, std::set<std::string>& deps)
{
    CheckKeys(script, "script", {"strings", "dialogs", "menus", "accelerators", "icons", "bitmaps", "custom"});
    std::vector<Resource> out;
    const auto type = [](std::uint32_t id) { return Name {true, id, ""}; };

    if (script.contains("strings")) {
        const json& strings = script["strings"];
        if (!strings.is_object())
            Fail("strings", "expected an object of id to text");
        std::map<std::uint32_t, std::map<std::uint32_t, std::u16string>> blocks;
        for (auto it = strings.begin(); it != strings.end(); ++it) {
            const std::string key = "strings." + it.key();
            char* end = nullptr;
            const unsigned long id = std::strtoul(it.key().c_str(), &end, 10);
            if (it.key().empty() || *end || id > 0xFFFF)
                Fail(key, "string ids are numbers 0..65535");
            const std::u16string text = Utf16(Text(it.value(), key), key);
            if (text.size() > 0xFFFF)
                Fail(key, "text longer than 65535 units");
            blocks[static_cast<std::uint32_t>(id >> 4) + 1][static_cast<std::uint32_t>(id & 15)] = text;
        }
        for (auto& [block, entries] : blocks) {
            Writer w;
            for (std::uint32_t i = 0; i < 16; ++i) {
                auto e = entries.find(i);
                if (e == entries.end()) {
                    w.U16(0);
                    continue;
                }
                w.U16(static_cast<std::uint16_t>(e->second.size()));
                for (char16_t c : e->second)
                    w.U16(static_cast<std::uint16_t>(c));
            }
            out.push_back(Resource {type(6), Name {true, block, ""}, w.bytes});
        }
    }
    const auto list = [&](const char* section) -> json {
        if (!script.contains(section))
            return json::array();
        if (!script[section].is_array())
            Fail(section, "expected a list");
        return script[section];
    };
    json dialogs = list("dialogs");
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        const std::string key = "dialogs[" + std::to_string(i) + "]";
        if (!dialogs[i].is_object() || !dialogs[i].contains("id"))
            Fail(key + ".id", "every dialog needs an id");
        out.push_back(Resource {type(5), NameOf(dialogs[i]["id"], key + ".id"), Dialog(dialogs[i], key)});
    }
    json menus = list("menus");
    for (std::size_t i = 0; i < menus.size(); ++i) {
        const std::string key = "menus[" + std::to_string(i) + "]";
        CheckKeys(menus[i], key, {"id", "items", "extended", "helpId"});
        Writer w;
        if (Flag(menus[i], "extended", key)) {
            w.U16(1);  // version
            w.U16(4);  // the items follow the help id
            w.U32(static_cast<std::uint32_t>(
                Integer(menus[i].value("helpId", json(0)), key + ".helpId", 0, 0xFFFFFFFFLL)));
            MenuExItems(w, menus[i].value("items", json()), key + ".items", 0);
        } else {
            if (menus[i].contains("helpId"))
                Fail(key + ".helpId", "only an extended menu has a help id");
            w.U16(0);
            w.U16(0);
            MenuItems(w, menus[i].value("items", json()), key + ".items", 0);
        }
        out.push_back(Resource {type(4), NameOf(menus[i].value("id", json()), key + ".id"), w.bytes});
    }
    json accels = list("accelerators");
    for (std::size_t i = 0; i < accels.size(); ++i) {
        const std::string key = "accelerators[" + std::to_string(i) + "]";
        CheckKeys(accels[i], key, {"id", "entries"});
        const json entries = accels[i].value("entries", json::array());
        if (!entries.is_array() || entries.empty())
            Fail(key + ".entries", "expected a non-empty list");
        Writer w;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const std::string ek = key + ".entries[" + std::to_string(k) + "]";
            CheckKeys(entries[k], ek, {"key", "cmd", "flags"});
            std::uint16_t flags = 0;
            for (const auto& f : entries[k].value("flags", json::array())) {
                const std::string name = Text(f, ek + ".flags");
                static const std::map<std::string, std::uint16_t> names
                    = {{"VIRTKEY", 0x01}, {"NOINVERT", 0x02}, {"SHIFT", 0x04}, {"CONTROL", 0x08}, {"ALT", 0x10}};
                auto it = names.find(name);
                if (it == names.end())
                    Fail(ek + ".flags", "unknown flag '" + name + "'");
                flags |= it->second;
            }
            const json& kv = entries[k].value("key", json());
            std::uint16_t keyCode;
            if (kv.is_number_integer()) {
                keyCode = static_cast<std::uint16_t>(Integer(kv, ek + ".key", 0, 0xFFFF));
            } else {
                const std::string name = Text(kv, ek + ".key");
                auto it = KeyNames().find(name);
                if (it != KeyNames().end())
                    keyCode = it->second;
                else if (name.size() == 1)
                    keyCode = static_cast<unsigned char>(name[0]);
                else
                    Fail(ek + ".key", "unknown key '" + name + "'");
            }
            w.U16(static_cast<std::uint16_t>(flags | (k + 1 == entries.size() ? 0x80 : 0)));
            w.U16(keyCode);
            w.U16(static_cast<std::uint16_t>(Integer(entries[k].value("cmd", json()), ek + ".cmd", 0, 0xFFFF)));
            w.U16(0);
        }
        out.push_back(Resource {type(9), NameOf(accels[i].value("id", json()), key + ".id"), w.bytes});
    }
    std::uint32_t nextIcon = 1;
    json icons = list("icons");
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const std::string key = "icons[" + std::to_string(i) + "]";
        CheckKeys(icons[i], key, {"id", "file"});
        const Bytes file = ReadFile(base, icons[i].value("file", json()), key + ".file", deps);
        const auto u16 = [&](std::size_t off) { return static_cast<std::uint16_t>(file[off] | (file[off + 1] << 8)); };
        const auto u32 = [&](std::size_t off) {
            return static_cast<std::uint32_t>(u16(off) | (static_cast<std::uint32_t>(u16(off + 2)) << 16));
        };
        if (file.size() < 6 || u16(0) != 0 || u16(2) != 1)
            Fail(key + ".file", "not an icon file");
        const std::uint16_t count = u16(4);
        if (count == 0 || file.size() < 6u + 16u * count)
            Fail(key + ".file", "icon directory is cut short");
        Writer group;
        group.U16(0);
        group.U16(1);
        group.U16(count);
        for (std::uint16_t k = 0; k < count; ++k) {
            const std::size_t e = 6 + 16u * k;
            const std::uint32_t size = u32(e + 8), offset = u32(e + 12);
            if (offset > file.size() || size > file.size() - offset)
                Fail(key + ".file", "image " + std::to_string(k) + " lies outside the file");
            for (int b = 0; b < 8; ++b)
                group.U8(file[e + static_cast<std::size_t>(b)]);
            group.U32(size);
            group.U16(static_cast<std::uint16_t>(nextIcon));
            out.push_back(Resource {
                type(3), Name {true, nextIcon++, ""}, Bytes(file.begin() + offset, file.begin() + offset + size)});
        }
        out.push_back(Resource {type(14), NameOf(icons[i].value("id", json()), key + ".id"), group.bytes});
    }
    json bitmaps = list("bitmaps");
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        const std::string key = "bitmaps[" + std::to_string(i) + "]";
        CheckKeys(bitmaps[i], key, {"id", "file"});
        const Bytes file = ReadFile(base, bitmaps[i].value("file", json()), key + ".file", deps);
        if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M')
            Fail(key + ".file", "not a bitmap file");
        // A bitmap resource is the file without its 14-byte file header.
        out.push_back(Resource {
            type(2), NameOf(bitmaps[i].value("id", json()), key + ".id"), Bytes(file.begin() + 14, file.end())});
    }
    json custom = list("custom");
    for (std::size_t i = 0; i < custom.size(); ++i) {
        const std::string key = "custom[" + std::to_string(i) + "]";
        CheckKeys(custom[i], key, {"type", "id", "file", "text", "hex"});
        Bytes data;
        if (custom[i].contains("file"))
            data = ReadFile(base, custom[i]["file"], key + ".file", deps);
        else if (custom[i].contains("text")) {
            const std::string t = Text(custom[i]["text"], key + ".text");
            data.assign(t.begin(), t.end());
        } else if (custom[i].contains("hex"))
            data = Hex(custom[i]["hex"], key + ".hex");
        else
            Fail(key, "needs one of file, text or hex");
        out.push_back(Resource {NameOf(custom[i].value("type", json()), key + ".type"),
            NameOf(custom[i].value("id", json()), key + ".id"), data});
    }
    return out;
}

std::string Emit(const std::vector<Resource>& resources, bool layer)
{
    std::ostringstream o;
    o << "// Generated by tools/mkres; do not edit.\n#include \"platform/ui/resources.h\"\n\nnamespace {\n";
    for (std::size_t i = 0; i < resources.size(); ++i) {
        o << "const unsigned char r" << i << "[] = {";
        const Bytes& b = resources[i].data;
        for (std::size_t k = 0; k < b.size(); ++k)
            o << (k % 24 ? "" : "\n    ") << static_cast<int>(b[k]) << ",";
        if (b.empty())
            o << "0";
        o << "};\n";
    }
    o << "const ui::ResourceEntry entries[] = {\n";
    const auto name = [](const Name& n) {
        return n.number ? std::to_string(n.id) + ", nullptr" : std::string("0, \"") + n.text + "\"";
    };
    for (std::size_t i = 0; i < resources.size(); ++i)
        o << "    {" << name(resources[i].type) << ", " << name(resources[i].name) << ", 0x0409, r" << i << ", "
          << resources[i].data.size() << "},\n";
    if (resources.empty())
        o << "    {0, nullptr, 0, nullptr, 0, nullptr, 0},\n";
    if (layer)
        o << "};\n}  // namespace\n\nnamespace ui::detail {\nvoid RegisterLayerScript() { "
             "RegisterLayerResources(entries, "
          << resources.size() << "); }\n}  // namespace ui::detail\n";
    else
        o << "};\nconst bool registered = ui::RegisterResources(entries, " << resources.size()
          << ");\n}  // namespace\n";
    return o.str();
}

}  // namespace

int main(int argc, char** argv)
{
    // --layer: the resources belong to the windowing layer's own module (the system library
    // names), registered when the layer's module is first asked for.
    const bool layer = argc > 1 && std::string(argv[1]) == "--layer";
    if (layer) {
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: mkres [--layer] SCRIPT.json OUTPUT.cpp [DEPFILE]\n";
        return 2;
    }
    gScript = argv[1];
    try {
        std::ifstream in(argv[1]);
        if (!in)
            throw Error(gScript + ": cannot be read");
        json script;
        try {
            script = json::parse(in);
        } catch (const json::parse_error& e) {
            throw Error(gScript + ": not JSON: " + e.what());
        }
        // The script itself is listed too: a build tool takes an empty list for a missing one and
        // runs the command again on every build.
        std::set<std::string> deps {std::filesystem::absolute(argv[1]).string()};
        const auto resources = Compile(script, std::filesystem::path(argv[1]).parent_path(), deps);
        const std::string text = Emit(resources, layer);
        // An unchanged output keeps its time, so nothing that compiles it is rebuilt.
        std::string old;
        {
            std::ifstream prev(argv[2], std::ios::binary);
            old.assign(std::istreambuf_iterator<char>(prev), std::istreambuf_iterator<char>());
        }
        if (old != text) {
            const std::string tmp = std::string(argv[2]) + ".tmp";
            {
                std::ofstream out(tmp, std::ios::binary);
                out << text;
                if (!out)
                    throw Error(std::string(argv[2]) + ": cannot be written");
            }
            std::filesystem::rename(tmp, argv[2]);
        }
        if (argc == 4) {
            std::ofstream dep(argv[3]);
            dep << argv[2] << ":";
            for (const auto& d : deps)
                dep << " " << d;
            dep << "\n";
        }
    } catch (const Error& e) {
        std::cerr << "mkres: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "mkres: " << gScript << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
