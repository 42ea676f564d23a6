#include "platform/ui/dialog_template.h"

#include <cstring>

namespace ui {

namespace {

class Reader {
public:
    Reader(const BYTE* data, std::size_t size, std::string* error) : data_(data), size_(size), error_(error) { }

    std::size_t Offset() const { return pos_; }

    bool Fail(const std::string& field, const char* why)
    {
        if (error_)
            *error_ = field + " at offset " + std::to_string(pos_) + ": " + why;
        return false;
    }

    template <typename T>
    bool Read(T* out, const std::string& field)
    {
        if (size_ - pos_ < sizeof(T))
            return Fail(field, "template ends inside the field");
        std::memcpy(out, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

    bool Align(std::size_t to, const std::string& field)
    {
        const std::size_t aligned = (pos_ + to - 1) / to * to;
        if (aligned > size_)
            return Fail(field, "template ends before the field");
        pos_ = aligned;
        return true;
    }

    bool String(std::string* out, const std::string& field)
    {
        std::u16string text;
        for (;;) {
            WORD c = 0;
            if (!Read(&c, field))
                return false;
            if (c == 0)
                break;
            if (text.size() >= 4096)
                return Fail(field, "text longer than 4096 characters");
            text.push_back(static_cast<char16_t>(c));
        }
        *out = Utf16ToUtf8(text.data(), text.size());
        return true;
    }

    bool Name(NameOrOrdinal* out, const std::string& field)
    {
        WORD first = 0;
        const std::size_t start = pos_;
        if (!Read(&first, field))
            return false;
        *out = NameOrOrdinal {};
        if (first == 0)
            return true;
        out->present = true;
        if (first == 0xFFFF) {
            out->ordinal = true;
            return Read(&out->id, field + " ordinal");
        }
        pos_ = start;
        return String(&out->text, field);
    }

    bool Bytes(std::vector<BYTE>* out, std::size_t n, const std::string& field)
    {
        if (size_ - pos_ < n)
            return Fail(field, "template ends inside the data");
        out->assign(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return true;
    }

private:
    const BYTE* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::string* error_;
};

}  // namespace

std::string Utf16ToUtf8(const char16_t* text, std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
            c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
            n = 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < text.size()) {
            c = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            n = 3;
        } else if ((b & 0xF8) == 0xF0 && i + 3 < text.size()) {
            c = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
            n = 4;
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

const char* DialogItemClassName(WORD atom)
{
    switch (atom) {
    case 0x0080:
        return "Button";
    case 0x0081:
        return "Edit";
    case 0x0082:
        return "Static";
    case 0x0083:
        return "ListBox";
    case 0x0084:
        return "ScrollBar";
    case 0x0085:
        return "ComboBox";
    default:
        return nullptr;
    }
}

bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate* out, std::string* error)
{
    if (!data || !out)
        return false;
    Reader r(static_cast<const BYTE*>(data), size, error);
    DialogTemplate t;
    WORD version = 0, signature = 0;
    if (size >= 4) {
        std::memcpy(&version, data, 2);
        std::memcpy(&signature, static_cast<const BYTE*>(data) + 2, 2);
    }
    WORD count = 0;
    if (version == 1 && signature == 0xFFFF) {
        t.extended = true;
        if (!r.Read(&version, "dlgVer") || !r.Read(&signature, "signature") || !r.Read(&t.helpId, "helpID")
            || !r.Read(&t.exStyle, "exStyle") || !r.Read(&t.style, "style") || !r.Read(&count, "cDlgItems"))
            return false;
    } else {
        if (!r.Read(&t.style, "style") || !r.Read(&t.exStyle, "dwExtendedStyle") || !r.Read(&count, "cdit"))
            return false;
    }
    if (!r.Read(&t.x, "x") || !r.Read(&t.y, "y") || !r.Read(&t.cx, "cx") || !r.Read(&t.cy, "cy"))
        return false;
    if (t.cx < 0 || t.cy < 0)
        return r.Fail("cx", "negative dialog size");
    if (!r.Name(&t.menu, "menu") || !r.Name(&t.windowClass, "windowClass") || !r.String(&t.title, "title"))
        return false;
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        if (!r.Read(&t.pointSize, "pointsize"))
            return false;
        if (t.extended
            && (!r.Read(&t.weight, "weight") || !r.Read(&t.italic, "italic") || !r.Read(&t.charset, "charset")))
            return false;
        if (!r.String(&t.typeface, "typeface"))
            return false;
    }
    if (count > 1024)
        return r.Fail(t.extended ? "cDlgItems" : "cdit", "more than 1024 items");
    for (WORD i = 0; i < count; ++i) {
        const std::string item = "item " + std::to_string(i);
        DialogItem it;
        if (!r.Align(4, item))
            return false;
        if (t.extended) {
            if (!r.Read(&it.helpId, item + " helpID") || !r.Read(&it.exStyle, item + " exStyle")
                || !r.Read(&it.style, item + " style"))
                return false;
        } else {
            if (!r.Read(&it.style, item + " style") || !r.Read(&it.exStyle, item + " dwExtendedStyle"))
                return false;
        }
        if (!r.Read(&it.x, item + " x") || !r.Read(&it.y, item + " y") || !r.Read(&it.cx, item + " cx")
            || !r.Read(&it.cy, item + " cy"))
            return false;
        if (t.extended) {
            if (!r.Read(&it.id, item + " id"))
                return false;
        } else {
            WORD id = 0;
            if (!r.Read(&id, item + " id"))
                return false;
            it.id = id;
        }
        if (!r.Name(&it.windowClass, item + " windowClass") || !r.Name(&it.title, item + " title"))
            return false;
        if (!it.windowClass.present)
            return r.Fail(item + " windowClass", "item without a class");
        if (it.windowClass.ordinal && !DialogItemClassName(it.windowClass.id))
            return r.Fail(item + " windowClass", "unknown class ordinal");
        WORD extra = 0;
        if (!r.Read(&extra, item + " extraCount"))
            return false;
        if (extra > 0) {
            // Creation data follows; its first WORD is its own size in the classic form.
            if (!r.Bytes(&it.creationData, extra, item + " creation data"))
                return false;
        }
        t.items.push_back(std::move(it));
    }
    *out = std::move(t);
    return true;
}

}  // namespace ui
