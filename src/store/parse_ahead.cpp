/*
 * Workers claim file indexes in ascending order, stat and parse them outside the lock, and leave
 * each result in the slot of the same index. The loading thread moves through the slots in
 * ascending order and parses a file itself when no worker has claimed it. Under mutex_, next_
 * marks what is claimed, taken_ what the loading thread is past, and bytes_ what finished or
 * running reads are charged; together they decide whether a claimed file may start. System
 * failures travel as errno values in FileRead, exceptions as an exception_ptr rethrown by take.
 */
#include "store/parse_ahead.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/descriptor.h"
#include "store/dates.h"

namespace qm {
namespace {

// The path handed to the system: "\" is a separator as "/" is.
std::string systemPath(const std::string &path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

int kindError(const struct stat &s)
{
    return S_ISDIR(s.st_mode) ? EISDIR : EINVAL;
}

} // namespace

int parseWorkerCount(int requested)
{
    if (requested > 0)
        return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 here; 16 cores
    // give 8. An explicit request is returned above without this cap.
    return static_cast<int>(std::clamp(cores, 1u, static_cast<unsigned>(kMaxParseWorkers)));
}

bool statFile(const std::string &path, FileRead &read)
{
    struct stat status {};
    if (::stat(systemPath(path).c_str(), &status) != 0) {
        read.statError = errno;
        return false;
    }
    read.fileDate = dateOf(status.st_mtime);
    // A negative size would wrap to a huge unsigned value and exceed the byte budget, so it counts
    // as 0.
    read.size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
    if (!S_ISREG(status.st_mode))
        read.openError = kindError(status);
    return true;
}

void openAndParse(const std::string &path, MessageFileParser &parser, FileRead &read)
{
    if (read.statError != 0 || read.openError != 0)
        return;
    // Without O_NONBLOCK, opening a FIFO would hold the thread until a writer appeared.
    Descriptor file(::open(systemPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        read.openError = errno;
        return;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        read.openError = errno;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        read.openError = kindError(status);
        return;
    }
    read.parsed = std::make_unique<ParsedFile>();
    parser.parseInto(file.get(), path, read.fileDate, *read.parsed);
}

ParseAhead::ParseAhead(std::vector<std::string> paths, int workers, bool diagnostics, std::size_t byteBudget,
                       std::function<void(const std::string &)> prepare)
    : paths_(std::move(paths)), diagnostics_(diagnostics), prepare_(std::move(prepare)),
      maxFiles_(kParseAheadFiles * static_cast<std::size_t>(std::max(workers, 1))), byteBudget_(byteBudget),
      slots_(paths_.size())
{
    // No more threads than files: 8 workers over 3 paths start 3, and an empty list starts none.
    const int count = static_cast<int>(std::min<std::size_t>(std::max(workers, 1), paths_.size()));
    try {
        for (int i = 0; i < count; ++i)
            workers_.emplace_back([this] { work(); });
    } catch (...) {
        // Without a thread of its own every file is read by the workers that
        // started; without any, the caller's exception ends the load.
        if (workers_.empty())
            throw;
    }
}

ParseAhead::~ParseAhead()
{
    {
        // Set under the mutex so that a worker between testing its condition and going to sleep
        // cannot miss the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
}

bool ParseAhead::mayStart(std::size_t index, std::size_t size) const
{
    // The next file ignores both limits; otherwise take would wait for a file whose start waits
    // for take.
    if (index <= taken_)
        return true;
    return index < taken_ + maxFiles_ && bytes_ + size <= byteBudget_;
}

bool ParseAhead::mayResume(std::size_t index, std::size_t size) const
{
    if (index <= taken_)
        return true;
    // With 4 workers maxFiles_ is 512, so a waiting file resumes within 256 of taken_. One larger
    // than half the byte budget resumes only when its turn comes.
    return index < taken_ + maxFiles_ / 2 && bytes_ + size <= byteBudget_ / 2;
}

void ParseAhead::wakeWorkers()
{
    for (const auto &[index, size] : waiting_) {
        if (stopping_ || mayResume(index, size)) {
            started_.notify_all();
            return;
        }
    }
}

void ParseAhead::read(std::size_t index, std::unique_ptr<MessageFileParser> &parser, FileRead &read,
                      std::exception_ptr &error) const
{
    try {
        if (!parser)
            parser = std::make_unique<MessageFileParser>(diagnostics_);
        openAndParse(paths_[index], *parser, read);
        if (prepare_ && read.parsed != nullptr)
            prepare_(paths_[index]);
    } catch (...) {
        error = std::current_exception();
    }
}

void ParseAhead::work()
{
    std::unique_ptr<MessageFileParser> parser; // made with the first file, whose error a failure becomes
    std::unique_lock lock(mutex_);
    while (!stopping_ && next_ < paths_.size()) {
        const std::size_t index = next_++;
        // Swapped out under the lock and destroyed after unlocking, so that freeing large parses
        // holds nobody up.
        std::vector<std::unique_ptr<ParsedFile>> spent = std::exchange(spent_, {});
        lock.unlock();
        spent.clear();
        FileRead read;
        std::exception_ptr error;
        bool found = false;
        try {
            // The status comes before the limits are tested because they need the size.
            found = statFile(paths_[index], read);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (!stopping_ && !mayStart(index, read.size)) {
            waiting_.emplace_back(index, read.size);
            started_.wait(lock, [&] { return stopping_ || mayResume(index, read.size); });
            std::erase(waiting_, std::pair(index, read.size));
        }
        if (stopping_)
            break;
        if (index < taken_)
            continue; // passed over meanwhile: not read
        // The file due next is charged nothing, so a huge one does not use up the budget of those
        // behind it.
        const std::size_t charged = index == taken_ ? 0 : read.size;
        bytes_ += charged;
        lock.unlock();
        if (found)
            this->read(index, parser, read, error);
        lock.lock();
        Slot &slot = slots_[index];
        slot.read = std::move(read);
        slot.error = error;
        slot.charged = charged;
        slot.ready = true;
        if (index < taken_) // passed over meanwhile
            drop(index);
        else if (index == taken_) // the file the loading thread waits for
            ready_.notify_all();
    }
}

// The caller holds mutex_. Resetting the slot also clears its charge, so it cannot be subtracted
// twice.
void ParseAhead::drop(std::size_t index)
{
    Slot &slot = slots_[index];
    bytes_ -= slot.charged;
    slot = Slot{};
}

void ParseAhead::recycle(std::unique_ptr<ParsedFile> parsed)
{
    std::lock_guard lock(mutex_);
    spent_.push_back(std::move(parsed));
}

FileRead ParseAhead::take(std::size_t index)
{
    std::unique_lock lock(mutex_);
    // Slots not ready are left alone: a worker still reading one drops it on finding its index
    // below taken_.
    for (; taken_ < index; ++taken_)
        if (slots_[taken_].ready)
            drop(taken_);
    taken_ = index;
    next_ = std::max(next_, index); // files passed over are not read
    // The worker holding this very file may be waiting for the limits, so it is woken before the
    // wait below.
    wakeWorkers();
    FileRead read;
    std::exception_ptr error;
    // next_ equal to index means the file is unclaimed; incrementing it before unlocking keeps
    // workers from claiming it too.
    if (!slots_[index].ready && next_ == index) {
        // No worker has started the file: it is read here.
        ++next_;
        lock.unlock();
        try {
            if (statFile(paths_[index], read))
                this->read(index, helperParser_, read, error);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
    } else {
        ready_.wait(lock, [&] { return slots_[index].ready; });
        read = std::move(slots_[index].read);
        error = slots_[index].error;
        drop(index);
    }
    // Advanced before the rethrow, so a file that failed counts as taken and the next call can go
    // on.
    taken_ = index + 1;
    wakeWorkers();
    if (error)
        std::rethrow_exception(error);
    return read;
}

} // namespace qm
