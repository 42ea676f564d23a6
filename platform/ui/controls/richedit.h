// "RichEdit20A": messages, records and notifications of the rich edit control with the values
// the Windows API documents. Text is UTF-8; character positions count code points, and a
// paragraph ends with one CR.
#pragma once

#include "platform/ui/controls/controls.h"

using SHORT = std::int16_t;
using LCID = DWORD;
using LPBYTE = BYTE*;
// The point EM_CHARFROMPOS and EM_POSFROMCHAR of a rich edit take by address.
struct POINTL {
    LONG x = 0;
    LONG y = 0;
};

constexpr const char* RICHEDIT_CLASS = "RichEdit20A";
// The clipboard format a rich edit copies its selection in, besides CF_TEXT.
constexpr const char* CF_RTF = "Rich Text Format";

// These numbers count up from WM_USER, the range each window class uses for itself, so they mean
// this only when sent to a rich edit. EM_CANPASTE, for one, is 0x0400 + 50 = 0x0432.
constexpr UINT EM_CANPASTE = WM_USER + 50;
constexpr UINT EM_EXGETSEL = WM_USER + 52;
constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
constexpr UINT EM_EXLINEFROMCHAR = WM_USER + 54;
constexpr UINT EM_EXSETSEL = WM_USER + 55;
constexpr UINT EM_GETCHARFORMAT = WM_USER + 58;
constexpr UINT EM_GETEVENTMASK = WM_USER + 59;
constexpr UINT EM_GETPARAFORMAT = WM_USER + 61;
constexpr UINT EM_GETSELTEXT = WM_USER + 62;
constexpr UINT EM_HIDESELECTION = WM_USER + 63;
constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;
constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;
constexpr UINT EM_SETEVENTMASK = WM_USER + 69;
constexpr UINT EM_SETPARAFORMAT = WM_USER + 71;
constexpr UINT EM_STREAMIN = WM_USER + 73;
constexpr UINT EM_STREAMOUT = WM_USER + 74;
constexpr UINT EM_GETTEXTRANGE = WM_USER + 75;

// Notifications (WM_NOTIFY) and the event mask that lets them out.
constexpr UINT EN_MSGFILTER = 0x0700;
constexpr UINT EN_SELCHANGE = 0x0702;
constexpr UINT EN_LINK = 0x070B;
// The ENM_ bits are combined with OR and are not the EN_ codes themselves: ENM_SELCHANGE |
// ENM_LINK gives 0x04080000, while the notifications carry 0x0702 and 0x070B.
constexpr DWORD ENM_NONE = 0;
constexpr DWORD ENM_CHANGE = 0x00000001;
constexpr DWORD ENM_UPDATE = 0x00000002;
constexpr DWORD ENM_SCROLL = 0x00000004;
constexpr DWORD ENM_KEYEVENTS = 0x00010000;
constexpr DWORD ENM_MOUSEEVENTS = 0x00020000;
constexpr DWORD ENM_SELCHANGE = 0x00080000;
constexpr DWORD ENM_LINK = 0x04000000;

// Character formats.
constexpr DWORD CFM_BOLD = 0x00000001;
constexpr DWORD CFM_ITALIC = 0x00000002;
constexpr DWORD CFM_UNDERLINE = 0x00000004;
constexpr DWORD CFM_STRIKEOUT = 0x00000008;
constexpr DWORD CFM_PROTECTED = 0x00000010;
constexpr DWORD CFM_LINK = 0x00000020;
constexpr DWORD CFM_BACKCOLOR = 0x04000000;
constexpr DWORD CFM_CHARSET = 0x08000000;
constexpr DWORD CFM_OFFSET = 0x10000000;
constexpr DWORD CFM_FACE = 0x20000000;
constexpr DWORD CFM_COLOR = 0x40000000;
constexpr DWORD CFM_SIZE = 0x80000000;
constexpr DWORD CFM_WEIGHT = 0x00400000;
// An effect shares its bit with its mask. dwMask says which effects a call speaks of, dwEffects
// which of those are on: CFM_BOLD in the mask with 0 in dwEffects turns bold off, while 0 in both
// leaves it alone.
constexpr DWORD CFE_BOLD = CFM_BOLD;
constexpr DWORD CFE_ITALIC = CFM_ITALIC;
constexpr DWORD CFE_UNDERLINE = CFM_UNDERLINE;
constexpr DWORD CFE_STRIKEOUT = CFM_STRIKEOUT;
constexpr DWORD CFE_PROTECTED = CFM_PROTECTED;
constexpr DWORD CFE_LINK = CFM_LINK;
// The two automatic colours share the bits of CFM_BACKCOLOR and CFM_COLOR. Set in dwEffects, they
// mean the system colour applies and the COLORREF field does not count.
constexpr DWORD CFE_AUTOBACKCOLOR = CFM_BACKCOLOR;
constexpr DWORD CFE_AUTOCOLOR = CFM_COLOR;
// Zero, so it can't be tested with &; it is the absence of the other SCF_ bits.
constexpr UINT SCF_DEFAULT = 0x0000;
constexpr UINT SCF_SELECTION = 0x0001;
constexpr UINT SCF_WORD = 0x0002;
constexpr UINT SCF_ALL = 0x0004;

