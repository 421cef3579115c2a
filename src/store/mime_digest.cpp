#include "store/digest_layout.h"

namespace qm::layout {

Split splitMime(Section &, Range)
{
    return {"MIME digest", {}, {}};
}

} // namespace qm::layout
