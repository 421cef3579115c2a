#include "store/digest_layout.h"

namespace qm::layout {

Split splitPlain(Section &, Range)
{
    return {"plain digest", {}, {}};
}

} // namespace qm::layout
