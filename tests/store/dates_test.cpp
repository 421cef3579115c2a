#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "store/dates.h"

namespace qm {
namespace {

// Reads `text` through a buffer of exactly its size, so that the sanitizer
// builds catch a read past the given length.
int readDateExact(std::string_view text, int32_t &result, int code, bool required = true)
{
    std::vector<char> bytes(text.begin(), text.end());
    return readDate(bytes.data(), int(bytes.size()), result, kDateWidth, code, required);
}

// Everything written to `err` by one readDateHeader call.
std::string headerDiagnostics(std::string_view value, HeaderDate &out)
{
    std::FILE *err = std::tmpfile();
    if (err == nullptr)
        return "<no tmpfile>";
    out = readDateHeader(value, err);
    std::string text;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;)
        text += char(c);
    std::fclose(err);
    return text;
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone)
    {
        if (const char *old = std::getenv("TZ"))
            old_ = old, hadOld_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadOld_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

std::time_t utc(int year, int month, int day, int hour, int minute)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return ::timegm(&t);
}

// ---- Date reader

struct DateReadCase {
    const char *name;
    const char *text;
    int code;
    int32_t expected;
};

TEST(DateReaderTest, ReadsEveryCodeFamily)
{
    const DateReadCase cases[] = {
        {"DayMonthNameYear4", "3 May 1999", 324, 19990503},
        {"WeekdayPrefixSkipped", "Mon, 3 May 1999", 324, 19990503},
        {"FullWeekdayPrefixSkipped", "Wednesday, 5 May 1999", 324, 19990505},
        {"WeekdayWithoutBlankSkipped", "Mon,3 May 1999", 324, 19990503},
        {"TrailingWeekdayAccepted", "3 May 1999 Mon", 324, 19990503},
        {"WeekdayAndMonthCaseIgnored", "MON, 3 mAY 1999", 324, 19990503},
        {"FullMonthNameWinsOverShortForm", "3 June 1999", 324, 19990603},
        {"ShortMonthNameInLongerWord", "03May1999", 324, 19990503},
        {"YearTakesFirstFourOfLongerWord", "3 May 1999Mon", 324, 19990503},
        {"DotsAsSeparators", "03.05.1999", 324, 19990503},
        {"DashesAroundMonthName", "3-May-1999", 324, 19990503},
        {"BlanksAndTabsAround", " \t 3   May\t1999  ", 324, 19990503},
        {"ThirtyCharactersAllowed", "Wednesday, 01 September 1999  ", 324, 19990901},
        {"MonthDayYear4", "05/03/1999", 234, 19990503},
        {"SingleCommaAfterDay", "May 3, 1999", 234, 19990503},
        {"WeekdayThenSingleComma", "Monday, May 3, 1999", 234, 19990503},
        {"MonthDayYear2", "05/03/99", 231, 19990503},
        {"MonthDayWithoutYear", "May 03", 23, 503},
        {"LeapDayWithoutYear", "Feb 29", 23, 229},
        {"DayMonthYear2", "3 May 99", 321, 19990503},
        {"Year2BelowFiftyIsThisCentury", "3 May 07", 321, 20070503},
        {"Year2FortyNine", "1 Jan 49", 321, 20490101},
        {"Year2Fifty", "1 Jan 50", 321, 19500101},
        {"DayMonthWithoutYear", "03 May", 32, 503},
        {"IsoWithDashes", "1999-05-03", 423, 19990503},
        {"IsoCompact", "19990503", 423, 19990503},
        {"Year2MonthDay", "99/05/03", 123, 19990503},
        {"DayOnlyKeepsJanuaryOfYearZero", "07", 3, 107},
        {"YearOnlyIsItsFirstOfJanuary", "1999", 4, 19990101},
        {"LeapDayInLeapYear", "29 Feb 2000", 324, 20000229},
        {"LastDayOfYear", "31 Dec 9999", 324, 99991231},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t result = 0;
        EXPECT_EQ(readDateExact(c.text, result, c.code), kDateOk);
        EXPECT_EQ(result, c.expected);
    }
}

struct DateFailCase {
    const char *name;
    std::string text;
    int code;
    int width;
    int status;
};

TEST(DateReaderTest, FailuresLeaveNoDate)
{
    const DateFailCase cases[] = {
        {"EmptyText", "", 324, 4, kDateTextUnreadable},
        {"OnlyBlanks", "   ", 324, 4, kDateTextUnreadable},
        {"ThirtyOneCharacters", "Wednesday, 01 September 1999   ", 324, 4, kDateTextUnreadable},
        {"CodeZero", "3 May 1999", 0, 4, kDateBadFormatCode},
        {"CodeAbove432", "3 May 1999", 433, 4, kDateBadFormatCode},
        {"CodeLastDigitZero", "3 May", 320, 4, kDateBadFormatCode},
        {"CodeMiddleZeroAfterFirst", "3 1999", 304, 4, kDateBadFormatCode},
        {"CodeDigitFive", "3 May 1999", 325, 4, kDateBadFormatCode},
        {"CodeTwoYearKinds", "99 3 1999", 134, 4, kDateBadFormatCode},
        {"CodeDayTwice", "3 3", 33, 4, kDateBadFormatCode},
        {"WidthNotFour", "3 May 1999", 324, 2, kDateBadWidth},
        {"TwoCommas", "3, May, 1999", 324, 4, kDateTextUnreadable},
        {"MixedSeparators", "1999-05/03", 423, 4, kDateTextUnreadable},
        {"UnknownMonthName", "3 Mai 1999", 324, 4, kDateFieldUnreadable},
        {"RunsOutBeforeYear", "3 May", 324, 4, kDateFieldUnreadable},
        {"ThreeDigitYear", "3 May 199", 324, 4, kDateFieldUnreadable},
        {"LoneLastDigitNotADay", "May 3", 23, 4, kDateFieldUnreadable},
        {"Year4WithLetterInside", "3 May 19x9", 324, 4, kDateFieldUnreadable},
        {"NotAWeekdayLeftInPlace", "Mox, 3 May 1999", 324, 4, kDateFieldUnreadable},
        {"TrailingWordNotAWeekday", "3 May 1999 GMT", 324, 4, kDateTextUnreadable},
        {"ThirtyFirstOfApril", "31 Apr 1999", 324, 4, kDateTextUnreadable},
        {"NoLeapDayIn1900", "29 Feb 1900", 324, 4, kDateTextUnreadable},
        {"MonthThirteen", "13/01/1999", 234, 4, kDateTextUnreadable},
        {"DayZero", "00/05/1999", 324, 4, kDateTextUnreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes(c.text.begin(), c.text.end());
        int32_t result = 0;
        EXPECT_EQ(readDate(bytes.data(), int(bytes.size()), result, c.width, c.code, true), c.status);
        EXPECT_EQ(result, kNoDate);
    }
}

TEST(DateReaderTest, NotRequiredAcceptsBlankTextOnly)
{
    int32_t result = 0;
    EXPECT_EQ(readDateExact("", result, 324, false), kDateOk);
    EXPECT_EQ(result, kNoDate);
    EXPECT_EQ(readDateExact("  ", result, 324, false), kDateOk);
    EXPECT_EQ(readDate(nullptr, 0, result, kDateWidth, 324, false), kDateOk);
    EXPECT_EQ(readDateExact("31 Apr 1999", result, 324, false), kDateTextUnreadable);
    EXPECT_EQ(readDateExact("", result, 0, false), kDateBadFormatCode);
}

TEST(DateReaderTest, AnyOrderTakesFirstCodeThatReads)
{
    int32_t result = 0;
    EXPECT_EQ(readDateAnyOrder("05/03/1999", result), kDateOk);
    EXPECT_EQ(result, 19990305) << "day-month-year is tried before month-day-year";
    EXPECT_EQ(readDateAnyOrder("3 May 99", result), kDateOk);
    EXPECT_EQ(result, 19990503);
    EXPECT_NE(readDateAnyOrder("31 Apr 1999", result), kDateOk);
    EXPECT_EQ(result, kNoDate);
}

// ---- Time reader

struct TimeReadCase {
    const char *name;
    const char *text;
    int mode;
    int32_t expected; // -1: fails with kTimeTextUnreadable
};

TEST(TimeReaderTest, ReadsAndRejects)
{
    const TimeReadCase cases[] = {
        {"HoursMinutesSeconds", "22:00:14", kClock24, 79214},
        {"OneDigitHour", "9:05", kClock24, 32700},
        {"NoTimeDefault", "00:01", kClock24, 60},
        {"BlanksTrimmed", "  22:00  ", kClock24, 79200},
        {"MidnightAsTwentyFour", "24:00:00", kClock24, 86400},
        {"TwentyFourWithSeconds", "24:00:01", kClock24, -1},
        {"HourTwentyFive", "25:00", kClock24, -1},
        {"MinuteSixty", "12:60", kClock24, -1},
        {"SecondSixty", "12:00:60", kClock24, -1},
        {"OneDigitMinute", "12:5", kClock24, -1},
        {"ThreeDigitHour", "123:00", kClock24, -1},
        {"ThirdColon", "12:00:00:00", kClock24, -1},
        {"TrailingColon", "12:", kClock24, -1},
        {"NoColonIn24Hour", "1200", kClock24, -1},
        {"MarkerIn24Hour", "10:30P", kClock24, -1},
        {"BlankInsideDigits", "1 2:00", kClock24, -1},
        {"NoonMarker", "12:00N", kClock12, 43200},
        {"NoonMarkerAfterBlank", "12:00 N", kClock12, 43200},
        {"MidnightMarker", "12:00M", kClock12, 0},
        {"MidnightMarkerAfterBlank", "12:00 M", kClock12, 0},
        {"MidnightWithSeconds", "12:00:30M", kClock12, 30},
        {"NoonMarkerNotAtNoon", "12:01N", kClock12, -1},
        {"MidnightMarkerNotAtTwelve", "11:00M", kClock12, -1},
        {"PmLowerCase", "10:30 pm", kClock12, 81000},
        {"PmLetter", "10:30P", kClock12, 81000},
        {"TwelveAmIsZeroHour", "12:15AM", kClock12, 900},
        {"TwelvePmStaysTwelve", "12:15 PM", kClock12, 44100},
        {"HourAndMarkerOnly", "12N", kClock12, 43200},
        {"HourAndAmPmOnly", "1PM", kClock12, 46800},
        {"TooShortWithoutColon", "5P", kClock12, -1},
        {"HourZeroIn12Hour", "0:30A", kClock12, -1},
        {"HourThirteenIn12Hour", "13:00P", kClock12, -1},
        {"NoMarkerIn12Hour", "14:05", kClock12, -1},
        {"UnknownMarker", "10:30X", kClock12, -1},
        {"MarkerOnly", "PM", kClock12, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t result = -7;
        const int status = readTime(c.text, 9, result, kTimeWidth, c.mode, true);
        if (c.expected < 0) {
            EXPECT_EQ(status, kTimeTextUnreadable);
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_EQ(status, kDateOk);
            EXPECT_EQ(result, c.expected);
        }
    }
}

TEST(TimeReaderTest, RequestChecks)
{
    int32_t result = -7;
    EXPECT_EQ(readTime("12:00", 0, result, kTimeWidth, kClock24, true), kTimeTextUnreadable);
    EXPECT_EQ(readTime("12:00", 10, result, kTimeWidth, kClock24, true), kTimeTextUnreadable);
    EXPECT_EQ(readTime("12:00", 1, result, kTimeWidth, kClock24, true), kDateOk) << "capacity does not cut the text";
    EXPECT_EQ(readTime("12:00", 9, result, 4, kClock24, true), kDateBadWidth);
    EXPECT_EQ(readTime("12:00", 9, result, kTimeWidth, 2, true), kDateBadFormatCode);
    EXPECT_EQ(readTime(nullptr, 9, result, kTimeWidth, kClock24, true), kTimeTextUnreadable);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readTime("  ", 9, result, kTimeWidth, kClock24, false), kDateOk);
    EXPECT_EQ(readTime(nullptr, 9, result, kTimeWidth, kClock12, false), kDateOk);
    EXPECT_EQ(result, 0);
}

// ---- Writers

struct DateWriteCase {
    const char *name;
    int32_t date;
    int code;
    const char *expected;
};

TEST(DateWriterTest, WritesEachFieldKindAndSeparator)
{
    const DateWriteCase cases[] = {
        {"MonthDayYear2Slashes", 19990503, 2313, "05/03/99"},
        {"MonthDayYear4Slashes", 19990503, 2343, "05/03/1999"},
        {"MonthShortGetsCommaAfterDay", 19990503, 5341, "MAY 03, 1999"},
        {"MonthNameGetsCommaAfterDay", 19990503, 6341, "May 03, 1999"},
        {"NoCommaWithOtherSeparator", 19990503, 5344, "MAY.03.1999"},
        {"NoCommaWhenDayComesFirst", 19990503, 3541, "03 MAY 1999"},
        {"IsoDashes", 19990503, 4232, "1999-05-03"},
        {"NoSeparator", 19990503, 4230, "19990503"},
        {"WeekdayShortFirst", 19990503, 7541, "MON 03 MAY 1999"},
        {"WeekdayNameFirst", 19990503, 8641, "Monday 03 May 1999"},
        {"TwoFields", 19990503, 531, "MAY 03"},
        {"OneField", 19990503, 31, "03"},
        {"SmallestCode", 19990503, 10, "99"},
        {"YearZeroPadded", 503, 2343, "05/03/0000"},
        {"Year2OfNextCentury", 20070503, 2313, "05/03/07"},
        {"LeapDay", 20000229, 4232, "2000-02-29"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatDate(c.date, c.code), c.expected);
    }
}

struct WriteFailCase {
    const char *name;
    int targetWidth;
    int32_t value;
    int width;
    int code;
    int justification;
    int status;
};

TEST(DateWriterTest, FailuresWriteEmptyText)
{
    const WriteFailCase cases[] = {
        {"TargetWidthZero", 0, 19990503, 4, 2313, 0, kDateTargetOutOfRange},
        {"TargetWidthThirtyOne", 31, 19990503, 4, 2313, 0, kDateTargetOutOfRange},
        {"WidthNotFour", 10, 19990503, 2, 2313, 0, kDateBadWidth},
        {"CodeBelowTen", 10, 19990503, 4, 9, 0, kDateBadFormatCode},
        {"CodeAbove8644", 10, 19990503, 4, 8645, 0, kDateBadFormatCode},
        {"SecondFieldMissing", 10, 19990503, 4, 1033, 0, kDateBadFormatCode},
        {"ThirdFieldMissing", 10, 19990503, 4, 2303, 0, kDateBadFormatCode},
        {"SeparatorFive", 10, 19990503, 4, 2315, 0, kDateBadFormatCode},
        {"FieldDigitNine", 10, 19990503, 4, 2913, 0, kDateBadFormatCode},
        {"MonthTwice", 10, 19990503, 4, 2513, 0, kDateBadFormatCode},
        {"DayAndWeekdayDay", 20, 19990503, 4, 5371, 0, kDateBadFormatCode},
        {"JustificationFour", 10, 19990503, 4, 2313, 4, kDateBadFill},
        {"JustificationNegative", 10, 19990503, 4, 2313, -1, kDateBadFill},
        {"NoSuchDay", 10, 19990229, 4, 2313, 0, kDateWriteInvalid},
        {"MonthThirteen", 10, 19991301, 4, 2313, 0, kDateWriteInvalid},
        {"NegativeDate", 10, -20000101, 4, 2313, 0, kDateWriteInvalid},
        {"TextLongerThanTarget", 7, 19990503, 4, 2313, 0, kDateWriteInvalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char target[40];
        std::fill(std::begin(target), std::end(target), 'x');
        EXPECT_EQ(writeDate(target, c.targetWidth, c.value, c.width, c.code, c.justification), c.status);
        EXPECT_STREQ(target, "");
    }
}

TEST(DateWriterTest, Justification)
{
    const struct {
        const char *name;
        int targetWidth;
        int justification;
        const char *expected;
    } cases[] = {
        {"NoneKeepsOwnLength", 12, kJustifyNone, "05/03/99"},
        {"Left", 12, kJustifyLeft, "05/03/99    "},
        {"Right", 12, kJustifyRight, "    05/03/99"},
        {"CentreEven", 12, kJustifyCentre, "  05/03/99  "},
        {"CentreOddBlankOnTheRight", 11, kJustifyCentre, " 05/03/99  "},
        {"ExactFit", 8, kJustifyRight, "05/03/99"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> target(std::size_t(c.targetWidth) + 1, 'x');
        EXPECT_EQ(writeDate(target.data(), c.targetWidth, 19990503, kDateWidth, 2313, c.justification), kDateOk);
        EXPECT_STREQ(target.data(), c.expected);
    }
}

TEST(TimeWriterTest, StylesAndMarkers)
{
    const struct {
        const char *name;
        int32_t time;
        int style;
        const char *expected;
    } cases[] = {
        {"Twelve", 50709, kTime12, "02:05P"},
        {"TwentyFour", 50709, kTime24, "14:05"},
        {"TwelveSeconds", 50709, kTime12Seconds, "02:05:09P"},
        {"TwentyFourSeconds", 50709, kTime24Seconds, "14:05:09"},
        {"MidnightIsM", 0, kTime12, "12:00M"},
        {"MidnightMarkerIgnoresSeconds", 30, kTime12Seconds, "12:00:30M"},
        {"AfterMidnightIsA", 60, kTime12, "12:01A"},
        {"MorningIsA", 3600, kTime12, "01:00A"},
        {"NoonIsN", 43200, kTime12, "12:00N"},
        {"AfterNoonIsP", 43260, kTime12, "12:01P"},
        {"EndOfDayIsM", 86400, kTime12, "12:00M"},
        {"EndOfDayIn24Hour", 86400, kTime24Seconds, "24:00:00"},
        {"MidnightIn24Hour", 0, kTime24, "00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatTime(c.time, c.style), c.expected);
    }
}

TEST(TimeWriterTest, FailuresWriteEmptyText)
{
    const WriteFailCase cases[] = {
        {"TargetWidthZero", 0, 50709, 2, kTime24, 0, kDateTargetOutOfRange},
        {"TargetWidthTen", 10, 50709, 2, kTime24, 0, kDateTargetOutOfRange},
        {"WidthNotTwo", 9, 50709, 4, kTime24, 0, kDateBadWidth},
        {"StyleFour", 9, 50709, 2, 4, 0, kDateBadFormatCode},
        {"JustificationFour", 9, 50709, 2, kTime24, 4, kDateBadFill},
        {"NegativeTime", 9, -1, 2, kTime24, 0, kTimeWriteInvalid},
        {"PastEndOfDay", 9, 86401, 2, kTime24, 0, kTimeWriteInvalid},
        {"TextLongerThanTarget", 5, 50709, 2, kTime24Seconds, 0, kTimeWriteInvalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char target[16];
        std::fill(std::begin(target), std::end(target), 'x');
        EXPECT_EQ(writeTime(target, c.targetWidth, c.value, c.width, c.code, c.justification), c.status);
        EXPECT_STREQ(target, "");
    }
}

// Every written time reads back (without seconds for the short styles).
TEST(TimeWriterTest, EveryTimeReadsBack)
{
    for (int32_t t = 0; t <= 86400; ++t) {
        for (int style : {kTime12, kTime24, kTime12Seconds, kTime24Seconds}) {
            const std::string text = formatTime(t, style);
            const int mode = style == kTime24 || style == kTime24Seconds ? kClock24 : kClock12;
            const bool seconds = style == kTime12Seconds || style == kTime24Seconds;
            int32_t back = -1;
            ASSERT_EQ(readTime(text.c_str(), 9, back, kTimeWidth, mode, true), kDateOk) << text;
            // The 12-hour clock has one name for both midnights.
            const int32_t expected = mode == kClock12 && t == 86400 ? 0 : seconds ? t : t - t % 60;
            ASSERT_EQ(back, expected) << text;
        }
    }
}

// Every date written with four-digit years reads back with the matching code.
TEST(DateWriterTest, DatesReadBack)
{
    const std::pair<int, int> kCodePairs[] = {{4232, 423}, {6341, 234}, {3541, 324}};
    for (int year : {0, 1, 1899, 1900, 1999, 2000, 2024, 9999}) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= daysInMonth(year, month); ++day) {
                const int32_t date = year * 10000 + month * 100 + day;
                for (const auto &[writeCode, readCode] : kCodePairs) {
                    const std::string text = formatDate(date, writeCode);
                    int32_t back = 0;
                    ASSERT_EQ(readDateExact(text, back, readCode), kDateOk) << text;
                    ASSERT_EQ(back, date) << text;
                }
            }
        }
    }
}

// ---- Calendar arithmetic

TEST(CalendarTest, LeapYearsAndMonthLengths)
{
    const struct {
        const char *name;
        int year;
        bool leap;
    } years[] = {
        {"CommonYear", 1999, false}, {"FourthYear", 2004, true}, {"CenturyNotLeap", 1900, false},
        {"FourthCenturyLeap", 2000, true}, {"FarCentury", 2100, false}, {"YearZero", 0, true},
    };
    for (const auto &y : years) {
        SCOPED_TRACE(y.name);
        EXPECT_EQ(isLeapYear(y.year), y.leap);
        EXPECT_EQ(daysInMonth(y.year, 2), y.leap ? 29 : 28);
    }
    EXPECT_EQ(daysInMonth(1999, 4), 30);
    EXPECT_EQ(daysInMonth(1999, 12), 31);
    EXPECT_EQ(daysInMonth(1999, 0), 0);
    EXPECT_EQ(daysInMonth(1999, 13), 0);
}

TEST(CalendarTest, DayNumbersAndWeekdays)
{
    EXPECT_EQ(dayNumber(2000, 1, 1), 2451545);
    EXPECT_EQ(dayNumber(1999, 12, 31), 2451544);
    EXPECT_EQ(dayNumber(2000, 3, 1), 2451545 + 31 + 29);
    EXPECT_EQ(dayNumber(0, 6, 1), dayNumber(1, 6, 1)) << "years of 0 or less count as 1";
    EXPECT_EQ(weekday(2000, 1, 1), 6);
    EXPECT_EQ(weekday(1999, 5, 3), 1);
    EXPECT_EQ(weekday(1970, 1, 1), 4);

    // Day numbers run on by one a day and weekdays with them, across every
    // month length and leap rule; years like 9900 push the weekday sum
    // below zero.
    for (int year : {1, 1582, 1899, 1900, 1999, 2000, 2024, 2100, 9900, 9999}) {
        SCOPED_TRACE(year);
        int32_t previous = dayNumber(year, 1, 1) - 1;
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= daysInMonth(year, month); ++day) {
                const int32_t n = dayNumber(year, month, day);
                ASSERT_EQ(n, previous + 1) << month << "/" << day;
                ASSERT_EQ(weekday(year, month, day), (n + 1) % 7) << month << "/" << day;
                previous = n;
            }
        }
    }
    EXPECT_EQ(dayNumber(2000, 1, 1) - dayNumber(1999, 12, 31), 1);
}

TEST(CalendarTest, DaySpanCountsBothEnds)
{
    EXPECT_EQ(daySpan(19990503, 19990503), 1);
    EXPECT_EQ(daySpan(19990503, 19990502), 2);
    EXPECT_EQ(daySpan(19990502, 19990503), 2);
    EXPECT_EQ(daySpan(20000228, 20000301), 3);
    EXPECT_EQ(daySpan(19990101, 20000101), 366);
}

TEST(CalendarTest, Names)
{
    EXPECT_STREQ(weekdayName(0), "Sunday");
    EXPECT_STREQ(weekdayName(6), "Saturday");
    EXPECT_STREQ(weekdayName(7), "Illegal");
    EXPECT_STREQ(weekdayShortName(3), "WED");
    EXPECT_STREQ(monthName(1), "January");
    EXPECT_STREQ(monthName(0), "Illegal");
    EXPECT_STREQ(monthShortName(9), "SEP");
    EXPECT_STREQ(monthShortName(13), "ILL");
}

TEST(CalendarTest, LocalDateAndClock)
{
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(dateOf(utc(1999, 5, 3, 14, 5)), 19990503);
    EXPECT_EQ(dateOf(utc(1999, 12, 31, 23, 59)), 19991231);
    EXPECT_EQ(clockMinutesOf(utc(1999, 5, 3, 14, 5)), 845);
    {
        ScopedTimeZone east("UTC-10");
        EXPECT_EQ(dateOf(utc(1999, 5, 3, 14, 5)), 19990504) << "the local date, not UTC's";
    }
    const int32_t now = today();
    EXPECT_GE(now / 10000, 2024);
    EXPECT_GE(now % 100, 1);
    EXPECT_LE(now % 100, daysInMonth(now / 10000, now / 100 % 100));
    EXPECT_GE(clockMinutes(), 0);
    EXPECT_LT(clockMinutes(), 24 * 60);
}

// ---- The Date header

TEST(DateHeaderTest, Split)
{
    const struct {
        const char *name;
        const char *value;
        DateHeaderParts expected;
    } cases[] = {
        {"DateTimeZone", "Mon, 3 May 1999 22:00:14 -0500", {"Mon, 3 May 1999", "22:00:14", "-0500"}},
        {"NoColonGetsDefaultTime", "Mon, 3 May 1999", {"Mon, 3 May 1999", "00:01", ""}},
        {"EmptyValue", "", {"", "00:01", ""}},
        {"CommentAfterZone", "3 May 1999 22:00:14 -0500 (EST)", {"3 May 1999", "22:00:14", "-0500"}},
        {"ZoneCutAtSemicolon", "3 May 1999 22:00 GMT;x", {"3 May 1999", "22:00", "GMT"}},
        {"ZoneCutAtComma", "3 May 1999 22:00 GMT,x", {"3 May 1999", "22:00", "GMT"}},
        {"BlanksBeforeZone", "3 May 1999 22:00 \t  GMT", {"3 May 1999", "22:00", "GMT"}},
        {"NineCharacterZoneKept", "3 May 1999 22:00 ABCDEFGHI", {"3 May 1999", "22:00", "ABCDEFGHI"}},
        {"TenCharacterZoneCutToEight", "3 May 1999 22:00 ABCDEFGHIJ", {"3 May 1999", "22:00", "ABCDEFGH"}},
        {"CommaAfterTime", "3 May 1999 22:00:14, GMT", {"3 May 1999", "22:00:14", "GMT"}},
        {"WhiteSpaceAround", " \t3 May 1999   22:00\r\n", {"3 May 1999", "22:00", ""}},
        {"TimeOnly", "22:00", {"", "22:00", ""}},
        {"TimeGluedToYear", "3 May 1999,22:00", {"3 May", "1999,22:00", ""}},
        {"SecondColonStaysInTime", "3 May 1999 22:00 x:y", {"3 May 1999", "22:00", "x:y"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DateHeaderParts parts = splitDateHeader(c.value);
        EXPECT_EQ(parts.dateText, c.expected.dateText);
        EXPECT_EQ(parts.timeText, c.expected.timeText);
        EXPECT_EQ(parts.zoneText, c.expected.zoneText);
    }
}

TEST(DateHeaderTest, ReadsValuesAndWritesDiagnostics)
{
    const struct {
        const char *name;
        const char *value;
        int32_t date, time, zone;
        const char *diagnostics;
    } cases[] = {
        {"Complete", "Mon, 3 May 1999 22:00:14 -0500", 19990503, 79214, -500, ""},
        {"TwoDigitYearAnd12HourTime", "3 May 99 10:30PM +0100", 19990503, 81000, 100, ""},
        {"IsoDate", "1999-05-03 12:00 +0200", 19990503, 43200, 200, ""},
        {"NoTimeGivesOneMinutePastMidnight", "May 03", 503, 60, 0, ""},
        {"ZoneNameIsZero", "3 May 1999 10:00 GMT", 19990503, 36000, 0, ""},
        {"BadDate", "31 Apr 1999 10:00 GMT", 101, 36000, 0,
         "249, Error [0] converting date to string [31 Apr 1999]\n\n"},
        {"BadTime", "3 May 1999 25:00 +0000", 19990503, 0, 0, "260 - Error decoding time: 25:00.\n"},
        {"BothBad", "soon 9:7", 101, 0, 0,
         "249, Error [0] converting date to string [soon]\n\n260 - Error decoding time: 9:7.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderDate out;
        EXPECT_EQ(headerDiagnostics(c.value, out), c.diagnostics);
        EXPECT_EQ(out.dateValue, c.date);
        EXPECT_EQ(out.timeValue, c.time);
        EXPECT_EQ(out.zoneNumber, c.zone);
    }
    HeaderDate quiet = readDateHeader("nonsense", nullptr);
    EXPECT_EQ(quiet.dateValue, kNoDate);
}

// ---- Hostile input: a status, the initial result, and no out-of-bounds read.

TEST(DateHostileInputTest, GarbageFailsCleanly)
{
    using namespace std::string_literals;
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"Empty", ""},
        {"ThirtyOneDigits", std::string(31, '9')},
        {"ThirtyDigits", std::string(30, '9')},
        {"NulsInside", "3 May\0 1999"s},
        {"OnlyNuls", std::string(12, '\0')},
        {"OnlySeparators", "-- -- --"},
        {"OnlySlashesAndDots", "/./"},
        {"OnlyCommas", ",,,,"},
        {"OnlyColons", ":::::"},
        {"HugeNumbers", "99999999999 99999999999"},
        {"HighBytes", "\xff\xfe\x80 \xc3\xa9 1999"},
        {"WeekdayOnly", "Monday"},
        {"WeekdayTwice", "Mon Mon"},
        {"MonthOnly", "September"},
        {"SingleDigit", "7"},
        {"SingleLetter", "M"},
        {"MarkersOnly", "AM PM"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int code : {1, 2, 3, 4, 23, 32, 123, 234, 231, 321, 324, 423, 432}) {
            int32_t result = 0;
            const int status = readDateExact(c.bytes, result, code);
            if (status != kDateOk)
                EXPECT_EQ(result, kNoDate);
            else
                EXPECT_FALSE(formatDate(result, 4232).empty()) << "a read date is a valid date";
        }
        for (int mode : {kClock12, kClock24}) {
            int32_t result = -7;
            EXPECT_EQ(readTime(c.bytes.c_str(), 9, result, kTimeWidth, mode, true), kTimeTextUnreadable);
            EXPECT_EQ(result, 0);
        }
        HeaderDate out;
        headerDiagnostics(c.bytes, out);
        EXPECT_EQ(out.dateValue, kNoDate);
    }
    // Long texts: the time reader looks at no more than it allows.
    const std::string longTime = "12:00" + std::string(200, ' ');
    int32_t result = -7;
    EXPECT_EQ(readTime(longTime.c_str(), 9, result, kTimeWidth, kClock24, true), kTimeTextUnreadable);
    HeaderDate out;
    headerDiagnostics(std::string(10000, ':') + std::string(10000, 'x'), out);
    EXPECT_EQ(out.dateValue, kNoDate);
    EXPECT_EQ(out.timeValue, 0);
}

// Random texts from the characters the readers care about: a read date is
// always a valid calendar date, a read time always within the day.
TEST(DateHostileInputTest, RandomTextsReadOnlyValidValues)
{
    const unsigned seed = 20240503;
    std::printf("random seed %u\n", seed);
    std::mt19937 random(seed);
    const std::string alphabet = "0123456789 ,-./:\tAMPNmayjunMonSep\xff";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), size(0, 34);
    for (int i = 0; i < 20000; ++i) {
        std::string text(size(random), ' ');
        for (char &c : text)
            c = alphabet[pick(random)];
        SCOPED_TRACE(text);
        int32_t date = 0;
        if (readDateExact(text, date, kDateReadOrder[std::size_t(i) % std::size(kDateReadOrder)]) == kDateOk)
            ASSERT_FALSE(formatDate(date, 4232).empty());
        else
            ASSERT_EQ(date, kNoDate);
        int32_t time = -7;
        if (readTime(text.c_str(), 9, time, kTimeWidth, i % 2, true) == kDateOk) {
            ASSERT_GE(time, 0);
            ASSERT_LE(time, 86400);
        } else {
            ASSERT_EQ(time, 0);
        }
    }
}

} // namespace
} // namespace qm
