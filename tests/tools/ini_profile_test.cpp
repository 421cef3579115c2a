/*
 * Checks that values written to a profile come back from the ini file unchanged, that values of
 * the wrong form are refused, and that a damaged or unreadable file leads to the first-start
 * values. The tests work in temporary folders, create a file either through IniProfile or as raw
 * bytes, and then open it and compare. Where the bytes on disk matter, a written file goes through
 * copyForNextRun before it is read, and the object that wrote it must be finished by then. The
 * last test runs a table of starting conditions through opening, loading and saving.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/profile/ini_profile.h"
#include "tools/settings.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// QSettings keeps what one object wrote for later objects on the same path
// in this process, typed as written. A copy under a new name is parsed from
// its bytes, as the next run of the program would see it.
std::string copyForNextRun(const std::string &path)
{
    // The counter gives each copy a path not yet used in this process. copy_file without options
    // fails when the target exists, and a reused path could be answered from memory. The third
    // copy of a.ini would be a.ini.run3.ini.
    static int serial = 0;
    const std::string copy = path + ".run" + std::to_string(++serial) + ".ini";
    fs::copy_file(path, copy);
    return copy;
}

TEST(IniProfile, TextsAndNumbersSurviveTheFile)
{
    std::string everyByte;
    // c is an int so that it can pass 255 and end the loop. NUL is left out here and has its own
    // entry, NulInside.
    for (int c = 1; c < 256; ++c)
        everyByte += static_cast<char>(c);
    // The position in this table becomes part of the key. NonAscii is entry 14 and the content
    // check at the end looks for text-14, so an entry inserted before it breaks that check. Some
    // literals are split because a hex escape swallows every hex digit after it: "\x01" "a1" is
    // three bytes, "\x01a1" would be one escape. NulInside passes its length, since construction
    // from a bare literal would stop at the NUL.
    const struct {
        const char *name;
        std::string text;
    } texts[] = {
        {"Empty", ""},
        {"Equals", "a=b=c"},
        {"Semicolon", "x;y"},
        {"LeadingHash", "#not a comment"},
        {"LeadingSemicolon", "; nor this"},
        {"DoubleQuotes", "\"quoted\""},
        {"SingleQuote", "it's"},
        {"Backslashes", "C:\\MAIL\\"},
        {"LoneBackslash", "\\"},
        {"LeadingAndTrailingBlanks", "  padded\t "},
        {"OnlyBlanks", "   "},
        {"LineBreaks", "one\r\ntwo\n"},
        {"ControlThenHexDigit", "\x01" "a1"},
        {"NulInside", std::string("a\0b", 3)},
        {"NonAscii", "Gr\xc3\xbc\xc3\x9f" "e aus \xe6\x9d\xb1\xe4\xba\xac"},
        {"ByteOrderMark", "\xef\xbb\xbfx"},
        {"Latin1", "Gr\xfc\xdf" "e"},
        {"LoneContinuationByte", "\x80"},
        {"OverlongSlash", "\xc0\xaf"},
        {"EncodedSurrogate", "\xed\xa0\x80"},
        {"LooksLikeByteArray", "@ByteArray(x)"},
        {"LooksLikeVariant", "@Variant(\\0\\0\\0\\x7f)"},
        {"CommaList", "a, b"},
        {"SectionHeader", "[Quillmere]"},
        {"PercentEscape", "%41%"},
        {"LeadingZeros", "0042"},
        {"EveryByteButNul", everyByte},
    };
    const long numbers[] = {0, 1, -1, 72, LONG_MAX, LONG_MIN};

    test::TempDir tmp;
    const std::string path = profilePath(tmp.folder());
    {
        // The scope ends the writing object before the file is opened again below.
        IniProfile profile(path);
        for (std::size_t i = 0; i < std::size(texts); ++i)
            profile.writeText("text-" + std::to_string(i), texts[i].text);
        for (std::size_t i = 0; i < std::size(numbers); ++i)
            profile.writeInt("number-" + std::to_string(i), numbers[i]);
        ASSERT_TRUE(profile.flush());
    }
    // The first path may be answered from what this process remembers, while the copy has to be
    // parsed; both must give the same values.
    for (const std::string &file : {path, copyForNextRun(path)}) {
        const IniProfile profile(file);
        for (std::size_t i = 0; i < std::size(texts); ++i)
            EXPECT_EQ(profile.readText("text-" + std::to_string(i)), texts[i].text) << texts[i].name << " " << file;
        for (std::size_t i = 0; i < std::size(numbers); ++i)
            EXPECT_EQ(profile.readInt("number-" + std::to_string(i)), numbers[i]) << numbers[i] << " " << file;
    }
    const std::string content = test::readFile(path);
    // With position 0, rfind can match only at the very start, so the group header has to be the
    // first line of the file.
    EXPECT_EQ(content.rfind("[Quillmere]\n", 0), 0u) << content;
    // The line breaks on both sides pin the whole line: the value stands there without quotes or
    // escapes.
    EXPECT_NE(content.find("\ntext-14=Gr\xc3\xbc\xc3\x9f" "e aus \xe6\x9d\xb1\xe4\xba\xac\n"), std::string::npos)
        << "UTF-8 stays readable:\n" << content;
}

TEST(IniProfile, MissingKeysAndValuesOfTheOtherTypeAreNotRead)
{
    test::TempDir tmp;
    const std::string path = tmp.file("Quillmere.ini");
    // Raw text lets the file hold values that never passed through writeText or writeInt.
    test::writeFile(path, "[General]\nportStr=25\n"
                          "[Quillmere]\nword=abc\nnumber=12\nsigned=-3\nplus=+3\nhex=0x10\nmixed=12abc\n"
                          "spaced=\" 12\"\nhuge=99999999999999999999\nlist=1, 2\nempty=\n");
    const IniProfile profile(path);
    EXPECT_EQ(profile.openState(), IniProfile::OpenState::Read);
    EXPECT_EQ(profile.readText("portStr"), std::nullopt) << "keys outside the group are not ours";
    EXPECT_EQ(profile.readInt("absent"), std::nullopt);
    EXPECT_EQ(profile.readText("absent"), std::nullopt);
    EXPECT_EQ(profile.readText("number"), "12");
    EXPECT_EQ(profile.readInt("number"), 12);
    EXPECT_EQ(profile.readInt("signed"), -3);
    // Plain digits and a minus sign were accepted above, but +3, 0x10, 12abc and a blank before 12
    // are not numbers here. The value of huge has 20 digits, too many even for a 64-bit long, and
    // must give nothing rather than a clipped number.
    for (const char *key : {"word", "plus", "hex", "mixed", "spaced", "huge", "list", "empty"})
        EXPECT_EQ(profile.readInt(key), std::nullopt) << key;
    // QSettings splits an unquoted value at its commas into a list, which does not count as a
    // text. A text with a comma that writeText wrote does come back whole, as CommaList shows.
    EXPECT_EQ(profile.readText("list"), std::nullopt);
    // A present key with nothing after the equals sign gives an empty text, unlike an absent key,
    // which gives no value.
    EXPECT_EQ(profile.readText("empty"), "");

    // Within one run the written types decide, with the same answers.
    IniProfile fresh(tmp.file("other.ini"));
    fresh.writeText("word", "abc");
    fresh.writeInt("number", 5);
    EXPECT_EQ(fresh.readInt("word"), std::nullopt);
    EXPECT_EQ(fresh.readText("number"), "5");
}

TEST(IniProfile, SettingsRoundTripThroughTheFile)
{
    test::TempDir tmp;
    const std::string path = profilePath(tmp.path().string());
    EXPECT_EQ(path, tmp.file("Quillmere.ini"));

    // Changing some of the first-start values lets the final comparison tell loaded values from
    // mere defaults.
    SettingsValues values = firstStartValues();
    values.serverStr = "smtp=host;#1";
    values.externalProg = "\"C:\\Program Files\\mailer.exe\" -f %f -t %e -s \"%s\"";
    // A UTF-8 character and a lone Latin-1 byte share this name, so as a whole it is not valid
    // UTF-8; the blanks at its ends must survive too.
    values.fromName = "  J\xc3\xbcrgen \"Jay\" M\xfcller ";
    values.replyToEmail = "";
    values.filters.push_back("*.[ab]");
    values.shortcuts = {{"net", "\\\\server\\mail\\"}, {"home", "/home/j/Mail/"}};
    values.printerFont = FontSpec{true, false, "Times New Roman", 11, false, true};
    values.toolbarLoc = ToolbarNone;
    values.toolbarActive = false;
    {
        IniProfile profile(path);
        Settings settings;
        settings.edit() = values;
        ASSERT_TRUE(settings.save(profile));
    }
    IniProfile profile(copyForNextRun(path));
    Settings settings;
    EXPECT_EQ(settings.load(profile), LoadOutcome::Loaded);
    EXPECT_EQ(settings.values(), values);
}

TEST(IniProfile, DamagedOrUnreadableProfileGivesFirstStartValues)
{
    std::string garbage;
    std::uint32_t state = 20240611; // fixed seed: the same bytes every run
    for (int i = 0; i < 4096; ++i) {
        // The generator relies on unsigned arithmetic wrapping modulo 2^32. The top eight bits are
        // taken because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        garbage += static_cast<char>(state >> 24);
    }
    // One starting condition and what must follow from it. prepare runs before the profile is
    // opened; nothing exists at path until it puts something there.
    struct Case {
        const char *name;
        std::function<void(const test::TempDir &, const std::string &path)> prepare;
        // A missing and an empty file are expected as Read, too: neither counts as damage.
        IniProfile::OpenState state;
        std::string damagedContent; // expected beside the file; empty: no copy
        bool saved;                 // the completed profile reaches the file
    };
    const Case cases[] = {
        {"MissingFile", [](auto &, auto &) {}, IniProfile::OpenState::Read, "", true},
        {"EmptyFile", [](auto &, auto &path) { test::writeFile(path, ""); }, IniProfile::OpenState::Read, "", true},
        {"GarbageBytes", [&](auto &, auto &path) { test::writeFile(path, garbage); },
         IniProfile::OpenState::SetAside, garbage, true},
        {"LineWithoutEquals",
         [](auto &, auto &path) { test::writeFile(path, "[Quillmere]\nSMTPButton=1\nthis line is damaged\n"); },
         IniProfile::OpenState::SetAside, "[Quillmere]\nSMTPButton=1\nthis line is damaged\n", true},
        {"OlderDamagedCopyIsReplaced",
         [](auto &, auto &path) {
             test::writeFile(path + ".damaged", "older");
             test::writeFile(path, "newer damage\n");
         },
         IniProfile::OpenState::SetAside, "newer damage\n", true},
        {"FolderWhereTheFileBelongs", [](auto &, auto &path) { fs::create_directory(path); },
         IniProfile::OpenState::Unreadable, "", false},
        {"DamagedFileCannotBeSetAside",
         [](auto &, auto &path) {
             fs::create_directories(path + ".damaged/occupied");
             test::writeFile(path, "damaged and kept\n");
         },
         IniProfile::OpenState::Damaged, "", false},
    };
    for (const Case &c : cases) {
        // A new folder for each case keeps a leftover .damaged copy or a remembered path from
        // reaching the next case.
        test::TempDir tmp;
        const std::string path = profilePath(tmp.folder());
        c.prepare(tmp, path);

        // Capturing starts before the profile opens and ends after its scope, so output from
        // opening, loading, saving and closing is all counted.
        testing::internal::CaptureStderr();
        {
            IniProfile profile(path);
            EXPECT_EQ(profile.openState(), c.state) << c.name;
            Settings settings;
            EXPECT_EQ(settings.load(profile), LoadOutcome::FirstStart) << c.name;
            EXPECT_EQ(settings.values(), firstStartValues()) << c.name;
            EXPECT_EQ(settings.save(profile), c.saved) << c.name;
        }
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        // Messages are counted by their line breaks: none for Read, exactly one for the other
        // states, although loading and saving follow the failed opening.
        const bool quiet = c.state == IniProfile::OpenState::Read;
        EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), quiet ? 0 : 1) << c.name << diagnostics;

        if (!c.damagedContent.empty()) {
            EXPECT_EQ(test::readFile(path + ".damaged"), c.damagedContent) << c.name;
        }
        // When the copy cannot be made, the damaged file must keep its bytes, even after the
        // refused save.
        if (c.state == IniProfile::OpenState::Damaged) {
            EXPECT_EQ(test::readFile(path), "damaged and kept\n") << c.name;
        }
        // The same defaults that were a FirstStart above now count as Loaded, so the save must
        // have written a complete profile.
        if (c.saved) {
            IniProfile next(copyForNextRun(path));
            Settings settings;
            EXPECT_EQ(settings.load(next), LoadOutcome::Loaded) << c.name;
            EXPECT_EQ(settings.values(), firstStartValues()) << c.name;
        }
    }
}

} // namespace
} // namespace qm
