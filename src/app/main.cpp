/*
 * Starts the reader in a fixed order. A help or version request is answered first and ends the
 * process before any folder is looked up or window library started. Otherwise the words are
 * copied, standard error is redirected, the application object is built and runQuillmere gives the
 * exit status.
 */
#include <QApplication>

#include <string>
#include <vector>

#include "app/error_stream.h"
#include "app/info_options.h"
#include "app/program_dir.h"
#include "app/run.h"

namespace {

constexpr const char *kHelp =
    "usage: quillmere [-d DIRECTORY] [-f PATTERN] [--] [FILE-OR-PATTERN ...]\n"
    "       quillmere --help | --version\n"
    "\n"
    "A reader and mailer for mailing-list digests. Without arguments it loads\n"
    "the file filters saved in the preferences; with file names or wildcard\n"
    "patterns it loads each of them.\n"
    "\n"
    "  -d DIRECTORY  load the files of DIRECTORY (also -D)\n"
    "  -f PATTERN    only the files matching PATTERN, \"*.*\" by default (also -F)\n"
    "  --            end of the options\n"
    "  --help        print this text and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "Options begin with \"-\" or \"+\"; an argument may follow in the same word.\n"
    "\n"
    "Environment:\n"
    "  QUILLMERE_HOME   the program folder (profile, database, outbox)\n"
    "  QUILLMERE_HELP   the folder of the help pages\n"
    "  QUILLMERE_NO_BOX=1  no box when another reader holds the program folder\n";

} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<int> answered = qm::answerInfoRequest(argc, argv, "quillmere", kHelp))
        return *answered;
    // The command line as given, before the application object takes the
    // options that are its own.
    const std::vector<std::string> words(argv, argv + argc);
    // Done before QApplication is built, so that its own start-up messages reach the file too. A
    // failure is not fatal: the messages then stay on the old standard error.
    qm::reopenErrorStream(qm::errorStreamPath(qm::locateProgramDirectory()).c_str());
    QApplication app(argc, argv);
    return qm::runQuillmere(words);
}
