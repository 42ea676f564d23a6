#include "gui/controls/RichMarkup.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Attribute {
    std::string name, value;
};

// Parses "<name attr=value ...>" or "</name>" at `pos` (pointing at '<'). Answers false when
// no '>' closes it.
bool ReadTag(const std::string& s, std::size_t pos, std::size_t* next, bool* closing, std::string* name,
    std::vector<Attribute>* attributes)
{
    std::size_t i = pos + 1;
    *closing = i < s.size() && s[i] == '/';
    if (*closing)
        ++i;
    const std::size_t nameStart = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
        ++i;
    if (i == nameStart)
        return false;
    *name = Lower(s.substr(nameStart, i - nameStart));
    attributes->clear();
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size())
            return false;
        if (s[i] == '>') {
            *next = i + 1;
            return true;
        }
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '>') {
            *next = i + 2;
            return true;
        }
        const std::size_t a = i;
        while (i < s.size() && s[i] != '=' && s[i] != ' ' && s[i] != '>')
            ++i;
        Attribute attribute {Lower(s.substr(a, i - a)), {}};
        if (i < s.size() && s[i] == '=') {
            ++i;
            if (i < s.size() && s[i] == '"') {
                const std::size_t close = s.find('"', i + 1);
                if (close == std::string::npos)
                    return false;
                attribute.value = s.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const std::size_t v = i;
                while (i < s.size() && s[i] != ' ' && s[i] != '>')
                    ++i;
                attribute.value = s.substr(v, i - v);
            }
        }
        if (attribute.name.empty() && attribute.value.empty())
            ++i;  // a lone character that names nothing
        else
            attributes->push_back(std::move(attribute));
    }
    return false;
}

const std::string* Find(const std::vector<Attribute>& attributes, const char* name)
{
    for (const Attribute& a : attributes)
        if (a.name == name)
            return &a.value;
    return nullptr;
}

struct Open {
    std::string name;
    MarkupRun run;
    bool isLink = false;
    MarkupLink link;
};

}  // namespace

MarkupText ParseRichMarkup(const std::string& markup, int pixelsPerInchY)
{
    MarkupText out;
    long chars = 0;  // characters of the plain text so far
    std::vector<Open> open;
    const auto close = [&](std::size_t k) {
        Open o = std::move(open[k]);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
        o.run.end = chars;
        out.runs.push_back(o.run);
        if (o.isLink) {
            o.link.end = chars;
            out.links.push_back(o.link);
        }
    };
    const auto append = [&](char c) {
        out.plain.push_back(c);
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++chars;
    };
    std::size_t i = 0;
    while (i < markup.size()) {
        const char c = markup[i];
        if (c != '<') {
            // "\r\n", a lone "\r" and a lone "\n" are each one line break.
            if (c == '\r' || c == '\n') {
                out.plain += "\r\n";
                ++chars;
                i += (c == '\r' && i + 1 < markup.size() && markup[i + 1] == '\n') ? 2 : 1;
                continue;
            }
            // The four entities that let a text hold mark-up characters as text.
            if (c == '&') {
                static constexpr struct {
                    const char* name;
                    char ch;
                } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
                bool decoded = false;
                for (const auto& e : kEntities)
                    if (markup.compare(i, std::char_traits<char>::length(e.name), e.name) == 0) {
                        append(e.ch);
                        i += std::char_traits<char>::length(e.name);
                        decoded = true;
                        break;
                    }
                if (decoded)
                    continue;
            }
            append(c);
            ++i;
            continue;
        }
        std::size_t next = 0;
        bool closing = false;
        std::string name;
        std::vector<Attribute> attributes;
        if (!ReadTag(markup, i, &next, &closing, &name, &attributes)) {
            append(c);
            ++i;
            continue;
        }
        i = next;
        if (name == "br") {
            out.plain += "\r\n";
            ++chars;
            continue;
        }
        const bool known = name == "b" || name == "i" || name == "u" || name == "a" || name == "font";
        if (!known)
            continue;
        if (closing) {
            for (std::size_t k = open.size(); k-- > 0;)
                if (open[k].name == name) {
                    close(k);
                    break;
                }
            continue;
        }
        Open o;
        o.name = name;
        o.run.start = chars;
        if (name == "b")
            o.run.bold = true;
        else if (name == "i")
            o.run.italic = true;
        else if (name == "u")
            o.run.underline = true;
        else if (name == "a") {
            o.run.link = true;
            o.isLink = true;
            o.link.start = chars;
            if (const std::string* href = Find(attributes, "href")) {
                o.link.hasAddress = true;
                o.link.address = *href;
            } else if (const std::string* id = Find(attributes, "id")) {
                o.link.id = static_cast<int>(std::strtol(id->c_str(), nullptr, 10));
            }
        } else {
            if (const std::string* face = Find(attributes, "name")) {
                o.run.hasFace = true;
                o.run.face = face->substr(0, 31);
            }
            if (const std::string* color = Find(attributes, "color")) {
                const unsigned long rgb = std::strtoul(color->c_str(), nullptr, 16) & 0xFFFFFF;
                o.run.hasColor = true;
                o.run.color = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
            }
            if (const std::string* size = Find(attributes, "size")) {
                const double points = std::strtod(size->c_str(), nullptr);
                const double scale = (pixelsPerInchY > 0 ? pixelsPerInchY : 96) * 72.0 / 96.0;
                if (std::isfinite(points) && points > 0 && points < 1000) {
                    o.run.hasSize = true;
                    o.run.sizeTwips = static_cast<int>(std::lround(points * 1440.0 / scale));
                }
            }
        }
        open.push_back(std::move(o));
    }
    // An unclosed element runs to the end.
    while (!open.empty())
        close(open.size() - 1);
    return out;
}
