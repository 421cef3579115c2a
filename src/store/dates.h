// Dates and times of day as integers, their text forms and calendar
// arithmetic.
//
// A date is year * 10000 + month * 100 + day (3 May 1999 is 19990503), year
// 0 to 9999; 101 (year 0, 1 January) stands for "no date". A time of day is
// seconds since midnight, 0 to 86400.
//
// The readers and writers never throw and never stop the program: they return
// one of the status codes below and leave the result at its initial value
// (date reader 101, time reader 0, writers an empty text). Malformed input of
// any bytes and any length is read within its bounds.
//
// Thread safety: every function is reentrant; none keeps state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace qm {

// Status codes of the readers and writers.
inline constexpr int kDateOk = 0;
inline constexpr int kDateTargetOutOfRange = 1007;  // writer: no target, or target width outside its range
inline constexpr int kDateBadFill = 1017;           // writer: justification outside 0 to 3
inline constexpr int kDateFieldUnreadable = 1021;   // date reader: a field of the format code is not there
inline constexpr int kDateTextUnreadable = 1022;    // date reader: text empty, over 30 characters, or no valid date
inline constexpr int kDateWriteInvalid = 1026;      // date writer: no valid date, or the text exceeds the target
inline constexpr int kDateBadFormatCode = 1044;     // format code, clock mode or time style not valid
inline constexpr int kDateBadWidth = 1045;          // result width not 4 (dates) or 2 (times)
inline constexpr int kTimeTextUnreadable = 1072;    // time reader: capacity outside 1 to 9, or no valid time
inline constexpr int kTimeWriteInvalid = 1076;      // time writer: time outside 0 to 86400, or the text exceeds the target

inline constexpr int32_t kNoDate = 101;             // the date reader's result when nothing was read
inline constexpr int kDateWidth = 4;                // the only valid `width` of the date reader and writer
inline constexpr int kTimeWidth = 2;                // the only valid `width` of the time reader and writer
inline constexpr int kMaxDateText = 30;             // longest text the date reader and writer handle
inline constexpr int kMaxTimeTarget = 9;            // longest text the time writer produces ("12:00:00M")
inline constexpr int kMaxTimeText = 79;             // longest text the time reader looks at, blanks included

// Time reader clock modes.
inline constexpr int kClock12 = 0;                  // hours 1 to 12 and a marker letter A, P, M or N
inline constexpr int kClock24 = 1;

// Time writer styles.
inline constexpr int kTime12 = 0;                   // "02:05P"
inline constexpr int kTime24 = 1;                   // "14:05"
inline constexpr int kTime12Seconds = 2;            // "02:05:09P"
inline constexpr int kTime24Seconds = 3;            // "14:05:09"

// Writer justifications.
inline constexpr int kJustifyNone = 0;              // the text at its own length; targetWidth is only a limit
inline constexpr int kJustifyLeft = 1;              // blanks after the text up to targetWidth
inline constexpr int kJustifyCentre = 2;            // blanks on both sides, the odd one on the right
inline constexpr int kJustifyRight = 3;             // blanks before the text

// The format codes a Date header (and a date typed by the user) is tried
// with, in this order; the first that reads wins.
inline constexpr int kDateReadOrder[] = {324, 234, 231, 23, 324, 321, 32, 423, 123};

// Names: weekday 0 (Sunday) to 6, month 1 to 12; "Illegal" outside those.
// The short forms are the first three letters in upper case ("SUN", "MAY").
const char *weekdayName(int weekday);
const char *weekdayShortName(int weekday);
const char *monthName(int month);
const char *monthShortName(int month);

// A Date header value cut into its date, time and zone texts. The time text
// is "00:01" when the value has no colon; a zone over 9 characters keeps its
// first 8.
struct DateHeaderParts {
    std::string dateText, timeText, zoneText;
    bool operator==(const DateHeaderParts &) const = default;
};
DateHeaderParts splitDateHeader(std::string_view value);

