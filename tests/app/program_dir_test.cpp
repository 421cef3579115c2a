/*
 * Checks which folder the program keeps its files in and where its standard error goes. The
 * ProgramDirectory tests fill a ProgramDirInputs by hand, so that layouts can be tried in a
 * temporary folder without changing the real environment. The expected order is the named folder,
 * then the executable's own folder unless it looks installed, then the user's data folder, with
 * nullopt when none can be had. The kind of folder decides the path of the error file, and the
 * last tests redirect the real stream in child processes.
 */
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
    // Neither level exists yet, so both home and nested have to be created.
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
    // Given so that a wrong choice would show: falling back to it would create the folder that
    // must stay absent.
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
    // The cases share one temporary folder, so the third finds the data folder that the second
    // made and must accept an existing one.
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

TEST(ProgramDirectory, KindOfEachLayout)
{
    test::TempDir tmp;
    fs::create_directories(tmp.file("build/src/app"));
    fs::create_directories(tmp.file("portable/bin"));
    fs::create_directories(tmp.file("prefix/bin"));
    // What sets this layout apart from portable/bin: share/quillmere next to the bin folder marks
    // an install prefix, so even a writable prefix/bin gives way to the data folder.
    fs::create_directories(tmp.file("prefix/share/quillmere/help"));
    const std::string data = tmp.file("home") + "/.local/share/quillmere/";
    struct Case {
        const char *name;
        std::string executable;
        std::string quillmereHome;
        ProgramDir expected;
    } cases[] = {
        {"NamedByTheEnvironment", "/usr/bin/quillmere", tmp.file("named"),
         {tmp.file("named") + "/", ProgramDirKind::Named}},
        {"BuildFolder", tmp.file("build/src/app/quillmere"), "",
         {tmp.file("build/src/app") + "/", ProgramDirKind::Beside}},
        {"PortableBinWithoutShare", tmp.file("portable/bin/quillmere"), "",
         {tmp.file("portable/bin") + "/", ProgramDirKind::Beside}},
        {"WritableInstallPrefix", tmp.file("prefix/bin/quillmere"), "", {data, ProgramDirKind::DataFolder}},
        {"SystemInstall", "/usr/bin/quillmere", "", {data, ProgramDirKind::DataFolder}},
        {"LocalSystemInstall", "/usr/local/bin/quillmere", "", {data, ProgramDirKind::DataFolder}},
    };
    for (const Case &c : cases) {
        ProgramDirInputs in;
        in.executable = c.executable;
        in.quillmereHome = c.quillmereHome;
        in.home = tmp.file("home");
        EXPECT_EQ(locateProgramDirectory(in), c.expected) << c.name;
        EXPECT_TRUE(fs::is_directory(c.expected.path)) << c.name;
    }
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

    // The executable is left empty, and no folder can be made below a home that is a plain file.
    ProgramDirInputs unknownExe;
    unknownExe.home = tmp.file("plain-file");
    EXPECT_EQ(resolveProgramDirectory(unknownExe), std::nullopt);
}

TEST(ErrorStream, InTheProgramFolderOnlyForAnInstalledProgram)
{
    // Only the DataFolder kind puts the file into the program folder; the other rows get a bare
    // name, which is opened relative to the current folder.
    struct Case {
        const char *name;
        std::optional<ProgramDir> dir;
        std::string expected;
    } cases[] = {
        {"Installed", ProgramDir{"/home/u/.local/share/quillmere/", ProgramDirKind::DataFolder},
         "/home/u/.local/share/quillmere/quillmere.err"},
        {"BuildOrPortable", ProgramDir{"/home/u/quillmere/build/", ProgramDirKind::Beside}, "quillmere.err"},
        {"Named", ProgramDir{"/home/u/mail/", ProgramDirKind::Named}, "quillmere.err"},
        {"NoProgramFolder", std::nullopt, "quillmere.err"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorStreamPath(c.dir), c.expected) << c.name;
}

TEST(ErrorStream, StandardErrorGoesToTheFileInTheCurrentFolder)
{
    test::TempDir tmp;
    test::writeFile(tmp.file("quillmere.err"), "old contents that must go\n");
    // The statement runs in a child process, so the changed folder and standard error do not reach
    // the other tests. On Linux std::_Exit flushes no stdio buffers, so the line must have been
    // written out by fprintf itself. Status 2 tells a failed reopening apart.
    EXPECT_EXIT(
        {
            std::filesystem::current_path(tmp.path());
            if (!reopenErrorStream())
                std::_Exit(2);
            std::fprintf(stderr, "Scanning %s\n", "x.dig");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Read after the child has ended; equality also shows that the old contents were cut off.
    EXPECT_EQ(test::readFile(tmp.file("quillmere.err")), "Scanning x.dig\n");
}

TEST(ErrorStream, KeepsStandardErrorWhenTheFileCannotBeOpened)
{
    test::TempDir tmp;
    fs::create_directory(tmp.file("quillmere.err")); // a folder where the file must be
    // The pattern is searched for in what the child wrote to its original standard error, so the
    // test passes only if reopenErrorStream returns false and that stream still works.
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
