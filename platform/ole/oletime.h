// OLE Automation dates: days since 30 December 1899 as a double, the time of day in the
// fraction. A negative date counts its whole days back from that day and its fraction forward
// from the start of the day it names (-1.25 is 29 December 1899, 06:00).
#pragma once

#include "platform/systime/systime.h"

using DATE = double;

// A date of the years 100 to 9999 with a real day and time of day (milliseconds ignored,
// the weekday not read) to its OLE date; FALSE for anything else or a null pointer.
int SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* out);
// An OLE date in the years 100 to 9999 to its date and time, rounded to the nearest second,
// with the weekday filled and milliseconds 0; FALSE outside that range, for NaN or a null
// pointer.
int VariantTimeToSystemTime(DATE date, SYSTEMTIME* out);
