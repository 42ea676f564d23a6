// placeholder
#include "platform/ui/controls/control.h"
namespace ui::controls {
void RegisterMonthCal() {}
}
