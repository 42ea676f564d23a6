// The device-context record behind an HDC: the window it belongs to, its origin in that
// window and the region it may draw in (window coordinates relative to the origin).
#pragma once

#include <memory>

#include "platform/ui/region.h"
#include "platform/ui/types.h"

namespace ui {

struct DeviceContext {
    HWND window = nullptr;
    POINT origin;
    Region clip;
};

DeviceContext* DcFromHandle(HDC dc);
HDC NewDc(std::unique_ptr<DeviceContext> context);
bool FreeDc(HDC dc);

}  // namespace ui
