// The skin colour store and the settings of the skinned message box and folder-browse dialog
// that the skin's init section gives. The message-box values are kept under one lock because the
// notification thread shows message boxes while the user-interface thread may reload the skin.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "platform/ui/mfc/afxwin.h"
#include "platform/ui/mfc/afxgdi.h"

// Colour store: the indices 4, 5, 7, 8, 10, 11, 13, 14, 17, 18 and 70 to 85 have a slot, 0 until
// set. A colour scheme (1 to 4) fills every slot from its built-in row; another number is only
// stored. The skin's brand number selects the scheme.
void SetSkinColorScheme(int scheme);
int GetSkinColorScheme();
void SetSkinBrand(DWORD brand);
void SetSkinSysColor(int index, COLORREF color);
COLORREF GetSkinSysColor(int index);  // 0xFFFFFFFF for an index without a slot

void SetMessageBoxMetrics(int maxWidth, int iconSpace, int textButtonSpace, int buttonsSpace, int headerDown,
    int defBorder, int defClientBorder, int addBorderWidth, int buttonsDistance);
void SetMessageBoxLook(CImageList* bounds, CImageList* closeButton, CImageList* header, CImageList* icons,
    CBitmap* background, CBitmap* sysIcon, int roundLt, int roundRt, int roundRb, int roundLb, const char* captionFace,
    int captionPointSize, bool captionBold, bool captionItalic, const char* face, int pointSize, bool bold, bool italic,
    COLORREF captionColor, COLORREF textColor);
void SetMessageBoxNaLook(CImageList* header, CImageList* bounds, COLORREF textColor);
void SetMessageBoxButtonImages(CImageList* ok, CImageList* cancel, CImageList* yes, CImageList* no, CImageList* retry,
    CImageList* abort, CImageList* ignore, CImageList* tryAgain, CImageList* cont);
void SetMessageBoxTemplate(CImageList* templateList, int iconSize);
void SetMessageBoxButtonTexts(const char* ok, const char* cancel, const char* yes, const char* no, const char* retry,
    const char* abort, const char* ignore, const char* tryAgain, const char* cont);
void SetBrowseDialogFrame(int borderWidth, int closeX, int closeY);

struct SkinFontRecord {
    std::string face = "Tahoma";
    int pointSize = 8;
    bool bold = false;
    bool italic = false;
};

// What the setters stored, read by the skinned message box and browse dialog.
struct MessageBoxSettings {
    std::array<int, 9> metrics {600, 12, 12, 12, 0, 4, 4, 0, 0};
    bool lookSet = false;
    CImageList* bounds = nullptr;
    CImageList* closeButton = nullptr;
    CImageList* header = nullptr;
    CImageList* icons = nullptr;
    CBitmap* background = nullptr;
    CBitmap* sysIcon = nullptr;
    std::array<int, 4> rounds {-1, -1, -1, -1};
    SkinFontRecord captionFont {"Tahoma", 8, true, false};
    SkinFontRecord textFont;
    COLORREF captionColor = 0xFFFFFF;
    COLORREF textColor = 0;
    CImageList* naHeader = nullptr;
    CImageList* naBounds = nullptr;
    COLORREF naTextColor = 0xFFFFFFFF;
    std::array<CImageList*, 9> buttonImages {};
    CImageList* templateList = nullptr;
    int templateIconSize = 0;
    bool templateSet = false;
    std::array<std::string, 9> buttonTexts {"OK", "Cancel", "Yes", "No", "Retry", "Abort", "Ignore", "Try", "Continue"};
};

struct BrowseDialogSettings {
    int borderWidth = 10;
    int closeX = 7;
    int closeY = 7;
};

MessageBoxSettings GetMessageBoxSettings();
BrowseDialogSettings GetBrowseDialogSettings();
// Back to the built-in values (tests and a full reload).
void ResetSkinStore();
