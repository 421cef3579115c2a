/*
 * Moves the user's settings between one SettingsValues object and a key-value profile, and applies
 * the rules for editing the filters, the shortcuts and the toolbar location. Loading runs in
 * stages: the added keys, the core keys, then the general keys; the stage that stops decides which
 * fallbacks are laid over the values already read. Saving writes the same keys, with the toolbar
 * position depending on the host. List entries are cut to their byte limits before they are
 * compared, both on load and on edit, so duplicates are judged in their stored form. The location
 * radio is kept beside the values and is copied into them only by applyOk.
 */
#include "tools/settings.h"

#include <algorithm>
#include <climits>
#include <string>

#include <dirent.h>

namespace qm {
namespace {

// Typed reads over the profile. Each returns false when the key is missing
// or not of the type, and then leaves `out` as it was, so a chain of reads
// joined by && stops at the first missing key with the earlier values kept.
class Reader {
public:
    explicit Reader(const Profile &profile) : profile_(profile) {}

    // Switches are stored as 1 and 0; any other number counts as on.
    bool flag(std::string_view key, bool &out) const
    {
        const std::optional<long> value = profile_.readInt(key);
        if (!value)
            return false;
        out = *value != 0;
        return true;
    }

    // A number outside the int range saturates.
    bool integer(std::string_view key, int &out) const
    {
        return number(key, out, INT_MIN, INT_MAX);
    }

    // A number outside [low, high] is clamped into it, as its spin field
    // would do.
    bool number(std::string_view key, int &out, int low, int high) const
    {
        const std::optional<long> value = profile_.readInt(key);
        if (!value)
            return false;
        // The clamp works on long and the cast comes after it, so a large stored number cannot
        // wrap on its way to int. With the range 40 to 255, a stored 1000 gives 255 and a stored
        // 10 gives 40.
        out = static_cast<int>(std::clamp<long>(*value, low, high));
        return true;
    }

    // Reads the number unclamped, for values used as a loop bound or a code: clamping would turn
    // an unknown toolbar code into a valid one.
    bool count(std::string_view key, long &out) const
    {
        const std::optional<long> value = profile_.readInt(key);
        if (!value)
            return false;
        out = *value;
        return true;
    }

