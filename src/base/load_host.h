// What a load needs from the window that asked for it. The main window
// implements it; a tool without a window passes none.
//
// Threads: loadStarting runs on the window thread before the loading thread
// starts; every other call comes from the thread that runs the load (the
// loading thread, or the window thread for a load run in place), while the
// window's toolbar and menu bar are disabled. An implementation that owns
// widgets hands the work to its own thread and returns when it is done.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm {

// How far the tree is opened after a load (the "open at" settings).
enum class TreeOpenLevel {
    Closed, // none of the three settings is on
    Digest, // senders shown, closed
    Thread, // senders open: their threads shown
    Detail, // threads open as well: the first thread's messages in the detail pane
};

class LoadHost {
public:
    virtual ~LoadHost() = default;

    // The wait pointer; toolbar and menu bar disabled.
    virtual void loadStarting() = 0;
    // Empties the message pane and both panes of the tree and forgets the
    // current entry: every entry that points into the store goes, since the
    // store is released right after.
    virtual void clearPanes() = 0;
    // The browser forgets its current message before the store changes under it.
    virtual void forgetCurrentMessage() = 0;
    // The counts and texts of the status area.
    virtual void refreshStatusTexts() = 0;
    // Rebuilds the tree from the store and opens it to `level`.
    virtual void fillTree(TreeOpenLevel level) = 0;
    // A warning box titled "Warning" with `text`.
    virtual void showWarning(std::string_view text) = 0;
    // One more file of the load has been read: `done` files so far of the
    // `found` listed so far, `path` the last one. Called in load order, from
    // the loading thread; nothing by default.
    virtual void loadProgress(std::size_t done, std::size_t found, std::string_view path) {}
    // The normal pointer; toolbar and menu bar enabled again.
    virtual void loadFinished() = 0;
};

} // namespace qm