// cbSize tells the receiver which version of the record it was given. A fresh record has an empty
// mask, so a field counts only after its CFM_ bit is set.
struct CHARFORMATA {
    UINT cbSize = sizeof(CHARFORMATA);
    DWORD dwMask = 0;
    DWORD dwEffects = 0;
    LONG yHeight = 0;  // twips
    LONG yOffset = 0;
    COLORREF crTextColor = 0;
    BYTE bCharSet = 0;
    BYTE bPitchAndFamily = 0;
    char szFaceName[LF_FACESIZE] = {};
};
struct CHARFORMAT2A : CHARFORMATA {
    // The base initializer has already stored the smaller size; without this the longer record
    // would pass for a CHARFORMATA.
    CHARFORMAT2A() { cbSize = sizeof(CHARFORMAT2A); }
    WORD wWeight = 0;
    SHORT sSpacing = 0;
    COLORREF crBackColor = 0;
    LCID lcid = 0;
    DWORD dwReserved = 0;
    SHORT sStyle = 0;
    WORD wKerning = 0;
    BYTE bUnderlineType = 0;
    BYTE bAnimation = 0;
    BYTE bRevAuthor = 0;
    BYTE bReserved1 = 0;
};
using CHARFORMAT = CHARFORMATA;
using CHARFORMAT2 = CHARFORMAT2A;

// Paragraph formats.
constexpr DWORD PFM_STARTINDENT = 0x00000001;
constexpr DWORD PFM_RIGHTINDENT = 0x00000002;
constexpr DWORD PFM_OFFSET = 0x00000004;
constexpr DWORD PFM_ALIGNMENT = 0x00000008;
constexpr DWORD PFM_SPACEBEFORE = 0x00000040;
constexpr DWORD PFM_SPACEAFTER = 0x00000080;
constexpr DWORD PFM_OFFSETINDENT = 0x80000000;
// Alignments start at 1 and are values, not bits, so 0 is no alignment and PARAFORMAT starts out
// with PFA_LEFT.
constexpr WORD PFA_LEFT = 1;
constexpr WORD PFA_RIGHT = 2;
constexpr WORD PFA_CENTER = 3;
constexpr WORD PFA_JUSTIFY = 4;
constexpr int MAX_TAB_STOPS = 32;

struct PARAFORMAT {
    UINT cbSize = sizeof(PARAFORMAT);
    DWORD dwMask = 0;
    WORD wNumbering = 0;
    WORD wEffects = 0;
    LONG dxStartIndent = 0;  // twips, all three
    LONG dxRightIndent = 0;
    LONG dxOffset = 0;
    WORD wAlignment = PFA_LEFT;
    // The number of leading entries of rgxTabs in use, at most MAX_TAB_STOPS.
    SHORT cTabCount = 0;
    LONG rgxTabs[MAX_TAB_STOPS] = {};
};
struct PARAFORMAT2 : PARAFORMAT {
    // Replaces the size the base set, as in CHARFORMAT2A.
    PARAFORMAT2() { cbSize = sizeof(PARAFORMAT2); }
    LONG dySpaceBefore = 0;  // twips
    LONG dySpaceAfter = 0;
    LONG dyLineSpacing = 0;
    SHORT sStyle = 0;
    BYTE bLineSpacingRule = 0;
    BYTE bOutlineLevel = 0;
    WORD wShadingWeight = 0;
    WORD wShadingStyle = 0;
    WORD wNumberingStart = 0;
    WORD wNumberingStyle = 0;
    WORD wNumberingTab = 0;
    WORD wBorderSpace = 0;
    WORD wBorderWidth = 0;
    WORD wBorders = 0;
};

// cpMin is included and cpMax is not: {2, 5} covers the three characters 2, 3 and 4, and equal
// ends are a bare caret.
struct CHARRANGE {
    LONG cpMin = 0;
    LONG cpMax = 0;
};
// The caller owns the buffer, and no field gives its size. It has to hold the whole range in UTF-8
// and a closing NUL: up to 3 * 4 + 1 = 13 bytes for {2, 5}.
struct TEXTRANGEA {
    CHARRANGE chrg;
    LPSTR lpstrText = nullptr;
};
using TEXTRANGE = TEXTRANGEA;

// Streaming: the callback fills or drains `buffer` of `size` bytes, sets *done to the bytes it
// moved and answers 0 to go on (anything else stops the stream and lands in dwError).
constexpr UINT SF_TEXT = 0x0001;
constexpr UINT SF_RTF = 0x0002;
// Has the bits of both SF_TEXT and SF_RTF, so the format has to be compared as a value; a test
// with & would take this one for plain text.
constexpr UINT SF_RTFNOOBJS = 0x0003;
// A flag added to one of the formats: 0x8002 streams the selection as RTF.
constexpr UINT SFF_SELECTION = 0x8000;
using EDITSTREAMCALLBACK = DWORD (*)(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done);
struct EDITSTREAM {
    DWORD_PTR dwCookie = 0;
    DWORD dwError = 0;
    EDITSTREAMCALLBACK pfnCallback = nullptr;
};

// The header comes first in this and the other notification records, so a WM_NOTIFY handler can
// read lParam as an NMHDR, look at the code, and only then cast to the full record.
struct ENLINK {
    NMHDR nmhdr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    CHARRANGE chrg;
};
struct MSGFILTER {
    NMHDR nmhdr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
constexpr WORD SEL_EMPTY = 0x0000;
constexpr WORD SEL_TEXT = 0x0001;
struct SELCHANGE {
    NMHDR nmhdr;
    CHARRANGE chrg;
    WORD seltyp = 0;
};
