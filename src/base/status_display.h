// Where progress texts and the error indicator are shown (the main window's
// status message field and its error-log button).
#pragma once

#include <string_view>

namespace qm {

class StatusDisplay {
public:
    virtual ~StatusDisplay() = default;

    // Both may be called from any thread; an implementation that owns
    // widgets hands the work to its own thread.
    virtual void showStatusText(std::string_view text) = 0;
    // bitmapId is one of the error-button bitmaps of resources/ids.h.
    virtual void showErrorIndicator(int bitmapId) = 0;
};

} // namespace qm
