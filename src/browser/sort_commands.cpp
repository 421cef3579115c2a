/*
 * Handles a sort command in two stages: the menu checks are updated at once from the current sort
 * state, then the sort itself runs on a worker. The worker posts the tree refill back to the
 * window thread, and endWorker() there closes what beginWorker() opened.
 */
#include "browser/sort_commands.h"

#include <cstdio>

#include "base/status.h"
#include "browser/main_window.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "store/sorting.h"
#include "store/thread_priority.h"

namespace qm {

namespace {

constexpr int kSortPriorityDrop = 5;

} // namespace

bool SortCommands::run(int id)
{
    MainWindow &w = window_;
    SortState &state = sortState();
    switch (id) {
    case SortPrimaryByDate:
    case SortPrimaryBySender:
    case SortPrimaryBySubject:
        // The old key is unchecked before the new one is checked. In the other order, choosing the
        // key already in use would leave it unchecked.
        w.setCommandChecked(10129 + state.primaryKind, false);
        w.setCommandChecked(id, true);
        break;
    case SortPrimaryDescending:
        // Shows the opposite of the stored direction, which is read before the worker starts the
        // sort.
        w.setCommandChecked(id, !state.primaryDescending);
        break;
    case SortSecondaryByDate:
    case SortSecondaryBySender:
        w.setCommandChecked(10134 + state.secondaryKind, false);
        w.setCommandChecked(id, true);
        break;
    case SortSecondaryDescending:
        w.setCommandChecked(id, !state.secondaryDescending);
        break;
    default:
        return false;
    }
    const bool primary = sortCommandLevel(id) == SortLevel::Primary;
    w.beginWorker(QStringLiteral("Sorting..."));
    std::FILE *err = w.services_.err;
    w.runOnWorker([&w, id, primary, err] {
        lowerThreadPriority(kSortPriorityDrop);
        if (err != nullptr) {
            std::fprintf(err, "sort, id: %d\n", id);
            std::fprintf(err, primary ? "Doing primary sort\n" : "Doing secondary sort\n");
        }
        runSortCommand(senderList(), sortState(), id);
        // Widgets are touched only in this posted part, and not once the window is leaving.
        w.postToWindow([&w] {
            if (w.leaving_)
                return;
            w.fillTreeNow(TreeOpenLevel::Closed);
            reportStatus(0, "");
            w.endWorker();
        });
    });
    return true;
}

} // namespace qm
