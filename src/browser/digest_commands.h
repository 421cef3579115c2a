// The Digests menu's "Digest Information": the modal dialog over the current
// digest's files, with their removal by hand or by date.
//
// The current digest is the digest of the entry selected in the tree pane;
// when nothing is selected there (as after each fill of the tree), the first
// digest of the tree.
//
// The dialog changes the store; the main window keeps its entries out of
// the way: before "Remove" changes the store it drops every entry, the filter
// runs as one of its workers (entries dropped, commands off, busy pointer),
// and the tree is filled again on the window thread afterwards, after the
// filter and on closing the dialog after a "Remove".
#pragma once

namespace qm {

class MainWindow;
struct DigestFile;

class DigestCommands {
public:
    explicit DigestCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

private:
    // The DigestFile of the current digest; null when there is none.
    DigestFile *currentDigest();
    void showDigestInformation();

    MainWindow &window_;
};

} // namespace qm
