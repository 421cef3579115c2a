/*
 * Hands every caller a reference to one SortState, built on first use.
 */
#include "store/sort_state.h"

namespace qm {

SortState &sortState()
{
    static SortState state;
    return state;
}

} // namespace qm