    // A text over `limit` is shortened, not refused; the default npos means no limit and moves the
    // string out whole. A key that holds an empty text counts as present.
    bool text(std::string_view key, std::string &out, std::size_t limit = std::string::npos) const
    {
        std::optional<std::string> value = profile_.readText(key);
        if (!value)
            return false;
        out = limit == std::string::npos ? std::move(*value) : cutText(*value, limit);
        return true;
    }

private:
    // Held by reference, so a Reader must not outlive the profile it was made from.
    const Profile &profile_;
};

// Ties a key prefix to the field it fills through a pointer to member, so that loading, saving and
// the first-start values all loop over one table. A font added to the table is covered by all
// three.
struct FontKey {
    std::string_view prefix;
    FontSpec SettingsValues::*font;
};

// The screen fonts in the order they are loaded and saved; the printer font
// follows them.
constexpr FontKey kScreenFonts[] = {
    {"DigSumSum", &SettingsValues::treePaneFont},
    {"DigSumDtl", &SettingsValues::detailPaneFont},
    {"DigSumMsg", &SettingsValues::messagePaneFont},
    {"MsgWinMle", &SettingsValues::messageWindowFont},
    {"NewMsgWinMle", &SettingsValues::composeWindowFont},
    {"GeneralFont", &SettingsValues::generalFont},
    {"ButtonFont", &SettingsValues::buttonFont},
};
// Kept out of the table because a missing key is treated differently: for a screen font it fails
// the core step, for the printer font it only brings in the first-start font.
constexpr std::string_view kPrinterFontPrefix = "PrinterFont";

// UTF-8 continuation bytes have the form 10xxxxxx, so only the top two bits are tested.
bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 sequence a lead byte starts; 0 for any other byte.
std::size_t utf8SequenceLength(unsigned char c)
{
    // C0 and C1 are left out because they could only start overlong forms; likewise F5 and above
    // would lie beyond the last Unicode code point.
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 0;
}

bool endsWithSeparator(std::string_view path)
{
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Folds only A to Z, independent of the locale; the bytes of non-ASCII characters must match
// exactly. The sizes are compared first because std::equal reads as many bytes from `b` as `a`
// has.
bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool hasPathIgnoringCase(const std::vector<ShortcutEntry> &shortcuts, std::string_view path)
{
    return std::any_of(shortcuts.begin(), shortcuts.end(),
                       [&](const ShortcutEntry &e) { return equalIgnoringCase(e.path, path); });
}

bool hasFilter(const std::vector<std::string> &filters, std::string_view filter)
{
    return std::find(filters.begin(), filters.end(), filter) != filters.end();
}

// A folder whose listing yields an entry. A path with a NUL byte is refused:
// the system would see only the part before it.
bool isListableDirectory(const std::string &path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    // Even an empty folder usually yields the entry ".", so it passes. Only the outcome is kept,
    // since the entry itself belongs to the stream that is closed next.
    const bool listed = ::readdir(dir) != nullptr;
    ::closedir(dir);
    return listed;
}

// Builds the keys of list entries: "shortcut-", 2 and "-name" give "shortcut-2-name". Callers
// number from 1, not from 0.
std::string numberedKey(std::string_view stem, std::size_t number, std::string_view suffix = {})
{
    std::string key(stem);
    key += std::to_string(number);
    key += suffix;
    return key;
}

} // namespace

// Looks at the first byte that would be dropped: if it continues a sequence, the cut moves back to
// where that sequence starts. For the bytes 61 C3 A9 and a limit of 2, byte A9 belongs to C3 at
// index 1, so the result is the single byte 61.
std::string cutText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    // text[end] exists, because the text is longer than the limit at this point.
    std::size_t end = limit;
    if (isContinuationByte(static_cast<unsigned char>(text[end]))) {
        // Find the byte that starts the sequence text[end] continues.
        std::size_t start = end;
        // A UTF-8 sequence has at most three continuation bytes, so three steps back are enough to
        // reach its lead byte; the test on `start` keeps a limit near 0 from running off the
        // front.
        while (start > 0 && end - start < 3) {
            --start;
            if (!isContinuationByte(static_cast<unsigned char>(text[start])))
                break;
        }
        // The cut moves only when the sequence found really reaches past it. For the bytes 61 80
        // 80 and a limit of 2, the search ends at 61, which has length 0 here, so the cut stays at
        // 2.
        if (utf8SequenceLength(static_cast<unsigned char>(text[start])) > end - start)
            end = start;
    }
    return std::string(text.substr(0, end));
}

bool readFont(const Profile &profile, std::string_view prefix, FontSpec &font)
{
    const Reader r(profile);
    const std::string p(prefix);
    // The key is the prefix followed directly by the suffix, so the prefix "GeneralFont" gives
    // "GeneralFontFontFace". The doubled word is part of the stored key and must stay for existing
    // profiles to load.
    return r.flag(p + "FontVector", font.vector) && r.flag(p + "FontNonProp", font.nonProp) &&
           r.text(p + "FontFace", font.face) && r.integer(p + "FontSize", font.pointSize) &&
           r.flag(p + "FontBold", font.bold) && r.flag(p + "FontItalic", font.italic);
}

void writeFont(Profile &profile, std::string_view prefix, const FontSpec &font)
{
    // The suffixes must match those in readFont exactly; a difference would make a saved font look
    // incomplete on the next load.
    const std::string p(prefix);
    profile.writeInt(p + "FontVector", font.vector ? 1 : 0);
    profile.writeInt(p + "FontNonProp", font.nonProp ? 1 : 0);
    profile.writeText(p + "FontFace", font.face);
    profile.writeInt(p + "FontSize", font.pointSize);
    profile.writeInt(p + "FontBold", font.bold ? 1 : 0);
    profile.writeInt(p + "FontItalic", font.italic ? 1 : 0);
}

std::string_view messageFor(FilterAddResult result)
{
    return result == FilterAddResult::AlreadySpecified ? kFilterAlreadySpecified : std::string_view{};
}

std::string_view messageFor(ShortcutAddResult result)
{
    switch (result) {
    case ShortcutAddResult::InvalidPath:
        return kShortcutInvalidPath;
    case ShortcutAddResult::MissingName:
        return kShortcutMissingName;
    case ShortcutAddResult::PathAlreadySpecified:
        return kShortcutPathAlreadySpecified;
    case ShortcutAddResult::Added:
        break;
    }
    return {};
}

// The outcome tells which stage stopped. A failed core step skips the general step altogether,
// because the first-start values include the general fallbacks.
LoadOutcome Settings::load(Profile &profile)
{
    // A reload (the notebook's "~Cancel") must not keep entries added since
    // the last save: the lists come from the profile alone.
    values_.filters.clear();
    values_.shortcuts.clear();
    // Comes before the core step so that these values are already settled when a first start saves
    // the whole profile.
    loadAddedKeys(profile);
    if (!loadCore(profile)) {
        applyFirstStartValues();
        save(profile);
        return LoadOutcome::FirstStart;
    }
    if (!loadGeneral(profile)) {
        // Unlike a first start, nothing is written here: the fallbacks live in memory and the
        // profile stays incomplete until the next save.
        applyGeneralFallbacks();
        return LoadOutcome::GeneralFallbacks;
    }
    return LoadOutcome::Loaded;
}

// The keys added after the first set: the connection's protection and
// login, and the attribution line. Each missing key gives its first-start
// value (plain SMTP, no login, the attribution line on), so profiles written
// before these keys existed send as they did. A first start keeps them.
void Settings::loadAddedKeys(const Profile &profile)
{
    const Reader r(profile);
    const SettingsValues first = firstStartValues();
    SettingsValues &v = values_;
    // The default is assigned explicitly because a failed read leaves the field unchanged, and on
    // a reload that could be an edit the user has just cancelled.
    if (!r.number("smtpSecurity", v.smtpSecurity, SmtpSecurityNone, SmtpSecurityTls))
        v.smtpSecurity = first.smtpSecurity;
    if (!r.flag("smtpUseLogin", v.smtpUseLogin))
        v.smtpUseLogin = first.smtpUseLogin;
    if (!r.text("smtpUser", v.smtpUser))
        v.smtpUser = first.smtpUser;
    if (!r.text("smtpCaFile", v.smtpCaFile))
        v.smtpCaFile = first.smtpCaFile;
    if (!r.flag("attributionLine", v.attributionLine))
        v.attributionLine = first.attributionLine;
}

// Bracketed groups of the key lists below are tolerant: their first missing
// key ends the group and loading goes on after it. Any other missing key
// ends the step (return false).
bool Settings::loadCore(const Profile &profile)
{
    const Reader r(profile);
    SettingsValues &v = values_;
    // && stops at the first missing key. Fields read before it keep the profile's value until
    // applyFirstStartValues overwrites those it covers.
    if (!(r.flag("SMTPButton", v.smtpButton) && r.text("serverStr", v.serverStr) &&
          r.text("portStr", v.portStr) && r.flag("smtpServerBug", v.smtpServerBug)))
        return false;
    (void)r.flag("sendImmediately", v.sendImmediately);
    // Only a missing key fails this group. A value out of bounds is adjusted instead: an overlong
    // externalProg is cut to 255 bytes, and a countButton of 300 loads as 255.
    if (!(r.flag("externalProgButton", v.externalProgButton) &&
          r.text("externalProg", v.externalProg, kExternalProgramMax) &&
          r.flag("wrapButton", v.wrapButton) && r.flag("wysiwigButton", v.wysiwigButton) &&
          r.flag("reflowAtSendButton", v.reflowAtSendButton) &&
          r.number("countButton", v.countButton, 40, 255)))
        return false;
    (void)(r.flag("saveCopyButton", v.saveCopyButton) && r.flag("appendCopyButton", v.appendCopyButton) &&
           r.text("appendCopyInEF", v.appendCopyInEF) && r.text("saveCopyInEF", v.saveCopyInEF) &&
           r.flag("sendCopyButton", v.sendCopyButton) && r.text("sendCopyToEF", v.sendCopyToEF));
    if (!(r.text("fromName", v.fromName) && r.text("fromEmail", v.fromEmail) &&
          r.text("replyToName", v.replyToName) && r.text("replyToEmail", v.replyToEmail)))
        return false;

    // The count decides how many numbered keys are looked up; zero or a negative count reads none
    // and leaves the list empty.
    long filterCount = 0;
    if (!r.count("filterCount", filterCount))
        return false;
    for (long i = 1; i <= filterCount; ++i) {
        std::string filter;
        // A gap in the numbering ends the step: with a count of 3 and no "filter-3", the first two
        // filters stay in the list and the first-start filters are added after them.
        if (!r.text(numberedKey("filter-", i), filter))
            return false;
        // Drops duplicates, so the list can end up shorter than the stored count; the next save
        // writes the new count.
        addLoadedFilter(filter);
    }

    long shortcutCount = 0;
    if (!r.count("shortcutCount", shortcutCount))
        return false;
    // An entry needs both its name and its path; either one missing ends the step, with the
    // earlier shortcuts kept.
    for (long i = 1; i <= shortcutCount; ++i) {
        std::string name;
        std::string path;
        if (!(r.text(numberedKey("shortcut-", i, "-name"), name) &&
              r.text(numberedKey("shortcut-", i, "-path"), path)))
            return false;
        addLoadedShortcut(name, path);
    }

    for (const FontKey &font : kScreenFonts)
        if (!readFont(profile, font.prefix, v.*font.font))
            return false;
    // Replaces the font whole, since readFont may have filled some of its fields before it stopped
    // and a mixture of two fonts would remain.
    if (!readFont(profile, kPrinterFontPrefix, v.printerFont))
        v.printerFont = firstStartValues().printerFont;
    return true;
}

// Reads the general keys in a fixed order and returns false at the first required one that is
// missing. The sort, expiration, cache and toolbar position keys near the end are not required.
bool Settings::loadGeneral(const Profile &profile)
{
    const Reader r(profile);
    SettingsValues &v = values_;

    // 0-4 select their radio, 5 (no toolbar) selects none; any other code
    // is ignored so the code and the radios stay as they were.
    auto location = [&] {
        long code = 0;
        // Only a missing key returns false. An unknown code such as 9 changes nothing yet returns
        // true, so the chain goes on to toolbarActive.
        if (!r.count("toolbarLoc", code))
            return false;
        if (code >= ToolbarTop && code <= ToolbarFloating) {
            v.toolbarLoc = static_cast<int>(code);
            locationRadio_ = static_cast<ToolbarLocation>(code);
        } else if (code == ToolbarNone) {
            v.toolbarLoc = ToolbarNone;
            locationRadio_.reset();
        }
        return true;
    };

    // location() stands inside the chain, so toolbarLoc and the radio are touched only when the
    // keys before it were there.
    if (!(r.flag("toolbarIconsOnly", v.toolbarIconsOnly) &&
          r.flag("toolbarIconsAndText", v.toolbarIconsAndText) &&
          r.flag("toolbarTextOnly", v.toolbarTextOnly) && r.flag("smallIcons", v.smallIcons) &&
          r.flag("flyoverHelp", v.flyoverHelp) && r.number("flyoverHelpDelay", v.flyoverHelpDelay, 0, 100) &&
          r.number("flyoverColor", v.flyoverColor, 0, 15) && location() &&
          r.flag("toolbarActive", v.toolbarActive) && r.flag("confirmClosePrint", v.confirmClosePrint) &&
          r.flag("confirmCloseSend", v.confirmCloseSend) && r.flag("confirmClose", v.confirmClose)))
        return false;
    (void)(r.flag("digestRB", v.digestRB) && r.flag("threadRB", v.threadRB) && r.flag("detailRB", v.detailRB));
    if (!r.number("printTabSize", v.printTabSize, 4, 16))
        return false;

    // Kept apart from the database result because the host is told about the sort settings even
    // when the expiration or cache key is missing.
    const bool sortRead =
        r.flag("primaryDateSort", v.primaryDateSort) && r.flag("primarySenderSort", v.primarySenderSort) &&
        r.flag("primarySubjectSort", v.primarySubjectSort) && r.flag("primaryDescending", v.primaryDescending) &&
        r.flag("secondaryDateSort", v.secondaryDateSort) &&
        r.flag("secondarySenderSort", v.secondarySenderSort) &&
        r.flag("secondaryDescending", v.secondaryDescending);
    const bool databaseRead = sortRead && r.number("expirationButton", v.expirationButton, 1, 999) &&
                              r.number("cacheSize", v.cacheSize, 1, 99);
    // The two values are replaced as a pair: a profile with expirationButton but no cacheSize gets
    // the first-start value for both. A missing sort key has the same effect, as the && then skips
    // reading them.
    if (!databaseRead) {
        const SettingsValues first = firstStartValues();
        v.expirationButton = first.expirationButton;
        v.cacheSize = first.cacheSize;
    }
    // Passes this whole object, so the call comes after the expiration and cache fallbacks are in
    // place. A load before the host is set skips it.
    if (sortRead && host_)
        host_->takeSortSettings(*this);

    if (host_) {
        // Read into a local first, so that a profile with ToolbarX but no ToolbarY changes neither
        // the values nor the toolbar. Missing position keys do not fail the step.
        ToolbarPosition position;
        if (r.integer("ToolbarX", position.x) && r.integer("ToolbarY", position.y)) {
            v.toolbarX = position.x;
            v.toolbarY = position.y;
            host_->moveToolbar(position);
        }
    }
    return true;
}

// Overwrites its fields even if the profile supplied them before the missing key. smallIcons,
// printTabSize, the view switches and the sort switches are not touched and keep what they held.
void Settings::applyGeneralFallbacks()
{
    const SettingsValues first = firstStartValues();
    SettingsValues &v = values_;
    v.confirmClosePrint = first.confirmClosePrint;
    v.confirmCloseSend = first.confirmCloseSend;
    v.confirmClose = first.confirmClose;
    // "Icons and text" is one of three radios: selecting it clears the others.
    v.toolbarIconsOnly = first.toolbarIconsOnly;
    v.toolbarIconsAndText = first.toolbarIconsAndText;
    v.toolbarTextOnly = first.toolbarTextOnly;
    v.flyoverHelp = first.flyoverHelp;
    v.flyoverHelpDelay = first.flyoverHelpDelay;
    v.flyoverColor = first.flyoverColor;
    v.toolbarLoc = first.toolbarLoc;
    // The radio has to be set along with the code: applyOk copies a selected radio over
    // toolbarLoc, so one left from an earlier load would come back there.
    locationRadio_ = ToolbarTop;
    v.toolbarActive = first.toolbarActive;
    v.expirationButton = first.expirationButton;
    v.cacheSize = first.cacheSize;
}

// Keys without a first-start value keep what was read before the failure.
void Settings::applyFirstStartValues()
{
    const SettingsValues first = firstStartValues();
    SettingsValues &v = values_;
    v.smtpButton = first.smtpButton;
    v.externalProgButton = first.externalProgButton;
    v.serverStr = first.serverStr;
    v.externalProg = first.externalProg;
    v.portStr = first.portStr;
    v.wrapButton = first.wrapButton;
    // "WYSIWYG wrapping" and "At send, reflow" are radios of one group.
    v.wysiwigButton = first.wysiwigButton;
    v.reflowAtSendButton = first.reflowAtSendButton;
    v.countButton = first.countButton;
    v.fromName = first.fromName;
    v.fromEmail = first.fromEmail;
    v.replyToName = first.replyToName;
    v.replyToEmail = first.replyToEmail;
    // Adds to the filters read before the failure instead of replacing them, and skips those
    // already present. Shortcuts read so far stay as they are.
    for (const std::string &filter : first.filters)
        addLoadedFilter(filter);
    for (const FontKey &font : kScreenFonts)
        v.*font.font = first.*font.font;
    v.printerFont = first.printerFont;
    // Needed here because the general step does not run after a failed core step.
    applyGeneralFallbacks();
}

void Settings::addLoadedFilter(std::string_view filter)
{
    // Cut before comparing: two filters that share their first 13 bytes count as one, and the
    // first is kept.
    std::string cut = cutText(filter, kFilterMax);
    if (!hasFilter(values_.filters, cut))
        values_.filters.push_back(std::move(cut));
}

// No path check, no name check and no "/" appended: a shortcut whose folder
// has gone still loads.
void Settings::addLoadedShortcut(std::string_view name, std::string_view path)
{
    // For paths that differ only in ASCII case the first entry wins, and the name of the later one
    // is dropped with it.
    std::string cutPath = cutText(path, kShortcutPathMax);
    if (!hasPathIgnoringCase(values_.shortcuts, cutPath))
        values_.shortcuts.push_back({cutText(name, kShortcutNameMax), std::move(cutPath)});
}

// Writes from memory without changing it, so it can also store the first-start values during a
// load. The keys must be spelled as the load functions spell them, or a value silently falls back
// at the next start.
bool Settings::save(Profile &profile) const
{
    const SettingsValues &v = values_;
    // Stores a switch as 1 or 0, the form Reader::flag expects.
    auto flag = [&](std::string_view key, bool on) { profile.writeInt(key, on ? 1 : 0); };

    flag("SMTPButton", v.smtpButton);
    profile.writeText("serverStr", v.serverStr);
    profile.writeText("portStr", v.portStr);
    flag("smtpServerBug", v.smtpServerBug);
    flag("sendImmediately", v.sendImmediately);
    flag("externalProgButton", v.externalProgButton);
    profile.writeText("externalProg", v.externalProg);
    flag("wrapButton", v.wrapButton);
    flag("wysiwigButton", v.wysiwigButton);
    flag("reflowAtSendButton", v.reflowAtSendButton);
    profile.writeInt("countButton", v.countButton);
    flag("saveCopyButton", v.saveCopyButton);
    flag("appendCopyButton", v.appendCopyButton);
    profile.writeText("appendCopyInEF", v.appendCopyInEF);
    profile.writeText("saveCopyInEF", v.saveCopyInEF);
    flag("sendCopyButton", v.sendCopyButton);
    profile.writeText("sendCopyToEF", v.sendCopyToEF);
    profile.writeText("fromName", v.fromName);
    profile.writeText("fromEmail", v.fromEmail);
    profile.writeText("replyToName", v.replyToName);
    profile.writeText("replyToEmail", v.replyToEmail);

    // The count limits what a load looks up. After going from five filters to three, "filter-4"
    // and "filter-5" may still be in the profile but are not read.
    profile.writeInt("filterCount", static_cast<long>(v.filters.size()));
    for (std::size_t i = 0; i < v.filters.size(); ++i)
        profile.writeText(numberedKey("filter-", i + 1), v.filters[i]);
    profile.writeInt("shortcutCount", static_cast<long>(v.shortcuts.size()));
    // The index starts at 0 and the keys at 1, so entry i is stored under i + 1, matching the loop
    // in loadCore.
    for (std::size_t i = 0; i < v.shortcuts.size(); ++i) {
        profile.writeText(numberedKey("shortcut-", i + 1, "-name"), v.shortcuts[i].name);
        profile.writeText(numberedKey("shortcut-", i + 1, "-path"), v.shortcuts[i].path);
    }

    for (const FontKey &font : kScreenFonts)
        writeFont(profile, font.prefix, v.*font.font);
    // The printer font goes through the same six keys as the screen fonts, but by its own call
    // because it is not in the table.
    writeFont(profile, kPrinterFontPrefix, v.printerFont);

    flag("toolbarIconsOnly", v.toolbarIconsOnly);
    flag("toolbarIconsAndText", v.toolbarIconsAndText);
    flag("toolbarTextOnly", v.toolbarTextOnly);
    flag("smallIcons", v.smallIcons);
    flag("flyoverHelp", v.flyoverHelp);
    profile.writeInt("flyoverHelpDelay", v.flyoverHelpDelay);
    profile.writeInt("flyoverColor", v.flyoverColor);
    flag("toolbarActive", v.toolbarActive);
    profile.writeInt("toolbarLoc", v.toolbarLoc);
    flag("confirmClosePrint", v.confirmClosePrint);
    flag("confirmCloseSend", v.confirmCloseSend);
    flag("confirmClose", v.confirmClose);
    profile.writeInt("printTabSize", v.printTabSize);
    flag("digestRB", v.digestRB);
    flag("threadRB", v.threadRB);
    flag("detailRB", v.detailRB);
    flag("primaryDateSort", v.primaryDateSort);
    flag("primarySenderSort", v.primarySenderSort);
    flag("primarySubjectSort", v.primarySubjectSort);
    flag("primaryDescending", v.primaryDescending);
    flag("secondaryDateSort", v.secondaryDateSort);
    flag("secondarySenderSort", v.secondarySenderSort);
    flag("secondaryDescending", v.secondaryDescending);
    profile.writeInt("expirationButton", v.expirationButton);
    profile.writeInt("cacheSize", v.cacheSize);
    // These last five keys are the ones loadAddedKeys reads; missing ones do not turn a load into
    // a first start.
    profile.writeInt("smtpSecurity", v.smtpSecurity);
    flag("smtpUseLogin", v.smtpUseLogin);
    profile.writeText("smtpUser", v.smtpUser);
    profile.writeText("smtpCaFile", v.smtpCaFile);
    flag("attributionLine", v.attributionLine);

    // Without a host, or when it reports no position, the two keys are not written, so a position
    // stored earlier is left alone.
    if (host_) {
        if (const std::optional<ToolbarPosition> position = host_->toolbarPosition()) {
            profile.writeInt("ToolbarX", position->x);
            profile.writeInt("ToolbarY", position->y);
        }
    }
    // The single writes return nothing, so this is the only place where a failure to store reaches
    // the caller.
    return profile.flush();
}

// An empty argument clears the selection. The range test relies on the codes 0 to 4 being
// consecutive; ToolbarNone, 5, is ignored and does not clear the radio.
void Settings::selectLocationRadio(std::optional<ToolbarLocation> radio)
{
    if (!radio)
        locationRadio_.reset();
    else if (*radio >= ToolbarTop && *radio <= ToolbarFloating)
        locationRadio_ = radio;
}

int Settings::applyOk()
{
    if (locationRadio_)
        values_.toolbarLoc = *locationRadio_;
    // Comes after the radio so that an inactive toolbar wins: radio 2 with the toolbar off gives
    // 5. The radio stays selected, so switching the toolbar on again and confirming brings back 2.
    if (!values_.toolbarActive)
        values_.toolbarLoc = ToolbarNone;
    return values_.toolbarLoc;
}

FilterAddResult Settings::addFilter(std::string_view filter)
{
    // Compares and stores the cut text, as loading does, so a filter accepted here is not dropped
    // as a duplicate at the next load.
    std::string cut = cutText(filter, kFilterMax);
    if (hasFilter(values_.filters, cut))
        return FilterAddResult::AlreadySpecified;
    values_.filters.push_back(std::move(cut));
    return FilterAddResult::Added;
}

// The order of the checks decides which message the user sees: with a bad path and no name, the
// result is InvalidPath. The list is changed only at the very end, so a refusal leaves it
// untouched.
ShortcutAddResult Settings::addShortcut(std::string_view name, std::string_view path)
{
    // Leave room for the "/" that is appended, so a stored path never
    // exceeds its maximum; the folder checked is the one stored.
    std::string folder = cutText(path, kShortcutPathMax);
    // Without a separator at the end the path gets at most 254 bytes, and the added "/" brings it
    // to 255. A path that already ends in one may use all 255.
    if (!endsWithSeparator(folder))
        folder = cutText(folder, kShortcutPathMax - 1);
    if (!isListableDirectory(folder))
        return ShortcutAddResult::InvalidPath;
    std::string shortName = cutText(name, kShortcutNameMax);
    if (shortName.empty())
        return ShortcutAddResult::MissingName;
    // Tested again because the second cut may have left a separator as the last byte.
    if (!endsWithSeparator(folder))
        folder += '/';
    // Must follow the appending: a new "/mail" is found equal to a stored "/mail/" only once it
    // ends in "/" too.
    if (hasPathIgnoringCase(values_.shortcuts, folder))
        return ShortcutAddResult::PathAlreadySpecified;
    values_.shortcuts.push_back({std::move(shortName), std::move(folder)});
    return ShortcutAddResult::Added;
}

// Entries after `index` move down by one, so positions a caller holds beyond it no longer fit. On
// an empty list every index is refused.
bool Settings::deleteFilter(std::size_t index)
{
    if (index >= values_.filters.size())
        return false;
    values_.filters.erase(values_.filters.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// Follows deleteFilter. The next save renumbers the remaining shortcuts from 1, so a removal
// leaves no gap for loadCore to stop at.
bool Settings::deleteShortcut(std::size_t index)
{
    if (index >= values_.shortcuts.size())
        return false;
    values_.shortcuts.erase(values_.shortcuts.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

} // namespace qm
