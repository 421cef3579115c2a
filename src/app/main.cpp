#include <QApplication>

#include <string>
#include <vector>

#include "app/error_stream.h"
#include "app/run.h"

int main(int argc, char **argv)
{
    // The command line as given, before the application object takes the
    // options that are its own.
    const std::vector<std::string> words(argv, argv + argc);
    qm::reopenErrorStream();
    QApplication app(argc, argv);
    return qm::runQuillmere(words);
}
