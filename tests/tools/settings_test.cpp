/*
 * Checks how settings are loaded, repaired, edited and saved, against an in-memory profile that
 * records the keys written and the flushes. Most tests save a set of sample values, remove or
 * overwrite keys, load again and compare. A load reads the keys in a fixed order and by blocks, so
 * a missing key can cost its block, the general part or nearly the whole load, and LoadOutcome
 * tells which. The expected key list must follow a save's order exactly. Further tests cover
 * filters, shortcuts, fonts, the toolbar code and the host that receives sort settings and toolbar
 * moves.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fakes/memory_profile.h"
#include "support/temp_dir.h"
#include "tools/settings.h"

namespace qm {
namespace {

using test::MemoryProfile;

// Prefix and suffix are joined as they stand, so the button font's size is "ButtonFontFontSize".
// Eight prefixes by six suffixes make 48 keys, font by font.
constexpr const char *kFontPrefixes[] = {"DigSumSum",    "DigSumDtl",   "DigSumMsg",  "MsgWinMle",
                                         "NewMsgWinMle", "GeneralFont", "ButtonFont", "PrinterFont"};
constexpr const char *kFontSuffixes[] = {"FontVector", "FontNonProp", "FontFace",
                                         "FontSize",   "FontBold",    "FontItalic"};

// Every key a save writes, in the order it writes them (without a host).
std::vector<std::string> savedKeys(std::size_t filters, std::size_t shortcuts)
{
    // Counts: 22 keys up to filterCount, one per filter, shortcutCount, two per shortcut, 48 for
    // the fonts and 30 at the end. Five filters and no shortcut give 106, three filters and two
    // shortcuts 108. The order matters, as tests compare it with the recorded writes element by
    // element.
    std::vector<std::string> keys = {
        "SMTPButton",     "serverStr",      "portStr",        "smtpServerBug", "sendImmediately",
        "externalProgButton", "externalProg", "wrapButton",   "wysiwigButton", "reflowAtSendButton",
        "countButton",    "saveCopyButton", "appendCopyButton", "appendCopyInEF", "saveCopyInEF",
        "sendCopyButton", "sendCopyToEF",   "fromName",       "fromEmail",     "replyToName",
        "replyToEmail",   "filterCount",
    };
    for (std::size_t i = 1; i <= filters; ++i)
        keys.push_back("filter-" + std::to_string(i));
    keys.push_back("shortcutCount");
    for (std::size_t i = 1; i <= shortcuts; ++i) {
        keys.push_back("shortcut-" + std::to_string(i) + "-name");
        keys.push_back("shortcut-" + std::to_string(i) + "-path");
    }
    for (const char *prefix : kFontPrefixes)
        for (const char *suffix : kFontSuffixes)
            keys.push_back(std::string(prefix) + suffix);
    // The login keys and attributionLine stand last in a save although a load reads them first.
    for (const char *key :
         {"toolbarIconsOnly", "toolbarIconsAndText", "toolbarTextOnly", "smallIcons", "flyoverHelp",
          "flyoverHelpDelay", "flyoverColor", "toolbarActive", "toolbarLoc", "confirmClosePrint",
          "confirmCloseSend", "confirmClose", "printTabSize", "digestRB", "threadRB", "detailRB",
          "primaryDateSort", "primarySenderSort", "primarySubjectSort", "primaryDescending",
          "secondaryDateSort", "secondarySenderSort", "secondaryDescending", "expirationButton", "cacheSize",
          "smtpSecurity", "smtpUseLogin", "smtpUser", "smtpCaFile", "attributionLine"})
        keys.push_back(key);
    return keys;
}

// Differs from the default-constructed values, the first-start values and
// the general fallbacks in every field.
SettingsValues sampleValues()
{
    SettingsValues v;
    v.smtpButton = false;
    v.serverStr = "mail.example.org";
    v.portStr = "2525";
    v.smtpServerBug = true;
    v.sendImmediately = true;
    v.externalProgButton = true;
    v.externalProg = "sendmail -t < %f";
    v.smtpSecurity = SmtpSecurityStartTls;
    v.smtpUseLogin = true;
    v.smtpUser = "ann@example.org";
    v.smtpCaFile = "/etc/quillmere/ca.pem";
    v.wrapButton = false;
    v.wysiwigButton = false;
    v.reflowAtSendButton = true;
    v.countButton = 64;
    v.saveCopyButton = true;
    v.saveCopyInEF = "/var/mail/sent/";
    v.appendCopyButton = true;
    v.appendCopyInEF = "sent.txt";
    v.sendCopyButton = true;
    v.sendCopyToEF = "archive@example.org";
    v.attributionLine = false;
    v.fromName = "Ann Example";
    v.fromEmail = "ann@example.org";
    v.replyToName = "Lists";
    v.replyToEmail = "lists@example.org";
    v.filters = {"*.dig", "*.mbx", "*.MBX"};
    // These folders need not exist: a load takes stored paths without checking them.
    v.shortcuts = {{"lists", "/var/mail/lists/"}, {"gone", "/no/such/folder/"}};
    // Braced values are evaluated left to right, so the face text uses the size before size++
    // raises it. The tree pane gets "Courier 11" at 11, the printer "Courier 18" at 18, and fonts
    // stored under each other's keys would show.
    int size = 11;
    for (FontSpec *font : {&v.treePaneFont, &v.detailPaneFont, &v.messagePaneFont, &v.messageWindowFont,
                           &v.composeWindowFont, &v.buttonFont, &v.generalFont, &v.printerFont})
        *font = FontSpec{true, true, "Courier " + std::to_string(size), size++, true, true};
    v.toolbarIconsOnly = true;
    v.toolbarIconsAndText = false;
    v.smallIcons = true;
    v.flyoverHelp = false;
    v.flyoverHelpDelay = 25;
    v.flyoverColor = 9;
    v.toolbarActive = false;
    v.toolbarLoc = ToolbarLeft;
    v.confirmClosePrint = false;
    v.confirmCloseSend = false;
    v.confirmClose = false;
    v.printTabSize = 4;
    v.digestRB = true;
    v.threadRB = true;
    v.detailRB = true;
    v.primarySenderSort = true;
    v.primaryDescending = true;
    v.secondaryDateSort = true;
    v.secondaryDescending = true;
    v.expirationButton = 120;
    v.cacheSize = 25;
    return v;
}

// Builds a complete profile by saving the sample through a Settings without a host, so it holds no
// toolbar position.
MemoryProfile sampleProfile()
{
    Settings settings;
    settings.edit() = sampleValues();
    MemoryProfile profile;
    settings.save(profile);
    // Forget the save made here; tests then see just the writes and flushes of the load.
    profile.writes.clear();
    profile.flushes = 0;
    return profile;
}

// The general fallbacks, and the state of the general keys a fresh
// Settings never read.
void applyGeneralFallbacks(SettingsValues &v)
{
    // smallIcons is not reset, because the fallbacks leave it as it was read.
    v.confirmClosePrint = v.confirmCloseSend = v.confirmClose = true;
    v.toolbarIconsOnly = v.toolbarTextOnly = false;
    v.toolbarIconsAndText = true;
    v.flyoverHelp = true;
    v.flyoverHelpDelay = 10;
    v.flyoverColor = 6;
    v.toolbarLoc = ToolbarTop;
    v.toolbarActive = true;
    // Both are read after the general keys, so a gap among those means they were not reached.
    v.expirationButton = 30;
    v.cacheSize = 10;
}
void resetSortKeys(SettingsValues &v)
{
    // Default-constructed, not first-start values: sort keys that were not reached keep what a new
    // Settings holds.
    const SettingsValues unread;
    v.primaryDateSort = unread.primaryDateSort;
    v.primarySenderSort = unread.primarySenderSort;
    v.primarySubjectSort = unread.primarySubjectSort;
    v.primaryDescending = unread.primaryDescending;
    v.secondaryDateSort = unread.secondaryDateSort;
    v.secondarySenderSort = unread.secondarySenderSort;
    v.secondaryDescending = unread.secondaryDescending;
}
// Copies the four login fields from the second argument: the sample when they must survive, the
// first-start values when their keys are gone.
void keepLoginKeys(SettingsValues &v, const SettingsValues &read)
{
    v.smtpSecurity = read.smtpSecurity;
    v.smtpUseLogin = read.smtpUseLogin;
    v.smtpUser = read.smtpUser;
    v.smtpCaFile = read.smtpCaFile;
}
// Encryption, login and the attribution line are read first and kept by a
// first start: a damaged profile never downgrades them.
void keepAddedKeys(SettingsValues &v, const SettingsValues &read)
{
    keepLoginKeys(v, read);
    v.attributionLine = read.attributionLine;
}
// What a first start keeps from keys read before the missing one.
void keepEarlyCoreKeys(SettingsValues &v, const SettingsValues &read)
{
    // What is not copied here, serverStr and wrapButton for instance, goes back to its first-start
    // value even though its key was present.
    v.smtpServerBug = read.smtpServerBug;
    v.sendImmediately = read.sendImmediately;
    v.saveCopyButton = read.saveCopyButton;
    v.saveCopyInEF = read.saveCopyInEF;
    v.appendCopyButton = read.appendCopyButton;
    v.appendCopyInEF = read.appendCopyInEF;
    v.sendCopyButton = read.sendCopyButton;
    v.sendCopyToEF = read.sendCopyToEF;
    keepAddedKeys(v, read);
}

// Plays the host of the settings: it records handovers and toolbar moves for a test to count, and
// reports whatever position the test has set.
class RecordingHost : public SettingsHost {
public:
    void takeSortSettings(const SettingsAccess &settings) override { sortHandovers.push_back(settings.values()); }
    std::optional<ToolbarPosition> toolbarPosition() const override { return position; }
    void moveToolbar(ToolbarPosition to) override { moves.push_back(to); }

    std::optional<ToolbarPosition> position;
    std::vector<SettingsValues> sortHandovers;
    std::vector<ToolbarPosition> moves;
};

TEST(SettingsLoad, MissingProfileGetsFirstStartValuesAndIsCompletedAtOnce)
{
    MemoryProfile profile;
    Settings settings;
    EXPECT_EQ(settings.load(profile), LoadOutcome::FirstStart);
    EXPECT_EQ(settings.values(), firstStartValues());
    EXPECT_EQ(settings.locationRadio(), ToolbarTop);
    // A first start saves on its own: five filters and no shortcuts, 106 keys in one save and one
    // flush.
    EXPECT_EQ(profile.writes, savedKeys(5, 0));
    EXPECT_EQ(profile.flushes, 1);

    // Spot checks of the stored first-start values.
    EXPECT_EQ(profile.readInt("SMTPButton"), 1);
    EXPECT_EQ(profile.readText("portStr"), "25");
    EXPECT_EQ(profile.readText("filter-5"), "*.");
    EXPECT_EQ(profile.readText("DigSumSumFontFace"), "Helv");
    EXPECT_EQ(profile.readInt("DigSumSumFontSize"), 10);
    EXPECT_EQ(profile.readInt("ButtonFontFontSize"), 8);
    EXPECT_EQ(profile.readText("PrinterFontFontFace"), "Helvetica");
    EXPECT_EQ(profile.readInt("PrinterFontFontSize"), 10);
    EXPECT_EQ(profile.readInt("printTabSize"), 8);
    EXPECT_EQ(profile.readInt("shortcutCount"), 0);

    profile.writes.clear();
    Settings again;
    EXPECT_EQ(again.load(profile), LoadOutcome::Loaded);
    EXPECT_EQ(again.values(), firstStartValues());
    EXPECT_TRUE(profile.writes.empty()) << "a complete profile is not rewritten by a load";
}

TEST(SettingsLoad, SaveThenLoadGivesTheSameValues)
{
    MemoryProfile profile = sampleProfile();
    EXPECT_EQ(profile.entries.size(), savedKeys(3, 2).size());
    Settings settings;
    EXPECT_EQ(settings.load(profile), LoadOutcome::Loaded);
    EXPECT_EQ(settings.values(), sampleValues());
    EXPECT_EQ(settings.locationRadio(), ToolbarLeft);
    EXPECT_TRUE(profile.writes.empty());
}

TEST(SettingsLoad, MissingKeysFallBackByBlock)
{
    struct Case {
        const char *name;
        std::vector<std::string> missing;
        const char *storedAsText; // an integer key whose value is replaced by the text "1"
        LoadOutcome outcome;
        // Turns the base (the sample for Loaded and GeneralFallbacks, the
        // first-start values for FirstStart) into the expected values.
        std::function<void(SettingsValues &, const SettingsValues &sample)> expect;
    };
    const SettingsValues unread;
    // What a gap costs depends on where it lies. In the copy, printer font, open level, sort or
    // database keys it costs optional values around or after it, and the outcome stays Loaded.
    // Among the general keys it gives GeneralFallbacks. Among the core keys, such as fromEmail or
    // a button font key, it gives FirstStart.
    const Case cases[] = {
        {"SendImmediatelyAlone", {"sendImmediately"}, nullptr, LoadOutcome::Loaded,
         [](SettingsValues &v, auto &) { v.sendImmediately = false; }},
        {"AllSixCopyKeys",
         {"saveCopyButton", "appendCopyButton", "appendCopyInEF", "saveCopyInEF", "sendCopyButton", "sendCopyToEF"}, nullptr,
         LoadOutcome::Loaded,
         [&](SettingsValues &v, auto &) {
             v.saveCopyButton = v.appendCopyButton = v.sendCopyButton = false;
             v.saveCopyInEF = v.appendCopyInEF = v.sendCopyToEF = "";
         }},
        {"SecondCopyKeyEndsTheCopyBlock", {"appendCopyButton"}, nullptr, LoadOutcome::Loaded,
         [&](SettingsValues &v, auto &) {
             // saveCopyButton comes before the gap and stays on. The other five are given up,
             // although four of their keys are still stored.
             v.appendCopyButton = v.sendCopyButton = false;
             v.saveCopyInEF = v.appendCopyInEF = v.sendCopyToEF = "";
         }},
        {"PrinterFontKey", {"PrinterFontFontSize"}, nullptr, LoadOutcome::Loaded,
         [](SettingsValues &v, auto &) { v.printerFont = FontSpec{.face = "Helvetica", .pointSize = 10}; }},
        {"OpenLevelBlock", {"threadRB"}, nullptr, LoadOutcome::Loaded,
         [](SettingsValues &v, auto &) { v.threadRB = v.detailRB = false; }},
        {"DatabaseKeys", {"expirationButton", "cacheSize"}, nullptr, LoadOutcome::Loaded,
         [](SettingsValues &v, auto &) { v.expirationButton = 30;
             v.cacheSize = 10; }},
        {"CacheSizeAloneResetsExpiryToo", {"cacheSize"}, nullptr, LoadOutcome::Loaded,
         [](SettingsValues &v, auto &) { v.expirationButton = 30;
             // The pair stands or falls together: the stored expiry of 120 is dropped as well.
             v.cacheSize = 10; }},
        {"SortKeyEndsSortAndDatabase", {"secondarySenderSort"}, nullptr, LoadOutcome::Loaded,
         [](SettingsValues &v, auto &) {
             // secondarySenderSort needs no line, as the sample leaves it at its default. Sort
             // keys before it keep their values.
             v.secondaryDescending = false;
             v.expirationButton = 30;
             v.cacheSize = 10;
         }},
        {"GeneralKeyInTheMiddle", {"flyoverColor"}, nullptr, LoadOutcome::GeneralFallbacks,
         [&](SettingsValues &v, auto &) {
             v.printTabSize = unread.printTabSize;
             v.digestRB = v.threadRB = v.detailRB = false;
             resetSortKeys(v);
             applyGeneralFallbacks(v); // smallIcons, read before, stays on
         }},
        {"PrintTabSize", {"printTabSize"}, nullptr, LoadOutcome::GeneralFallbacks,
         [&](SettingsValues &v, auto &) {
             // The three open-level switches keep the sample's values: a load reads them before
             // printTabSize, though a save writes them after it.
             v.printTabSize = unread.printTabSize;
             resetSortKeys(v);
             applyGeneralFallbacks(v);
         }},
        {"SwitchStoredAsText", {}, "SMTPButton", LoadOutcome::FirstStart,
         [](SettingsValues &v, const SettingsValues &sample) { keepAddedKeys(v, sample); }},
        {"LoginKeysGiveThePlainDialogue", {"smtpSecurity", "smtpUseLogin", "smtpUser", "smtpCaFile"}, nullptr,
         LoadOutcome::Loaded, [](SettingsValues &v, auto &) { keepLoginKeys(v, firstStartValues()); }},
        {"AttributionLineMissingIsOn", {"attributionLine"}, nullptr, LoadOutcome::Loaded,
         [](SettingsValues &v, auto &) { v.attributionLine = true; }},
        {"IdentityKey", {"fromEmail"}, nullptr, LoadOutcome::FirstStart,
         [](SettingsValues &v, const SettingsValues &sample) { keepEarlyCoreKeys(v, sample); }},
        {"SecondFilter", {"filter-2"}, nullptr, LoadOutcome::FirstStart,
         [](SettingsValues &v, const SettingsValues &sample) {
             keepEarlyCoreKeys(v, sample);
             // "*.dig" was read before the gap. The five first-start filters are then added behind
             // it, and their own "*.dig" is skipped as a repeat.
             v.filters = {"*.dig", "*.msg", "*.pop", "*.txt", "*."};
         }},
        {"SecondShortcutPath", {"shortcut-2-path"}, nullptr, LoadOutcome::FirstStart,
         [](SettingsValues &v, const SettingsValues &sample) {
             keepEarlyCoreKeys(v, sample);
             // All three stored filters were read; adding the five defaults less the repeated
             // "*.dig" gives seven.
             v.filters = {"*.dig", "*.mbx", "*.MBX", "*.msg", "*.pop", "*.txt", "*."};
             // The first pair was complete; the second has a name but no path and is left out.
             v.shortcuts = {sample.shortcuts[0]};
         }},
        {"LastKeyOfTheButtonFont", {"ButtonFontFontItalic"}, nullptr, LoadOutcome::FirstStart,
         [](SettingsValues &v, const SettingsValues &sample) {
             // The fonts are missing from this list because one lost font key sends them all back
             // to first-start values, those with complete keys too.
             keepEarlyCoreKeys(v, sample);
             v.filters = {"*.dig", "*.mbx", "*.MBX", "*.msg", "*.pop", "*.txt", "*."};
             v.shortcuts = sample.shortcuts;
         }},
    };
    const SettingsValues sample = sampleValues();
    for (const Case &c : cases) {
        MemoryProfile profile = sampleProfile();
        for (const std::string &key : c.missing)
            profile.remove(key);
        // An integer key holding text cannot be read as a number and counts as missing.
        if (c.storedAsText)
            profile.writeText(c.storedAsText, "1");
        profile.writes.clear();

        Settings settings;
        EXPECT_EQ(settings.load(profile), c.outcome) << c.name;
        SettingsValues expected = c.outcome == LoadOutcome::FirstStart ? firstStartValues() : sample;
        c.expect(expected, sample);
        EXPECT_EQ(settings.values(), expected) << c.name;
        // Left comes from the stored code; both fallbacks return the radio to Top.
        EXPECT_EQ(settings.locationRadio(), c.outcome == LoadOutcome::Loaded ? ToolbarLeft : ToolbarTop)
            << c.name;
        // A first start rewrites the profile with the lists it ended up with: the button font case
        // has seven filters and two shortcuts, 112 keys. The other outcomes write nothing, so the
        // gap stays in the profile.
        const std::vector<std::string> rewritten =
            c.outcome == LoadOutcome::FirstStart ? savedKeys(expected.filters.size(), expected.shortcuts.size())
                                                 : std::vector<std::string>{};
        EXPECT_EQ(profile.writes, rewritten) << c.name;
    }
}

TEST(SettingsLoad, RangedNumbersAreClampedAndLongTextsCut)
{
    struct Case {
        const char *key;
        long stored;
        int SettingsValues::*field;
        int expected;
    } cases[] = {
        {"countButton", 0, &SettingsValues::countButton, 40},
        {"countButton", LONG_MAX, &SettingsValues::countButton, 255},
        {"flyoverHelpDelay", -5, &SettingsValues::flyoverHelpDelay, 0},
        {"flyoverHelpDelay", 101, &SettingsValues::flyoverHelpDelay, 100},
        {"flyoverColor", 16, &SettingsValues::flyoverColor, 15},
        {"flyoverColor", LONG_MIN, &SettingsValues::flyoverColor, 0},
        {"printTabSize", 3, &SettingsValues::printTabSize, 4},
        {"printTabSize", 17, &SettingsValues::printTabSize, 16},
        {"expirationButton", 0, &SettingsValues::expirationButton, 1},
        {"expirationButton", 1000, &SettingsValues::expirationButton, 999},
        {"cacheSize", 0, &SettingsValues::cacheSize, 1},
        {"cacheSize", -7, &SettingsValues::cacheSize, 1},
        {"cacheSize", 100, &SettingsValues::cacheSize, 99},
    };
    for (const Case &c : cases) {
        MemoryProfile profile = sampleProfile();
        // An out-of-range number is limited, not treated as missing, so the outcome stays Loaded.
        // The limits must be applied while the value is still a long: where long has 64 bits,
        // LONG_MAX narrowed to int would be -1 and miss the expected 255.
        profile.writeInt(c.key, c.stored);
        Settings settings;
        EXPECT_EQ(settings.load(profile), LoadOutcome::Loaded) << c.key << " " << c.stored;
        EXPECT_EQ(settings.values().*c.field, c.expected) << c.key << " " << c.stored;
    }

    MemoryProfile profile = sampleProfile();
    profile.writeText("externalProg", std::string(300, 'p'));
    // 18 bytes, cut to 13. The other limits are 255 bytes for the program and a path, and 10 for a
    // shortcut name.
    profile.writeText("filter-1", "*.0123456789abcdef");
    profile.writeText("shortcut-1-name", "twelve chars");
    profile.writeText("shortcut-1-path", "/" + std::string(299, 'd'));
    Settings settings;
    ASSERT_EQ(settings.load(profile), LoadOutcome::Loaded);
    EXPECT_EQ(settings.externalProgram(), std::string(255, 'p'));
    EXPECT_EQ(settings.filters().front(), "*.0123456789a");
    EXPECT_EQ(settings.shortcuts().front().name, "twelve cha");
    EXPECT_EQ(settings.shortcuts().front().path, "/" + std::string(254, 'd'));
}

TEST(SettingsText, CutNeverSplitsAUtf8Sequence)
{
    struct Case {
        const char *name;
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"ShortEnough", "abc", 3, "abc"},
        {"Ascii", "abcdef", 4, "abcd"},
        {"TwoByteSplit", "a\xc3\xa9", 2, "a"},
        {"TwoByteWhole", "a\xc3\xa9z", 3, "a\xc3\xa9"},
        {"FourByteSplitLate", "a\xf0\x9f\x98\x80", 4, "a"},
        {"Latin1CutAtLimit", "\xe9\xe9\xe9", 2, "\xe9\xe9"},
        {"StrayContinuationBytes", "\x80\x80\x80\x80\x80", 2, "\x80\x80"},
    };
    // The limit counts bytes. In TwoByteSplit a cut at 2 would fall between c3 and a9, so it moves
    // back to 1; in FourByteSplitLate it moves from 4 back to 1, dropping the whole character.
    // Bytes that are not UTF-8 are cut at the limit itself: the stray continuation bytes have no
    // leading byte to go back to, and moving back past them all would lose the text.
    for (const Case &c : cases)
        EXPECT_EQ(cutText(c.text, c.limit), c.expected) << c.name;
}

TEST(SettingsFont, ReadStopsAtTheFirstMissingKeyKeepingWhatItRead)
{
    MemoryProfile profile;
    writeFont(profile, "X", FontSpec{true, true, "Courier", 12, true, true});
    EXPECT_EQ(profile.writes, (std::vector<std::string>{"XFontVector", "XFontNonProp", "XFontFace", "XFontSize",
                                                         "XFontBold", "XFontItalic"}));
    profile.remove("XFontSize");
    FontSpec font{.face = "Helv", .pointSize = 8};
    EXPECT_FALSE(readFont(profile, "X", font));
    // The three values before the gap come from the profile, the size stays at the caller's 8, and
    // bold and italic stay off although both are stored as on.
    EXPECT_EQ(font, (FontSpec{true, true, "Courier", 8, false, false}));
}

TEST(SettingsToolbar, LocationRadioFromTheLoadedCodeAndTheCodeAtOk)
{
    struct Case {
        const char *name;
        long stored;
        std::optional<ToolbarLocation> radio; // after loading over a profile with "Left"
        int loaded;
        int okActive;
    } cases[] = {
        {"Top", 0, ToolbarTop, 0, 0},
        {"Floating", 4, ToolbarFloating, 4, 4},
        {"NoToolbarSelectsNoRadio", 5, std::nullopt, 5, 5},
        {"OutOfRangeChangesNothing", 6, ToolbarLeft, ToolbarLeft, ToolbarLeft},
        {"NegativeChangesNothing", -1, ToolbarLeft, ToolbarLeft, ToolbarLeft},
    };
    for (const Case &c : cases) {
        MemoryProfile profile = sampleProfile();
        Settings settings;
        ASSERT_EQ(settings.load(profile), LoadOutcome::Loaded);
        // The same object loads twice: the first load leaves Left, which shows whether the second
        // code changed anything.
        profile.writeInt("toolbarLoc", c.stored);
        ASSERT_EQ(settings.load(profile), LoadOutcome::Loaded) << c.name;
        EXPECT_EQ(settings.locationRadio(), c.radio) << c.name;
        EXPECT_EQ(settings.toolbarLocation(), c.loaded) << c.name;

        settings.edit().toolbarActive = true;
        // The active case must come first, because the inactive one overwrites the location with
        // ToolbarNone.
        EXPECT_EQ(settings.applyOk(), c.okActive) << c.name;
        settings.edit().toolbarActive = false;
        EXPECT_EQ(settings.applyOk(), ToolbarNone) << c.name;
        EXPECT_EQ(settings.toolbarLocation(), ToolbarNone) << c.name;
    }

    Settings settings;
    settings.edit().toolbarActive = true;
    settings.selectLocationRadio(ToolbarBottom);
    settings.selectLocationRadio(ToolbarNone); // not a radio: ignored
    EXPECT_EQ(settings.applyOk(), ToolbarBottom);
}

TEST(SettingsFilters, AddComparesExactlyAndDeletedKeysStayInTheProfile)
{
    MemoryProfile profile;
    Settings settings;
    // An empty profile makes this a first start, which brings the five default filters.
    settings.load(profile);

    EXPECT_EQ(settings.addFilter("*.msg"), FilterAddResult::AlreadySpecified);
    EXPECT_EQ(messageFor(FilterAddResult::AlreadySpecified), "This filter has already been specified.");
    EXPECT_EQ(settings.addFilter("*.MSG"), FilterAddResult::Added);
    // Stored as "*.0123456789a", 13 bytes; the next text differs from this one after that point
    // and so counts as a repeat.
    EXPECT_EQ(settings.addFilter("*.0123456789abcdef"), FilterAddResult::Added);
    EXPECT_EQ(settings.addFilter("*.0123456789abcXYZ"), FilterAddResult::AlreadySpecified) << "compared after the cut";
    EXPECT_EQ(settings.filters(),
              (std::vector<std::string>{"*.msg", "*.pop", "*.txt", "*.dig", "*.", "*.MSG", "*.0123456789a"}));

    settings.save(profile);
    EXPECT_TRUE(settings.deleteFilter(0));
    // Six filters are left after the first deletion, so 5 is the last index; deleting it again is
    // out of range and returns false.
    EXPECT_TRUE(settings.deleteFilter(5));
    EXPECT_FALSE(settings.deleteFilter(5));
    // The save writes a count of 5 and the first five keys but removes nothing, so filter-6 and
    // filter-7 still hold what the save before wrote. A load stops at the count and does not bring
    // them back.
    settings.save(profile);
    EXPECT_EQ(profile.readInt("filterCount"), 5);
    EXPECT_EQ(profile.readText("filter-6"), "*.MSG");
    EXPECT_EQ(profile.readText("filter-7"), "*.0123456789a");

    Settings reloaded;
    reloaded.load(profile);
    EXPECT_EQ(reloaded.filters(), (std::vector<std::string>{"*.pop", "*.txt", "*.dig", "*.", "*.MSG"}));
}

TEST(SettingsLoad, RepeatedEntriesAreSkippedAndShortcutsAreNotChecked)
{
    MemoryProfile profile = sampleProfile();
    profile.writeInt("filterCount", 4);
    profile.writeText("filter-1", "*.a");
    profile.writeText("filter-2", "*.a");
    // "*.A" is a filter of its own, while the repeats of "*.a" are skipped, leaving two of four.
    profile.writeText("filter-3", "*.A");
    profile.writeText("filter-4", "*.a");
    profile.writeInt("shortcutCount", 4);
    // Paths are compared without regard to case, so "two" repeats "one" and is dropped. The rest
    // is taken as stored: a folder that does not exist, a path without a closing slash, an empty
    // name. addShortcut would refuse or change these.
    const std::pair<const char *, const char *> shortcuts[] = {
        {"one", "/Gone/Mail/"}, {"two", "/gone/mail/"}, {"three", "/gone/no-slash"}, {"", "\\\\server\\share\\"}};
    for (std::size_t i = 0; i < std::size(shortcuts); ++i) {
        profile.writeText("shortcut-" + std::to_string(i + 1) + "-name", shortcuts[i].first);
        profile.writeText("shortcut-" + std::to_string(i + 1) + "-path", shortcuts[i].second);
    }
    Settings settings;
    ASSERT_EQ(settings.load(profile), LoadOutcome::Loaded);
    EXPECT_EQ(settings.filters(), (std::vector<std::string>{"*.a", "*.A"}));
    EXPECT_EQ(settings.shortcuts(), (std::vector<ShortcutEntry>{
                                        {"one", "/Gone/Mail/"}, {"three", "/gone/no-slash"}, {"", "\\\\server\\share\\"}}));

    // A reload replaces the lists instead of adding to them.
    settings.addFilter("*.new");
    ASSERT_EQ(settings.load(profile), LoadOutcome::Loaded);
    EXPECT_EQ(settings.filters(), (std::vector<std::string>{"*.a", "*.A"}));
    EXPECT_EQ(settings.shortcuts().size(), 3u);
}

TEST(SettingsShortcuts, AddChecksInOrder)
{
    test::TempDir tmp;
    namespace fs = std::filesystem;
    // Two separate folders on a case-sensitive file system, yet their paths count as one for
    // shortcuts.
    fs::create_directory(tmp.file("MAIL"));
    fs::create_directory(tmp.file("mail"));
    // A backslash is an ordinary character in a POSIX file name; a path that ends in one gets no
    // slash added.
    fs::create_directory(tmp.file("back\\"));
    fs::create_directory(tmp.file("other"));
    test::writeFile(tmp.file("plain"), "not a folder");

    struct Step {
        const char *name;
        std::string shortcut;
        std::string path;
        ShortcutAddResult expected;
    } steps[] = {
        {"SlashAppended", "inbox", tmp.file("MAIL"), ShortcutAddResult::Added},
        {"SamePathOtherCase", "x", tmp.file("mail") + "/", ShortcutAddResult::PathAlreadySpecified},
        {"PathCheckedBeforeName", "", tmp.file("missing"), ShortcutAddResult::InvalidPath},
        {"EmptyName", "", tmp.file("other"), ShortcutAddResult::MissingName},
        {"PlainFile", "f", tmp.file("plain"), ShortcutAddResult::InvalidPath},
        {"EmptyPath", "e", "", ShortcutAddResult::InvalidPath},
        {"NulInPath", "n", tmp.file("other") + std::string(1, '\0') + "x", ShortcutAddResult::InvalidPath},
        {"BackslashKept", "b", tmp.file("back\\"), ShortcutAddResult::Added},
        {"LongNameCut", "longername12", tmp.file("other"), ShortcutAddResult::Added},
    };
    // The steps share one Settings, so their order matters: "x" is refused because "inbox" was
    // added before it with the same path in capitals. The path is judged before the name, as a
    // missing folder with an empty name reports the path. The text after the NUL must count too; a
    // C call would stop there and find the folder "other".
    Settings settings;
    for (const Step &s : steps)
        EXPECT_EQ(settings.addShortcut(s.shortcut, s.path), s.expected) << s.name;
    EXPECT_EQ(settings.shortcuts(), (std::vector<ShortcutEntry>{{"inbox", tmp.file("MAIL") + "/"},
                                                                {"b", tmp.file("back\\")},
                                                                {"longername", tmp.file("other") + "/"}}));
    EXPECT_EQ(messageFor(ShortcutAddResult::InvalidPath), "You must specify a valid path for this shortcut ");
    EXPECT_EQ(messageFor(ShortcutAddResult::MissingName), "You must have a name for this shortcut ");
    EXPECT_EQ(messageFor(ShortcutAddResult::PathAlreadySpecified),
              "This path is already specified in an existing shortcut.");
    EXPECT_EQ(messageFor(ShortcutAddResult::Added), "");

    // Removing "inbox" leaves indexes 0 and 1 and frees its path, so the same path in small
    // letters is accepted now.
    EXPECT_TRUE(settings.deleteShortcut(0));
    EXPECT_FALSE(settings.deleteShortcut(2));
    EXPECT_EQ(settings.addShortcut("again", tmp.file("mail")), ShortcutAddResult::Added);
}

TEST(SettingsHost, SortHandoverAndToolbarPositionOnlyWithAHost)
{
    // Handover and move depend on different keys. A gap in the sort keys stops the handover but
    // not the move; a missing cacheSize stops neither, as it comes after the sort keys; a missing
    // general key stops both.
    struct Case {
        const char *name;
        const char *missing;
        bool handover;
        bool moved;
    } cases[] = {
        {"Complete", nullptr, true, true},
        {"SortKeyMissing", "primaryDescending", false, true},
        {"DatabaseKeyMissing", "cacheSize", true, true},
        {"ToolbarYMissing", "ToolbarY", true, false},
        {"GeneralKeyMissing", "confirmClose", false, false},
    };
    for (const Case &c : cases) {
        RecordingHost host;
        host.position = ToolbarPosition{11, -3};
        Settings writer;
        writer.edit() = sampleValues();
        writer.setHost(&host);
        MemoryProfile profile;
        writer.save(profile);
        std::vector<std::string> keys = savedKeys(3, 2);
        // With a host that has a position, the two toolbar keys follow the others.
        keys.insert(keys.end(), {"ToolbarX", "ToolbarY"});
        EXPECT_EQ(profile.writes, keys) << c.name;
        if (c.missing)
            profile.remove(c.missing);

        Settings settings;
        // The same host serves the writer and the reader; a save hands nothing over, so the counts
        // below come from the load.
        settings.setHost(&host);
        settings.load(profile);
        ASSERT_EQ(host.sortHandovers.size(), c.handover ? 1u : 0u) << c.name;
        if (c.handover) {
            EXPECT_TRUE(host.sortHandovers[0].primarySenderSort && host.sortHandovers[0].secondaryDescending);
        }
        const std::vector<ToolbarPosition> moves = c.moved ? std::vector<ToolbarPosition>{{11, -3}}
                                                           : std::vector<ToolbarPosition>{};
        EXPECT_EQ(host.moves, moves) << c.name;
        // X is left unset when just ToolbarY is missing: the position is taken as a pair or not at
        // all.
        EXPECT_EQ(settings.values().toolbarX, c.moved ? std::optional<int>(11) : std::nullopt) << c.name;
    }

    // Without a host neither is read nor written; a host without a position writes none.
    MemoryProfile profile = sampleProfile();
    // Written by hand, as the sample was saved without a host; the load below has none either and
    // must ignore them.
    profile.writeInt("ToolbarX", 1);
    profile.writeInt("ToolbarY", 2);
    Settings settings;
    settings.load(profile);
    EXPECT_EQ(settings.values().toolbarX, std::nullopt);
    RecordingHost noPosition;
    for (SettingsHost *host : {static_cast<SettingsHost *>(nullptr), static_cast<SettingsHost *>(&noPosition)}) {
        MemoryProfile written;
        settings.setHost(host);
        settings.save(written);
        EXPECT_FALSE(written.has("ToolbarX") || written.has("ToolbarY"));
    }
}

TEST(SettingsSave, ReportsAFailedFlush)
{
    MemoryProfile profile;
    // The load still reports a first start and fills in the values when its own save cannot be
    // flushed; the failure shows in the result of save.
    profile.flushResult = false;
    Settings settings;
    EXPECT_EQ(settings.load(profile), LoadOutcome::FirstStart);
    EXPECT_FALSE(settings.save(profile));
    EXPECT_EQ(settings.values(), firstStartValues());
}

} // namespace
} // namespace qm
