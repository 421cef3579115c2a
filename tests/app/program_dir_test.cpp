#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "app/error_stream.h"
#include "app/program_dir.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

TEST(ProgramDirectory, EnvironmentOverrideIsCreatedAndEndsInSlash)
{
    test::TempDir tmp;
    ProgramDirInputs in;
    in.executable = tmp.file("bin/quillmere");
    in.quillmereHome = tmp.file("home/nested");
    EXPECT_EQ(resolveProgramDirectory(in), tmp.file("home/nested") + "/");
    EXPECT_TRUE(fs::is_directory(tmp.file("home/nested")));
}

TEST(ProgramDirectory, WritableBuildFolderOfTheExecutable)
{
    test::TempDir tmp;
    fs::create_directories(tmp.file("build/src/app"));
    ProgramDirInputs in;
    in.executable = tmp.file("build/src/app/quillmere");
    in.home = tmp.file("home");
    EXPECT_EQ(resolveProgramDirectory(in), tmp.file("build/src/app") + "/");
    EXPECT_FALSE(fs::exists(tmp.file("home")));
}

TEST(ProgramDirectory, InstalledProgramUsesTheDataFolder)
{
    test::TempDir tmp;
    struct Case {
        const char *name;
        std::string xdg;
        std::string expected;
    } cases[] = {
        {"XdgDataHome", tmp.file("xdg"), tmp.file("xdg") + "/quillmere/"},
        {"DefaultUnderHome", "", tmp.file("home") + "/.local/share/quillmere/"},
        {"RelativeXdgIsIgnored", "relative/data", tmp.file("home") + "/.local/share/quillmere/"},
    };
    for (const Case &c : cases) {
        ProgramDirInputs in;
        in.executable = "/usr/bin/quillmere";
        in.xdgDataHome = c.xdg;
        in.home = tmp.file("home");
        EXPECT_EQ(resolveProgramDirectory(in), c.expected) << c.name;
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.name;
    }
    ProgramDirInputs opt;
    opt.executable = "/opt/quillmere/bin/quillmere";
    opt.home = tmp.file("home");
    EXPECT_EQ(resolveProgramDirectory(opt), tmp.file("home") + "/.local/share/quillmere/");
}

TEST(ProgramDirectory, NoneWhenNothingCanBeHad)
{
    test::TempDir tmp;
    test::writeFile(tmp.file("plain-file"), "x");
    ProgramDirInputs blocked;
    blocked.quillmereHome = tmp.file("plain-file/sub"); // a file where a folder must be
    EXPECT_EQ(resolveProgramDirectory(blocked), std::nullopt);

    ProgramDirInputs nothing;
    nothing.executable = "/usr/bin/quillmere";
    EXPECT_EQ(resolveProgramDirectory(nothing), std::nullopt);

    ProgramDirInputs unknownExe;
    unknownExe.home = tmp.file("plain-file");
    EXPECT_EQ(resolveProgramDirectory(unknownExe), std::nullopt);
}

TEST(ErrorStream, StandardErrorGoesToTheFileInTheCurrentFolder)
{
    test::TempDir tmp;
    test::writeFile(tmp.file("quillmere.err"), "old contents that must go\n");
    EXPECT_EXIT(
        {
            std::filesystem::current_path(tmp.path());
            if (!reopenErrorStream())
                std::_Exit(2);
            std::fprintf(stderr, "Scanning %s\n", "x.dig");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::readFile(tmp.file("quillmere.err")), "Scanning x.dig\n");
}

TEST(ErrorStream, KeepsStandardErrorWhenTheFileCannotBeOpened)
{
    test::TempDir tmp;
    fs::create_directory(tmp.file("quillmere.err")); // a folder where the file must be
    EXPECT_EXIT(
        {
            std::filesystem::current_path(tmp.path());
            const bool reopened = reopenErrorStream();
            std::fprintf(stderr, "still here\n");
            std::_Exit(reopened ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "still here");
}

} // namespace
} // namespace qm
