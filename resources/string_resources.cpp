/*
 * Maps a numeric resource identifier to a fixed English text by binary search in one table
 * compiled into the program. The search relies on strictly ascending identifiers, so a
 * compile-time check walks the whole table and stops the build when that order is broken. Nothing
 * is loaded, allocated or changed at run time, so a lookup needs no set-up call before it. A new
 * text needs only a row at its sorted place, and an identifier without a row is an ordinary case
 * that the caller sees as a null pointer.
 */
#include "string_resources.h"

#include <algorithm>
#include <iterator>

namespace qm {

namespace {

// One row of the table. It is a plain pair of an integer and a pointer to a string literal, so the
// array can be a constant expression, which the order check below depends on. A row owns nothing.
struct Entry {
    // The search key, unique in the table. Gaps are allowed, such as the one from 10051 to 10144.
    int id;
    // Not null in any row, so a null result of the lookup can only mean an absent identifier. Rows
    // may share a text, as 10028 and 10034 do.
    const char *text;
};

// Sorted by identifier.
constexpr Entry kStrings[] = {
    {10000, "Quillmere"},
    {10004, "Messages"},
    {10008, "Compose"},
    {10025, "Fully expand the tree view"},
    {10026, "Collapse the entire tree view"},
    {10027, "Create a new message to the current list"},
    {10028, "Create a followup post to the current message"},
    {10029, "Reply to the author of the current message"},
    {10030, "Forward the current message to another person"},
    {10031, "Save the current message to a file"},
    {10032, "Print the current message"},
    {10033, "Copy the selected portion of the current message to the clipboard"},
    {10034, "Create a followup post to the current message"},
    {10035, "Reply to the author of the current message"},
    {10036, "Forward the current message to another person"},
    {10037, "Create a new message to the current list"},
    {10041, "View the previous message in the current thread"},
    {10042, "View the next message in the current thread"},
    {10043, "View the previous thread"},
    {10044, "View the next thread"},
    {10045, "Queue the message up for sending"},
    {10046, "Save the message to a file"},
    {10047, "Call an external editor"},
    {10048, "Print the message"},
    {10049, "Cut the selected portion of the current message to the clipboard"},
    {10050, "Copy the selected portion of the current message to the clipboard"},
    {10051, "Paste the clipboard contents at the cursor position"},
    {10144, "Icon"},
    {10161, "Use the SMTP protocol to send the messages"},
    {10162, "The server where you connect to via the SMTP protocol"},
    {10163, "The port to connect with"},
    {10165, "Use an external program to send the messages"},
    {10166, "The external program used to send the messages"},
    {10168, "Wrap the messages when sending"},
    {10169, "Make the sent message wrap the same way it appears on screen"},
    {10170, "Reflow the messages when sending"},
    {10171, "Reflow limit"},
    {10173, "Click here to save and close the notebook"},
    {10174, "Click here to cancel and throw away your changes"},
    {10177, "Your name"},
    {10178, "Your e-mail address"},
    {10180, "The name people should reply to"},
    {10181, "The e-mail address people should reply to"},
    {10184, "Enter a file filter here"},
    {10185, "List of file filters"},
    {10186, "Click to add a file filter"},
    {10187, "Click to delete a selected file filter"},
    {10189, "Click to add a shortcut"},
    {10190, "Click to delete a selected shortcut"},
    {10191, "Click to find a path"},
    {10197, "Shortcut path"},
    {10198, "Shortcut name"},
    {10202, "Click here to set the font in the tree view"},
    {10203, "Click here to set the font in the detail view"},
    {10204, "Click here to set the font in the message view on the main screen"},
    {10206, "Click here to set the font in the message window"},
    {10207, "Click here to set the font in the new message window"},
    {10210, "Start the search"},
    {10211, "Close the window"},
    {10213, "Enter the text you are looking for here"},
    {10218, "The results of the search are in this list"},
    {10219, "This indicates that the search will be case sensitive"},
    {10221, "Click here to set the button fonts"},
    {10222, "Click here to set the font"},
    {10224, "List of files in the current digest"},
    {10225, "Remove selected file from current digest"},
    {10226, "Delete selected files and remove from digest"},
    {10227, "Filter files based upon file date"},
    {10228, "Work around a minor SMTP server bug"},
    {10229, "Send new mail immediately"},
    {10230, "Preferences"},
    {10231, "Send the queued files to the mail server"},
    {10239, "Show the Error log"},
    {10248, "Save sent messages"},
    {10249, "Directory where messages are saved"},
    {10250, "Append sent messages"},
    {10251, "File to append sent messages to"},
    {10252, "Send copy of messages to"},
    {10253, "E-mail address where to send copy of sent messages"},
    {10310, "Show toolbar icons only"},
    {10311, "Show toolbar icons and text"},
    {10312, "Show toolbar text only"},
    {10314, "Show flyover help"},
    {10315, "Delay in 1/10 secs before flyover help displays"},
    {10316, "Flyover help Background color"},
    {10319, "Show toolbars"},
    {10320, "Position toolbar on left"},
    {10321, "Position toolbar on right"},
    {10322, "Position toolbar on top"},
    {10323, "Position toolbar on bottom"},
    {10324, "Floating toolbar"},
    {10326, "Confirm close when printing"},
    {10327, "Confirm close when either sending or files queued for sending"},
    {10328, "Confirm close"},
    {10329, "Tabsize when printing"},
    {10332, "Digest view only at open"},
    {10333, "Digest and Thread view at open"},
    {10334, "Full detail view at open"},
    {10363, "Filter the files based upon date"},
    {10364, "Put the earliest date here"},
    {10365, "Put the last date here"},
    {10366, "Only allow files before the Begin date"},
    {10367, "Only allow files between the two dates"},
    {10368, "Only allow files after the End date"},
    {10369, "Filter the files"},
    {10370, "Close the filter window"},
    {10378, "Primary Date Sort"},
    {10379, "Sender Sort"},
    {10380, "Subject sort"},
    {10381, "Primary Sort Descending"},
    {10384, "Secondary Date Sort"},
    {10385, "Secondary Sender Sort"},
    {10386, "Secondary Sort Descending"},
    {10387, "Sort Window Help button"},
    {10404, "Database Expiration Limit"},
    {10405, "Database cache size"},
    {10460, "How the connection to the SMTP server is encrypted"},
    {10461, "Log in to the SMTP server with a name and password"},
    {10462, "The name you log in with"},
    {10463, "A file of further trusted certificates (PEM), for a server with a private certificate authority"},
    {10464, "Begin a reply with a line that says who wrote the quoted text, and when"},
};

// Compares each row with the one before it, which is enough to prove the order of the whole table.
// Equal identifiers fail as well as descending ones: the search stops at the first of two equal
// rows, so the second could never be found.
constexpr bool sortedById()
{
    // Starts at 1 because each step looks back at i - 1; row 0 has no predecessor to compare with.
    for (std::size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id)
            return false;
    return true;
}
// A row added out of place, say 10040 after 10041, fails the build here. Without this check the
// binary search could miss rows that are present, and the only sign would be missing texts at run
// time.
static_assert(sortedById(), "the string table must stay sorted by identifier");

} // namespace

// The result points at a string literal, so it stays valid for the whole run and the caller must
// not free or change it. Any int may be passed, zero and negative values included; those without a
// row give nullptr.
const char *stringResource(int id)
{
    // Finds the first row whose identifier is not less than `id`, halving the range at each step.
    // The comparison takes a row on the left and a bare number on the right, so no Entry has to be
    // built for the key.
    const auto found = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                        [](const Entry &e, int key) { return e.id < key; });
    // The search gives a position, not a match: 10005 lands on the row of 10008, and the
    // identifiers differ. A number above the last row, such as 10465, gives the end position,
    // which must be tested first because it may not be dereferenced.
    if (found == std::end(kStrings) || found->id != id)
        return nullptr;
    return found->text;
}

} // namespace qm
