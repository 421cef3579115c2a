#include "app/dump/dump.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include <stdlib.h>

#include "app/dump/dump_options.h"
#include "app/dump/json_writer.h"
#include "app/dump/store_json.h"
#include "app/folder_lock.h"
#include "app/options.h"
#include "base/load_host.h"
#include "base/questions.h"
#include "base/settings_access.h"
#include "base/status.h"
#include "store/loader.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/sort_state.h"

namespace qm::dump {
namespace {

// Writes `text` as lines after `prefix`; a trailing line end is not
// repeated (database error texts end in one).
void writeLines(std::string_view prefix, std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                 static_cast<int>(text.size()), text.data());
}

// Where the load's reports, warnings and questions go: standard error.
// There is no window, so the window's part of a load does nothing.
class ErrorStreamHost : public StatusSink, public LoadHost, public Questions {
public:
    void report(int level, std::string_view text) override
    {
        if (level >= 1)
            writeLines("level " + std::to_string(level) + ": ", text);
    }

    void loadStarting() override {}
    void clearPanes() override {}
    void forgetCurrentMessage() override {}
    void refreshStatusTexts() override {}
    void fillTree(TreeOpenLevel) override {}
    void showWarning(std::string_view text) override { writeLines("warning: ", text); }
    void loadFinished() override {}

    void inform(std::string_view, std::string_view text) override { writeLines("warning: ", text); }
    bool confirm(std::string_view, std::string_view) override { return false; }
    Answer ask(std::string_view, std::string_view) override { return Answer::Cancel; }
};

// The settings of a first start, as a reader without a profile has them.
class FirstStartSettings : public SettingsAccess {
public:
    const SettingsValues &values() const override { return values_; }

private:
    SettingsValues values_ = firstStartValues();
};

// A folder made with mkdtemp for the database of one run; removed with its
// contents when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp")
                            + "/quillmere-dump-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TemporaryFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    // Empty when the folder could not be made.
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Installs a status sink for its lifetime.
class InstalledSink {
public:
    explicit InstalledSink(StatusSink *sink) : previous_(installedStatusSink()) { installStatusSink(sink); }
    ~InstalledSink() { installStatusSink(previous_); }
    InstalledSink(const InstalledSink &) = delete;
    InstalledSink &operator=(const InstalledSink &) = delete;

private:
    StatusSink *previous_;
};

// The folder a database file is in; a bare name is in the current folder.
std::string folderOfFile(const std::string &file)
{
    const std::string parent = std::filesystem::path(file).parent_path().string();
    return parent.empty() ? "." : parent;
}

// Releases the store when the run ends, whichever way.
struct StoreRelease {
    ~StoreRelease() { releaseStore(); }
};

} // namespace

int runDump(const std::string &programName, const std::vector<std::string> &arguments)
{
    const ParsedOptions parsed = parseDumpOptions(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\n%s\n", programName.c_str(), parsed.error.c_str(), kUsage);
        return kExitUsage;
    }
    const DumpOptions &options = *parsed.options;
    sortState() = options.sort;

    // The reader's start-up order: options, database, load.
    std::vector<std::string> words{programName};
    words.insert(words.end(), options.words.begin(), options.words.end());
    const LoadRequest request = firstLoadRequest(words, 2);

    ErrorStreamHost host;
    InstalledSink sink(&host);
    const FirstStartSettings settings;

    std::optional<TemporaryFolder> temporary;
    std::string databasePath;
    // A named database may be a reader's: its folder is then that reader's
    // program folder, and the two must not share it.
    std::optional<FolderLock> folderLock;
    if (options.database) {
        databasePath = *options.database;
        folderLock.emplace(folderOfFile(databasePath));
        if (!mayRunWith(*folderLock))
            return kExitDatabase;
    } else {
        temporary.emplace();
        if (temporary->path().empty()) {
            std::fprintf(stderr, "%s: cannot make a temporary folder for the message database\n",
                         programName.c_str());
            return kExitDatabase;
        }
        databasePath = temporary->path() + "/" + kDatabaseFileName;
    }

    StoreRelease storeRelease;
    MessageDatabase database(&host);
    database.setRecreateOnFailure(false);
    auto refuse = [&](const std::string &why) {
        database.close();
        std::fprintf(stderr, "%s: message database %s %s\n", programName.c_str(), databasePath.c_str(),
                     why.c_str());
        return kExitDatabase;
    };
    if (!database.open(databasePath, settings.cacheSize(), false))
        return refuse("cannot be opened as a message database");
    // Refused before the load writes anything into it.
    if (std::string problem; !database.check(problem))
        return refuse("is damaged: " + problem);

    {
        Loader loader(settings, nullptr, &database, &host);
        loader.run(request);
    }
    database.close();
    if (database.hadFailure())
        return refuse("failed during the load");

    if (options.summary) {
        writeSummary(countStore(senderList()), stdout);
    } else {
        JsonWriter json(stdout);
        writeStore(senderList(), json);
        std::fputc('\n', stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write the output\n", programName.c_str());
        return kExitDatabase;
    }
    return kExitLoaded;
}

} // namespace qm::dump