// Date reader. Reads `length` bytes of `text` (a NUL is an ordinary,
// unreadable byte) by `formatCode`: one to three digits naming the fields in
// order, 1 two-digit year, 2 month (number or English name), 3 day, 4
// four-digit year; fields the code leaves out are those of 101 (year 0,
// January, day 1), so 23 reads "May 03" as 503. A two-digit year yy is
// 2000 + yy below 50, else 1900 + yy. `result` is set to 101 first and holds
// the date only on success. `width` must be 4.
// required == false: an empty or blank text is no error (status 0, result 101).
int readDate(const char *text, int length, int32_t &result, int width, int formatCode, bool required);

// readDate with each code of kDateReadOrder, required, until one reads.
// Returns 0, or the status of the last attempt; `result` is 101 on failure.
int readDateAnyOrder(std::string_view text, int32_t &result);

// Time reader. `text` is NUL-terminated and looked at up to kMaxTimeText
// bytes (a longer text fails), blanks around it ignored, case ignored. Forms
// "H:MM" and "H:MM:SS"; in 12-hour mode these or an hour alone, followed by a
// marker A, P, AM, PM, M (midnight) or N (noon) ("12N", "10:30 pm").
// clockMode kClock24 or kClock12. `result` is 0 on failure. `width` must be 2.
// capacity: the size class of the caller's time field, 1 to 9; it is checked
// (1072 outside) but does not limit the text.
// required == false: an empty or blank text is no error (status 0, result 0).
int readTime(const char *text, int capacity, int32_t &result, int width, int clockMode, bool required);

// Writers: write a NUL-terminated text of at most targetWidth characters into
// target (which must hold targetWidth + 1 bytes; it holds "" after a failure).
// Date writer codes: up to four digits, three fields and a separator. Field
// digits: 1 two-digit year, 4 four-digit year, 2 two-digit month, 5 month
// short form, 6 month name, 3 two-digit day, 7 weekday short form and
// two-digit day, 8 weekday name and two-digit day; the first two may be 0 (no
// field), the second only when the first is. Separator digit: 0 none, 1 blank,
// 2 "-", 3 "/", 4 ".". targetWidth 1 to 30, width 4.
int writeDate(char *target, int targetWidth, int32_t date, int width, int formatCode, int justification);
// Time writer: style kTime12, kTime24, kTime12Seconds or kTime24Seconds;
// targetWidth 1 to 9, width 2.
int writeTime(char *target, int targetWidth, int32_t time, int width, int style, int justification);

// The writers without justification; "" on failure.
std::string formatDate(int32_t date, int formatCode);   // formatDate(19990503, 2313) == "05/03/99"
std::string formatTime(int32_t seconds, int style);     // formatTime(50709, 3) == "14:05:09"

// A Date header value read as the parser stores it: split, the date tried
// with kDateReadOrder, the time in 24-hour then 12-hour mode, the zone read
// like atoi. A date or time that cannot be read gets its line on `err`
// (none when err is null) and keeps 101 or 0.
struct HeaderDate {
    std::string dateText, timeText, zoneText;
    int32_t dateValue = kNoDate, timeValue = 0, zoneNumber = 0;
};
HeaderDate readDateHeader(std::string_view value, std::FILE *err = stderr);

// The system clock, in local time.
int32_t today();                     // the current date
int32_t dateOf(std::time_t t);       // the date of t; 101 when t has no local time
int clockMinutes();                  // hours * 60 + minutes now
int clockMinutesOf(std::time_t t);   // hours * 60 + minutes of t; 0 when t has no local time

// Calendar arithmetic, proleptic Gregorian.
int32_t daySpan(int32_t a, int32_t b);            // |dayNumber(a) - dayNumber(b)| + 1; 1 for the same date
int daysInMonth(int year, int month);             // 0 for a month outside 1 to 12
bool isLeapYear(int year);
int32_t dayNumber(int year, int month, int day);  // Julian day number; a year of 0 or less counts as 1
int weekday(int year, int month, int day);        // 0 (Sunday) to 6

} // namespace qm
