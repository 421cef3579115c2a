// The process-wide sort settings. Written by start-up, the settings and the
// sort commands on the window thread while no load or sort runs; read by the
// loading and sort threads.
#pragma once

#include <cstdint>

namespace qm {

enum SortKind : int32_t { SortNone = 0, SortByDate = 1, SortBySender = 2, SortBySubject = 3 };

struct SortState {
    int32_t primaryKind = SortNone;
    int32_t primaryDescending = 0;
    int32_t secondaryKind = SortNone;
    int32_t secondaryDescending = 0;

    bool operator==(const SortState &) const = default;
};

SortState &sortState();

} // namespace qm
