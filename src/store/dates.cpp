/*
 * Turns date and time text into numbers and back, a date being packed as year * 10000 + month *
 * 100 + day and a time being seconds since midnight. A mail header value is first cut into date,
 * time and zone texts; the date is then tried under one field order after another, the time under
 * the 24-hour and then the 12-hour clock. Readers move a cursor over a cleaned copy of the text,
 * and the field digits of a format code decide which reader runs next. Writers check their
 * arguments, build the whole text and only then copy it, justified, into the caller's buffer.
 * Failures come back as status codes with a neutral result, and the only state shared between
 * calls is constant tables.
 */
#include "store/dates.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include <time.h>

#include "store/ascii_text.h"

namespace qm {

namespace {

// Indexed by what weekday() returns, so Sunday has to stay first.
constexpr std::array<const char *, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<const char *, 7> kWeekdayShortNames = {
    "SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
// Indexed by month - 1; readMonth adds the 1 back to the index it finds.
constexpr std::array<const char *, 12> kMonthNames = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December"};
constexpr std::array<const char *, 12> kMonthShortNames = {
    "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// February has its common-year length here; daysInMonth puts in the 29.
constexpr std::array<int, 12> kMonthLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr const char *kIllegalName = "Illegal";
constexpr const char *kIllegalShortName = "ILL";

// Separator characters of the date writer, by the code's last digit.
constexpr std::array<const char *, 5> kWriteSeparators = {"", " ", "-", "/", "."};

constexpr int kDiagnosticDate = 249;
constexpr int kDiagnosticTime = 260;
// The time reader's capacity the Date header is read with: the largest.
constexpr int kHeaderTimeCapacity = 9;

// Date reader field digits.
enum ReadField { ReadYear2 = 1, ReadMonth = 2, ReadDay = 3, ReadYear4 = 4 };
// Date writer field digits.
enum WriteField {
    // These values are the decimal digits of a write code, so they can't be renumbered. The two
    // weekday forms stand for the day field: the name goes to the front of the text and the day
    // number to the field's own place.
    WriteNone = 0, WriteYear2 = 1, WriteMonth = 2, WriteDay = 3, WriteYear4 = 4,
    WriteMonthShort = 5, WriteMonthName = 6, WriteWeekdayShortDay = 7, WriteWeekdayNameDay = 8
};

// Character classes of the C locale, safe for any byte.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char toUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
using ascii::isBlank;
using ascii::trimBlanks;
bool isWhite(char c) { return isBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Returns a view into the caller's text, which has to outlive it.
std::string_view trimWhite(std::string_view s)
{
    while (!s.empty() && isWhite(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isWhite(s.back()))
        s.remove_suffix(1);
    return s;
}

// Floor division and remainder, so that years before 1 follow the same
// calendar as the others.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// For a positive b the result lies in 0 to b - 1 even when a is negative: floorMod(-1, 100) is 99,
// where % would give -1.
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

struct Ymd {
    int year, month, day;
};

// 19990503 gives 1999, 5, 3. Nothing is checked here; a negative number yields negative or zero
// fields, which isValidDate rejects.
Ymd splitDate(int32_t date) { return {date / 10000, date / 100 % 100, date % 100}; }

// The year range is what four digits can hold, so an accepted date always fits both the packed
// number and the four-digit year field. Year 0 passes, and as a leap year it has a 29 February.
bool isValidDate(const Ymd &d)
{
    return d.year >= 0 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1
        && d.day <= daysInMonth(d.year, d.month);
}

// ---- Cursor functions over [cursor, end). Each advances only on success.

void skipSpaces(const char *&cursor, const char *end)
{
    while (cursor < end && *cursor == ' ')
        ++cursor;
}

// Length of the word at the cursor: up to the next space or the end.
std::ptrdiff_t wordLength(const char *cursor, const char *end)
{
    return std::find(cursor, end, ' ') - cursor;
}

// Compares ASCII letters only, whatever the locale. The remaining length is checked first because
// the text is bounded by `end` and need not hold as many characters as the name.
bool startsWithIgnoringCase(const char *cursor, const char *end, const char *name)
{
    const std::size_t n = std::strlen(name);
    if (std::size_t(end - cursor) < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (toUpper(cursor[i]) != toUpper(name[i]))
            return false;
    return true;
}

// Grammar: full-name | short-name, ignoring case, as the start of the text.
// The full name is tried first, so "June" is not read as "Jun" + "e".
template <std::size_t N>
bool readName(const char *&cursor, const char *end, const std::array<const char *, N> &names,
              const std::array<const char *, N> &shortNames, int &index)
{
    for (std::size_t i = 0; i < N; ++i) {
        // Only the matched letters are consumed. "Sept 5" matches "SEP" and leaves "t 5", so the
        // next field reader fails on the "t".
        for (const char *name : {names[i], shortNames[i]}) {
            if (startsWithIgnoringCase(cursor, end, name)) {
                cursor += std::strlen(name);
                index = int(i);
                return true;
            }
        }
    }
    return false;
}

// Grammar: weekday-name *( " " / "," ). A word that merely starts with a
// weekday name loses that name ("Mondays" leaves "s").
bool skipWeekday(const char *&cursor, const char *end)
{
    // Works on a copy, so that text without a weekday leaves the caller's cursor where it was.
    const char *p = cursor;
    int index = 0;
    if (p == end || !isLetter(*p) || !readName(p, end, kWeekdayNames, kWeekdayShortNames, index))
        return false;
    while (p < end && (*p == ' ' || *p == ','))
        ++p;
    cursor = p;
    return true;
}

// Grammar: DIGIT " " | 2DIGIT (a word of two, or the first two characters
// of a longer word or of the rest). A lone last digit is not read: "May 3"
// needs "May 03".
bool readOneOrTwoDigits(const char *&cursor, const char *end, int &out)
{
    // Taking two characters from a longer word lets fields run together: in "0503" the month
    // reader takes "05" and the day reader then finds "03".
    const std::ptrdiff_t word = wordLength(cursor, end);
    const bool spaceFollows = cursor + word < end;
    if (word == 1 && spaceFollows && isDigit(cursor[0])) {
        out = cursor[0] - '0';
        cursor += 1;
        return true;
    }
    if (word >= 2 && isDigit(cursor[0]) && isDigit(cursor[1])) {
        out = (cursor[0] - '0') * 10 + (cursor[1] - '0');
        cursor += 2;
        return true;
    }
    return false;
}

// Grammar: 2DIGIT (a word of two, or the first two characters of a longer
// word or of the rest). yy below 50 is 20yy, else 19yy.
bool readYear2(const char *&cursor, const char *end, int &out)
{
    // The length check comes first, since it guarantees that both characters exist before they are
    // looked at. 49 becomes 2049 and 50 becomes 1950.
    if (wordLength(cursor, end) < 2 || !isDigit(cursor[0]) || !isDigit(cursor[1]))
        return false;
    const int yy = (cursor[0] - '0') * 10 + (cursor[1] - '0');
    out = yy < 50 ? 2000 + yy : 1900 + yy;
    cursor += 2;
    return true;
}

// Grammar: 4DIGIT " " | 4DIGIT end | 2DIGIT 2CHAR (the first four characters
// of a word longer than four). In the last form the value is the leading
// digits of the four, so "19xxy" reads as year 19.
bool readYear4(const char *&cursor, const char *end, int &out)
{
    // A word longer than four is allowed for dates without separators: "19990503" gives 1999 here
    // and leaves "0503" for the month and day readers.
    const std::ptrdiff_t word = wordLength(cursor, end);
    if (word < 4 || !isDigit(cursor[0]) || !isDigit(cursor[1]))
        return false;
    if (word == 4 && !(isDigit(cursor[2]) && isDigit(cursor[3])))
        return false;
    int value = 0;
    for (int i = 0; i < 4 && isDigit(cursor[i]); ++i)
        value = value * 10 + (cursor[i] - '0');
    out = value;
    cursor += 4;
    return true;
}

// Grammar: month-name | month-short-name | day-like digits.
bool readMonth(const char *&cursor, const char *end, int &out)
{
    // A letter commits to a month name; there is no falling back to digits when no name matches.
    // The number is not limited to 12 here, as readDate checks the complete date at the end.
    if (cursor < end && isLetter(*cursor)) {
        int index = 0;
        if (!readName(cursor, end, kMonthNames, kMonthShortNames, index))
            return false;
        out = index + 1;
        return true;
    }
    return readOneOrTwoDigits(cursor, end, out);
}

// Turns commas and "-", "." and "/" into spaces. One comma may part the
// fields ("May 3, 1999"), and one kind of the others as often as it likes
// ("1999-05-03"); false for more.
bool blankSeparators(std::string &text)
{
    // Counted before anything is changed. The comma after a leading weekday is not among these,
    // because readDate has already skipped it.
    if (std::count(text.begin(), text.end(), ',') > 1)
        return false;
    // Remembers the first separator met, so "1999-05/03" fails at the slash. The text may be
    // partly blanked by then; the caller gives it up on false.
    char separator = 0;
    for (char &c : text) {
        if (c == ',') {
            c = ' ';
        } else if (c == '-' || c == '.' || c == '/') {
            if (separator != 0 && separator != c)
                return false;
            separator = c;
            c = ' ';
        }
    }
    return true;
}

// Splits a reader code into its field digits, first to last; empty when the
// code is not valid. Both year digits count as the same field.
std::string readCodeFields(int code)
{
    // 432 is the largest code possible with three different fields, each digit being at most 4.
    if (code < 1 || code > 432)
        return {};
    const int first = code / 100, middle = code / 10 % 10, last = code % 10;
    // With three digits a zero in the middle would be a gap, as in 403. Shorter codes have a zero
    // `first` and are let through to the loop.
    if (first != 0 && middle == 0)
        return {};
    std::string fields;
    bool seenYear = false, seenMonth = false, seenDay = false;
    for (int digit : {first, middle, last}) {
        // Leading zeros only mean a shorter code: 23 is month, then day. A zero after a field, as
        // in 20, falls through to the range check and makes the code invalid.
        if (digit == 0 && fields.empty())
            continue;
        // Any digit that is neither month nor day lands on the year flag, including ones out of
        // range; the next check rejects those before the flag matters.
        bool &seen = digit == ReadMonth ? seenMonth : digit == ReadDay ? seenDay : seenYear;
        if (digit < ReadYear2 || digit > ReadYear4 || seen)
            return {};
        seen = true;
        // Stores the digit's value, not its character, so that readDate can compare it with the
        // ReadField constants directly.
        fields += char(digit);
    }
    return fields;
}

// Groups the field digits by the part of the date they show, so that two forms of one part, such
// as month number and month name, count as a repeat.
enum FieldKind { NoKind, YearKind, MonthKind, DayKind };

FieldKind writeKind(int field)
{
    switch (field) {
    case WriteYear2: case WriteYear4: return YearKind;
    case WriteMonth: case WriteMonthShort: case WriteMonthName: return MonthKind;
    case WriteDay: case WriteWeekdayShortDay: case WriteWeekdayNameDay: return DayKind;
    default: return NoKind;
    }
}

// A code is up to three field digits followed by a separator digit. 6341 is month name, day,
// four-digit year, parted by spaces. Absent fields are zeros on the left, so the last field is
// required and `first` can't be set without `second`.
bool isValidWriteCode(int code)
{
    if (code < 10 || code > 8644)
        return false;
    const int first = code / 1000, second = code / 100 % 10, third = code / 10 % 10, separator = code % 10;
    if (first > 8 || second > 8 || third > 8 || third == 0 || separator > 4)
        return false;
    if (first != 0 && second == 0)
        return false;
    // Indexed by FieldKind. Digits above 8 are already ruled out and WriteNone is skipped, so each
    // counted field is a year, month or day.
    int seen[DayKind + 1] = {};
    for (int field : {first, second, third})
        if (field != WriteNone && ++seen[writeKind(field)] > 1)
            return false;
    return true;
}

// Keeps the last two digits and pads with a zero: 7 gives "07". The value must not be negative.
std::string twoDigits(int value)
{
    return {char('0' + value / 10 % 10), char('0' + value % 10)};
}

// The weekday forms fall to the default and give only the day number; writeDate has put the name
// in front by then. The four-digit year is made of two halves, so year 7 comes out as "0007".
std::string writeField(int field, const Ymd &d)
{
    switch (field) {
    case WriteYear2: return twoDigits(d.year % 100);
    case WriteYear4: return twoDigits(d.year / 100) + twoDigits(d.year % 100);
    case WriteMonth: return twoDigits(d.month);
    case WriteMonthShort: return monthShortName(d.month);
    case WriteMonthName: return monthName(d.month);
    default: return twoDigits(d.day);
    }
}

// Copies `text` (at most targetWidth long) into target with the justification.
void justifyInto(char *target, int targetWidth, const std::string &text, int justification)
{
    // The buffer needs targetWidth + 1 characters for the terminator. Without justification
    // nothing is padded and the terminator follows the text at once. Centring puts the odd space
    // on the right: 5 characters in a width of 8 get 1 space before and 2 after. Longer text would
    // make `pad` negative, so callers check the length first.
    const int pad = justification == kJustifyNone ? 0 : targetWidth - int(text.size());
    const int before = justification == kJustifyRight ? pad : justification == kJustifyCentre ? pad / 2 : 0;
    std::memset(target, ' ', std::size_t(before));
    std::memcpy(target + before, text.data(), text.size());
    std::memset(target + before + text.size(), ' ', std::size_t(pad - before));
    target[before + int(text.size()) + (pad - before)] = '\0';
}

// Reads a leading decimal integer the way atoi does: blanks, a sign, digits;
// 0 when there is none. Saturates instead of overflowing.
int32_t leadingInteger(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && isWhite(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t value = 0;
    // Clamping at every digit keeps the 64-bit value from overflowing however long the digits run.
    // The limit is one above INT32_MAX so that the lowest negative number can still be reached; a
    // positive value is cut back below.
    for (; i < s.size() && isDigit(s[i]); ++i)
        value = std::min<int64_t>(value * 10 + (s[i] - '0'), int64_t(INT32_MAX) + 1);
    value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
    return int32_t(value);
}

// Grammar, from the end of the text: ("A" / "P") "M" | "A" / "P" / "M" /
// "N", then any blanks. A lone M after a digit or a blank is midnight, not
// the end of "AM" or "PM".
bool takeMarker(std::string_view &text, char &marker)
{
    if (text.empty())
        return false;
    std::string_view rest = text.substr(0, text.size() - 1);
    char found = text.back();
    // Expects capitals. "11PM" drops the M and takes the P, leaving "11"; "12 M" keeps its M
    // because a blank stands before it; "12XM" finds X and is refused.
    if (found == 'M' && !rest.empty() && !isDigit(rest.back()) && rest.back() != ' ') {
        found = rest.back();
        rest.remove_suffix(1);
    }
    if (found != 'A' && found != 'P' && found != 'M' && found != 'N')
        return false;
    while (!rest.empty() && rest.back() == ' ')
        rest.remove_suffix(1);
    // Both outputs are set only here, so a failed call leaves the text whole.
    text = rest;
    marker = found;
    return true;
}

// Grammar: 1*2DIGIT [":" 2DIGIT [":" 2DIGIT]], the whole text; minutes and
// seconds below 60, and 0 when absent.
bool readClockFields(std::string_view text, int &hours, int &minutes, int &seconds)
{
    // The last part keeps any further colon, which fails its digit check.
    std::string_view parts[3];
    int count = 0;
    for (;;) {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos || count == 2) {
            parts[count++] = text;
            break;
        }
        parts[count++] = text.substr(0, colon);
        text.remove_prefix(colon + 1);
    }
    // An empty text would pass as 0, so the callers below test the length of a part before calling
    // this. With at most two digits the sum can't overflow.
    auto number = [](std::string_view digits, int &out) {
        if (!std::all_of(digits.begin(), digits.end(), isDigit))
            return false;
        out = 0;
        for (char c : digits)
            out = out * 10 + (c - '0');
        return true;
    };
    // The hour is limited only to two digits; its real range depends on the clock mode and is
    // checked by readTime.
    int values[3] = {0, 0, 0};
    if (parts[0].empty() || parts[0].size() > 2 || !number(parts[0], values[0]))
        return false;
    for (int i = 1; i < count; ++i)
        if (parts[i].size() != 2 || !number(parts[i], values[i]) || values[i] >= 60)
            return false;
    hours = values[0];
    minutes = values[1];
    seconds = values[2];
    return true;
}

// Uses the reentrant call, which fills the caller's struct and not a buffer shared by threads.
// False means the time can't be expressed as a calendar date.
bool localTime(std::time_t t, std::tm &out)
{
    return localtime_r(&t, &out) != nullptr;
}

std::time_t now()
{
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

} // namespace

// 0 is Sunday. A number out of range gives a fixed word and never reads past the table, so the
// result can be printed without a check.
const char *weekdayName(int weekday)
{
    return weekday >= 0 && weekday < 7 ? kWeekdayNames[std::size_t(weekday)] : kIllegalName;
}

const char *weekdayShortName(int weekday)
{
    return weekday >= 0 && weekday < 7 ? kWeekdayShortNames[std::size_t(weekday)] : kIllegalShortName;
}

// Months count from 1, unlike weekdays, which count from 0.
const char *monthName(int month)
{
    return month >= 1 && month <= 12 ? kMonthNames[std::size_t(month - 1)] : kIllegalName;
}

const char *monthShortName(int month)
{
    return month >= 1 && month <= 12 ? kMonthShortNames[std::size_t(month - 1)] : kIllegalShortName;
}

// "Mon, 3 May 1999 14:05:00 +0200 (CEST)" gives the date "Mon, 3 May 1999", the time "14:05:00"
// and the zone "+0200". The parts are only cut out here, not checked.
DateHeaderParts splitDateHeader(std::string_view value)
{
    value = trimWhite(value);
    const std::size_t colon = value.find(':');
    // Without a colon the whole value is taken as the date, and the time text put in its place
    // reads as 60 seconds after midnight.
    if (colon == std::string_view::npos)
        return {std::string(value), "00:01", ""};

    // The time is the word that holds the first colon.
    std::size_t timeStart = colon;
    // Walks back from the colon to the start of its word, so the hour goes with the time and not
    // with the date.
    while (timeStart > 0 && !isBlank(value[timeStart - 1]))
        --timeStart;
    std::string_view date = value.substr(0, timeStart);
    std::string_view time = value.substr(timeStart);
    std::string_view zone;
    const std::size_t blank = time.find_first_of(" \t");
    if (blank != std::string_view::npos) {
        zone = trimWhite(time.substr(blank + 1));
        // Keeps only the first word of what follows the time, which drops a comment such as
        // "(CEST)". When no delimiter is found, substr keeps the whole.
        zone = zone.substr(0, zone.find_first_of(" \t,;"));
        if (zone.size() > 9)
            zone = zone.substr(0, 8);
        time = time.substr(0, blank);
    }
    while (!date.empty() && isWhite(date.back()))
        date.remove_suffix(1);
    if (!time.empty() && time.back() == ',')
        time.remove_suffix(1);
    return {std::string(date), std::string(time), std::string(zone)};
}

// `result` is kNoDate unless a date was read. Blank text is an error only when `required`;
// otherwise it returns kDateOk with kNoDate, so callers who pass false have to look at the value
// too.
int readDate(const char *text, int length, int32_t &result, int width, int formatCode, bool required)
{
    result = kNoDate;
    if (text == nullptr || length < 0)
        length = 0;
    if (length > kMaxDateText || (length == 0 && required))
        return kDateTextUnreadable;
    const std::string fields = readCodeFields(formatCode);
    if (fields.empty())
        return kDateBadFormatCode;
    if (width != kDateWidth)
        return kDateBadWidth;

    // Tabs count as spaces; from here on the only blank is ' '.
    std::string work = length > 0 ? std::string(text, std::size_t(length)) : std::string();
    std::replace(work.begin(), work.end(), '\t', ' ');
    std::string_view trimmed = trimBlanks(work);
    if (trimmed.empty())
        return required ? kDateTextUnreadable : kDateOk;

    const char *cursor = trimmed.data();
    const char *end = cursor + trimmed.size();
    // Has to come before blankSeparators, which allows a single comma: in "Mon, May 3, 1999" this
    // step takes the first comma together with the weekday.
    skipWeekday(cursor, end);

    std::string rest(cursor, end);
    if (!blankSeparators(rest))
        return kDateTextUnreadable;

    // The cursor moves over to the copy, as blanking the separators needs text that can be
    // changed.
    cursor = rest.data();
    end = cursor + rest.size();
    skipSpaces(cursor, end);
    Ymd d = splitDate(kNoDate); // the fields the code leaves out
    for (char field : fields) {
        // The text ran out before the code's fields did.
        if (cursor == end)
            return kDateFieldUnreadable;
        bool ok = false;
        switch (field) {
        case ReadYear2: ok = readYear2(cursor, end, d.year); break;
        case ReadMonth: ok = readMonth(cursor, end, d.month); break;
        case ReadDay: ok = readOneOrTwoDigits(cursor, end, d.day); break;
        case ReadYear4: ok = readYear4(cursor, end, d.year); break;
        }
        if (!ok)
            return kDateFieldUnreadable;
        skipSpaces(cursor, end);
    }
    // A weekday may also follow the date, as in "05/03/1999 Mon".
    skipWeekday(cursor, end);
    // Leftover text must fail, as it shows that the field order was wrong. Read as month, day and
    // two-digit year, "05 03 1999" takes "19" as 2019 and leaves "99"; without this test it would
    // pass as a date in 2019.
    if (cursor != end || !isValidDate(d))
        return kDateTextUnreadable;
    result = d.year * 10000 + d.month * 100 + d.day;
    return kDateOk;
}

int readDateAnyOrder(std::string_view text, int32_t &result)
{
    // Cut to one character over the limit, not to the limit, so that overlong text is still
    // refused by readDate and not read by its beginning. It also keeps the length within an int.
    const int length = int(std::min<std::size_t>(text.size(), kMaxDateText + 1));
    int status = kDateTextUnreadable;
    // The first code that reads the text wins, so the order of the list decides ambiguous dates
    // such as "05/03/99". If none fits, the status is that of the last code tried and `result` is
    // kNoDate.
    for (int code : kDateReadOrder) {
        status = readDate(text.data(), length, result, kDateWidth, code, true);
        if (status == kDateOk)
            break;
    }
    return status;
}

// `result` is seconds since midnight, 0 to 86400, and 0 on failure. As 0 is also midnight, and
// what blank optional text gives, only the status tells a failure.
int readTime(const char *text, int capacity, int32_t &result, int width, int clockMode, bool required)
{
    result = 0;
    if (capacity < 1 || capacity > 9)
        return kTimeTextUnreadable;
    if (width != kTimeWidth)
        return kDateBadWidth;
    if (clockMode != kClock12 && clockMode != kClock24)
        return kDateBadFormatCode;

    std::size_t length = 0;
    // Looks at most one character past the limit, enough to know the text is too long without
    // running through the rest. A null text counts as empty.
    while (text != nullptr && length <= std::size_t(kMaxTimeText) && text[length] != '\0')
        ++length;
    if (length > std::size_t(kMaxTimeText))
        return kTimeTextUnreadable;
    std::string work(trimBlanks(std::string_view(text ? text : "", length)));
    if (work.empty())
        return required ? kTimeTextUnreadable : kDateOk;
    // takeMarker knows only capitals, so "2:05pm" depends on this step.
    std::transform(work.begin(), work.end(), work.begin(), toUpper);

    // Without a colon only an hour and its marker remain ("12N", "11PM").
    if (work.find(':') == std::string::npos && (work.size() < 3 || clockMode == kClock24))
        return kTimeTextUnreadable;

    char marker = 0;
    std::string_view rest = work;
    if (clockMode == kClock12 && !takeMarker(rest, marker))
        return kTimeTextUnreadable;
    int hours = 0, minutes = 0, seconds = 0;
    if (!readClockFields(rest, hours, minutes, seconds))
        return kTimeTextUnreadable;

    if (clockMode == kClock24) {
        // 24:00 is allowed as the end of the day, 86400 seconds; 24:01 is not.
        if (hours > 24 || (hours == 24 && (minutes != 0 || seconds != 0)))
            return kTimeTextUnreadable;
    } else {
        if (hours < 1 || hours > 12)
            return kTimeTextUnreadable;
        // 12 is the hour that breaks the pattern: 12:30A is 00:30 and 12:30P stays 12:30, while
        // 2:05P becomes 14:05.
        switch (marker) {
        case 'A': hours = hours == 12 ? 0 : hours; break;
        case 'P': hours = hours == 12 ? 12 : hours + 12; break;
        default: // 'M' midnight, 'N' noon: 12:00 only; seconds may follow.
            if (hours != 12 || minutes != 0)
                return kTimeTextUnreadable;
            hours = marker == 'M' ? 0 : 12;
            break;
        }
    }
    result = hours * 3600 + minutes * 60 + seconds;
    return kDateOk;
}

// The buffer must hold targetWidth + 1 characters. With 19990503 and code 6341 it receives "May
// 03, 1999".
int writeDate(char *target, int targetWidth, int32_t date, int width, int formatCode, int justification)
{
    // Emptied before the checks, so each later failure leaves an empty string in the buffer.
    if (target != nullptr && targetWidth >= 0)
        target[0] = '\0';
    if (target == nullptr || targetWidth < 1 || targetWidth > kMaxDateText)
        return kDateTargetOutOfRange;
    if (width != kDateWidth)
        return kDateBadWidth;
    if (!isValidWriteCode(formatCode))
        return kDateBadFormatCode;
    if (justification < kJustifyNone || justification > kJustifyRight)
        return kDateBadFill;
    const Ymd d = splitDate(date);
    if (!isValidDate(d))
        return kDateWriteInvalid;

    const int first = formatCode / 1000, second = formatCode / 100 % 10, third = formatCode / 10 % 10;
    const char *separator = kWriteSeparators[std::size_t(formatCode % 10)];
    std::string text;
    // The weekday name leads the text wherever its field stands in the code: 2741 writes 19990503
    // as "MON 05 03 1999".
    for (int field : {first, second, third}) {
        if (field == WriteWeekdayShortDay || field == WriteWeekdayNameDay) {
            const int day = weekday(d.year, d.month, d.day);
            text += field == WriteWeekdayShortDay ? weekdayShortName(day) : weekdayName(day);
            text += separator;
        }
    }
    if (first != WriteNone) {
        text += writeField(first, d);
        text += separator;
    }
    if (second != WriteNone) {
        text += writeField(second, d);
        // "May 03, 1999"
        if ((first == WriteMonthShort || first == WriteMonthName) && writeKind(second) == DayKind
            && separator[0] == ' ')
            text += ',';
        text += separator;
    }
    text += writeField(third, d);

    // Text that doesn't fit is refused whole, never shortened, since a cut date could pass for
    // another one. justifyInto relies on this check.
    if (int(text.size()) > targetWidth)
        return kDateWriteInvalid;
    justifyInto(target, targetWidth, text, justification);
    return kDateOk;
}

int writeTime(char *target, int targetWidth, int32_t time, int width, int style, int justification)
{
    if (target != nullptr && targetWidth >= 0)
        target[0] = '\0';
    if (target == nullptr || targetWidth < 1 || targetWidth > kMaxTimeTarget)
        return kDateTargetOutOfRange;
    if (width != kTimeWidth)
        return kDateBadWidth;
    if (style < kTime12 || style > kTime24Seconds)
        return kDateBadFormatCode;
    if (justification < kJustifyNone || justification > kJustifyRight)
        return kDateBadFill;
    // 86400 is accepted because readTime gives it for 24:00.
    if (time < 0 || time > 86400)
        return kTimeWriteInvalid;

    int hours = time / 3600;
    const int minutes = time % 3600 / 60, seconds = time % 60;
    const bool twelveHour = style == kTime12 || style == kTime12Seconds;
    const bool withSeconds = style == kTime12Seconds || style == kTime24Seconds;
    char marker = 0;
    // On the hour of 12 the marker is M for midnight or N for noon while the minutes are 0, else A
    // or P: 0 gives "12:00M", 60 gives "12:01A", 43200 gives "12:00N". readTime takes these forms
    // back.
    if (twelveHour) {
        if (hours == 0) {
            hours = 12;
            marker = minutes == 0 ? 'M' : 'A';
        } else if (hours < 12) {
            marker = 'A';
        } else if (hours == 12) {
            marker = minutes == 0 ? 'N' : 'P';
        } else if (hours < 24) {
            hours -= 12;
            marker = 'P';
        } else {
            // Only 86400 gets here. It is written like 0, so on the 12-hour clock the end of a day
            // can't be told from its start.
            hours = 12;
            marker = 'M';
        }
    }
    std::string text = twoDigits(hours) + ":" + twoDigits(minutes);
    if (withSeconds)
        text += ":" + twoDigits(seconds);
    if (marker != 0)
        text += marker;

    if (int(text.size()) > targetWidth)
        return kTimeWriteInvalid;
    justifyInto(target, targetWidth, text, justification);
    return kDateOk;
}

// The status can be dropped because writeDate leaves the buffer empty on failure, so an invalid
// date or code gives "".
std::string formatDate(int32_t date, int formatCode)
{
    char buffer[kMaxDateText + 1];
    writeDate(buffer, kMaxDateText, date, kDateWidth, formatCode, kJustifyNone);
    return buffer;
}

std::string formatTime(int32_t seconds, int style)
{
    char buffer[kMaxTimeTarget + 1];
    writeTime(buffer, kMaxTimeTarget, seconds, kTimeWidth, style, kJustifyNone);
    return buffer;
}

// Doesn't fail: an unreadable part keeps its text next to kNoDate or a time of 0, and a message
// goes to `err` unless that is null.
HeaderDate readDateHeader(std::string_view value, std::FILE *err)
{
    DateHeaderParts parts = splitDateHeader(value);
    HeaderDate out;
    out.dateText = std::move(parts.dateText);
    out.timeText = std::move(parts.timeText);
    out.zoneText = std::move(parts.zoneText);

    if (readDateAnyOrder(out.dateText, out.dateValue) != kDateOk && err != nullptr) {
        std::fprintf(err, "%d, Error [%d] converting date to string [%s]\n", kDiagnosticDate, 0,
                     out.dateText.c_str());
        std::fputs("\n", err);
    }
    // The two clocks don't compete for a text: the 24-hour reading refuses a marker and the
    // 12-hour one demands it. "2:05PM" fails the first and reads as 50700 in the second.
    if (readTime(out.timeText.c_str(), kHeaderTimeCapacity, out.timeValue, kTimeWidth, kClock24, true) != kDateOk
        && readTime(out.timeText.c_str(), kHeaderTimeCapacity, out.timeValue, kTimeWidth, kClock12, true) != kDateOk
        && err != nullptr) {
        std::fprintf(err, "%d - Error decoding time: %s.", kDiagnosticTime, out.timeText.c_str());
        std::fputs("\n", err);
    }
    // The digits are taken as a plain decimal number, not as minutes: "+0530" gives 530, "-0500"
    // gives -500 and "GMT" gives 0.
    out.zoneNumber = leadingInteger(out.zoneText);
    return out;
}

// The day is that of the process's local time zone, so the same `t` can give different dates on
// different machines.
int32_t dateOf(std::time_t t)
{
    std::tm local {};
    if (!localTime(t, local))
        return kNoDate;
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

int32_t today()
{
    return dateOf(now());
}

// 0 to 1439 in local time. A failed conversion also gives 0 and looks like midnight.
int clockMinutesOf(std::time_t t)
{
    std::tm local {};
    if (!localTime(t, local))
        return 0;
    return local.tm_hour * 60 + local.tm_min;
}

int clockMinutes()
{
    return clockMinutesOf(now());
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A month out of range has 0 days, so no day number can be valid in it.
int daysInMonth(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeapYear(year) ? 29 : kMonthLengths[std::size_t(month - 1)];
}

// Gives the Julian day number: 1 January 2000 is 2451545. Differences between results are days.
// Years below 1 count as year 1, and month and day are not checked.
int32_t dayNumber(int year, int month, int day)
{
    // Years run from March, so that a leap day ends its year.
    int64_t y = year <= 0 ? 1 : year;
    const int64_t m = month;
    const bool early = m < 3;
    if (early)
        --y;
    // January and February count as months 13 and 14 of the year before, 1836 being 12 * 153. The
    // term m * 153 / 5 spreads the 30 and 31 day months: March starts at day 0 and January at 306.
    // The divisions must stay whole-number ones, each dropping its fraction by itself.
    const int64_t n = (y % 100) * 1461 / 4 + (y / 100) * 146097 / 4 + ((early ? 1836 : 0) + m * 153 - 457) / 5
        + int64_t(day) + 1721119;
    return int32_t(n);
}

// 0 is Sunday. Unlike dayNumber this takes years below 1 as they are, which is why it needs the
// floor functions.
int weekday(int year, int month, int day)
{
    const bool early = month < 3;
    const int64_t y = early ? int64_t(year) - 1 : int64_t(year);
    // For 3 May 1999 the terms are 3 + 99 + 7 + 24 + 4 - 38 + 77 = 176, and 176 modulo 7 is 1,
    // Monday. As in dayNumber, January and February belong to the year before, 156 being 12 * 13.
    const int64_t n = int64_t(day) + floorMod(y, 100) + ((early ? 156 : 0) + int64_t(month) * 13 - 27) / 5
        + floorMod(y, 100) / 4 + floorDiv(y, 400) - floorDiv(y, 100) * 2 + 77;
    return int(floorMod(n, 7));
}

// Counts both end days and ignores their order: a date with itself gives 1, 19990503 with 19990505
// gives 3. The dates are not checked for validity.
int32_t daySpan(int32_t a, int32_t b)
{
    const Ymd x = splitDate(a), y = splitDate(b);
    const int64_t difference = int64_t(dayNumber(x.year, x.month, x.day)) - dayNumber(y.year, y.month, y.day);
    return int32_t((difference < 0 ? -difference : difference) + 1);
}

} // namespace qm
