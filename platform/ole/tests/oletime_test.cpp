/*
 * Checks the conversion between SYSTEMTIME and OLE dates in both directions. One test converts
 * dates to numbers and back again, one feeds values outside the accepted range and checks that the
 * output is left untouched, and one reads fractional dates that need rounding. Negative dates get
 * special attention, since their fraction still counts forward from the start of the day.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/ole/oletime.h"

namespace {

// Leaves wDayOfWeek unassigned: SystemTimeToVariantTime does not read it, and the rounding test
// keeps the expected weekday in a column of its own.
SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0)
{
    SYSTEMTIME t;
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    t.wMilliseconds = ms;
    return t;
}

TEST(OleDates, DatesBecomeDaysWithTheTimeInTheFraction)
{
    // Day 0 is 30 December 1899, so 1 January 1900 is 2.0. For 29 December at 06:00 the day is -1
    // and the quarter day is subtracted, giving -1.25. The years 100 and 9999 rows are the two
    // ends of the range.
    const struct {
        SYSTEMTIME time;
        double date;
    } cases[] = {
        {At(1899, 12, 30), 0.0},
        {At(1899, 12, 30, 12), 0.5},
        {At(1900, 1, 1), 2.0},
        {At(1899, 12, 29, 6), -1.25},  // the fraction counts forward from the day's start
        {At(1899, 12, 29), -1.0},
        {At(2026, 6, 1, 10, 0, 0, 999), 46174.0 + 10.0 / 24},  // milliseconds ignored
        {At(100, 1, 1), -657434.0},
        {At(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400},
        {At(2024, 2, 29, 23, 59, 59), 45351.0 + 86399.0 / 86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        DATE date = 99;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.time, &date));
        // The tolerance of 1e-9 days is under a tenth of a millisecond, far finer than the
        // one-second steps being tested.
        EXPECT_NEAR(date, c.date, 1e-9);
        SYSTEMTIME back;
        ASSERT_TRUE(VariantTimeToSystemTime(date, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, 0);
    }
}

TEST(OleDates, RefusesWhatIsNoDateOfTheYears100To9999)
{
    // Each entry breaks a single field, mostly by one step: year 99 or 10000, month 0 or 13, 29
    // February in a common year, hour 24, and minute or second 60.
    for (const SYSTEMTIME& t : {At(99, 12, 31), At(10000, 1, 1), At(2026, 13, 1), At(2026, 0, 1), At(2025, 2, 29),
             At(2026, 4, 31), At(2026, 1, 0), At(2026, 1, 1, 24), At(2026, 1, 1, 0, 60), At(2026, 1, 1, 0, 0, 60)}) {
        DATE date = 7;
        EXPECT_FALSE(SystemTimeToVariantTime(&t, &date)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
        EXPECT_EQ(date, 7) << "left as it was";
    }
    SYSTEMTIME t = At(2000, 1, 1);
    EXPECT_FALSE(SystemTimeToVariantTime(&t, nullptr));
    EXPECT_FALSE(SystemTimeToVariantTime(nullptr, nullptr));
    // The finite values are one day before the first date and the midnight after the last day. NaN
    // compares false with everything, so a range check alone would let it through; infinity is
    // caught by the range check.
    for (double date : {-657435.0, 2958466.0, std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::infinity()}) {
        // Year 1 is below the accepted range, so a successful conversion could not produce it and
        // any write to out would show.
        SYSTEMTIME out = At(1, 1, 1);
        EXPECT_FALSE(VariantTimeToSystemTime(date, &out)) << date;
        EXPECT_EQ(out.wYear, 1);
    }
    EXPECT_FALSE(VariantTimeToSystemTime(0, nullptr));
}

TEST(OleDates, FractionsRoundToTheSecondAndNegativeDatesReadForward)
{
    // Weekdays count from Sunday as 0. In the third row the time is 86399.6 seconds, which rounds
    // to 86400 and so becomes midnight of day 1. The fifth row has whole part -1 and 86399.7
    // seconds; the carry adds a day there too, giving day 0. The last row lies just under half a
    // second and rounds down.
    const struct {
        double date;
        SYSTEMTIME want;
        WORD weekday;
    } cases[] = {
        {0.0, At(1899, 12, 30), 6},
        {-0.5, At(1899, 12, 30, 12), 6},  // the whole part is -0: the epoch's own day
        {1.0 - 0.4 / 86400, At(1899, 12, 31), 0},  // rounds up over midnight
        {0.6 / 86400, At(1899, 12, 30, 0, 0, 1), 6},
        {-1.0 - (86400 - 0.3) / 86400, At(1899, 12, 30), 6},  // 29 Dec 23:59:59.7 rounds forward
        {-2.75, At(1899, 12, 28, 18), 4},
        {46174.0 + 0.5 / 86400 - 1e-9, At(2026, 6, 1), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        SYSTEMTIME t;
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &t));
        EXPECT_EQ(t.wYear, c.want.wYear);
        EXPECT_EQ(t.wMonth, c.want.wMonth);
        EXPECT_EQ(t.wDay, c.want.wDay);
        EXPECT_EQ(t.wHour, c.want.wHour);
        EXPECT_EQ(t.wMinute, c.want.wMinute);
        EXPECT_EQ(t.wSecond, c.want.wSecond);
        EXPECT_EQ(t.wDayOfWeek, c.weekday);
    }
}

}  // namespace
