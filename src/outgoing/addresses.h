// Mail addresses as people type them in an address field or the copy
// setting, and the two forms a message needs of each: the bare address for
// the envelope (spool file, RCPT TO) and the display form for the header.
//
// One entry may hold several addresses. What is accepted, in the terms of
// the mail header grammar:
//
//   entry      = [member] *("," [member])  ; empty members are skipped
//   member     = [CFWS] (named / bare) [CFWS]
//   named      = [phrase] "<" [CFWS] addr-spec [CFWS] ">"
//   bare       = addr-spec                 ; a comment after it names the person
//   phrase     = 1*(word / CFWS)           ; the words joined by one blank
//   word       = quoted-string / 1*wordchar
//   wordchar   = any byte but blanks, controls, DQUOTE "(" ")" "<" ">" ","
//   addr-spec  = local-part "@" domain
//   local-part = quoted-string / 1*(atext / ".")
//   domain     = label *("." label) / "[" *dtext "]"
//   label      = 1*(ALPHA / DIGIT / "-" / "_")
//   quoted-string = DQUOTE *(qtext / "\" byte) DQUOTE
//   comment    = "(" *(ctext / "\" byte / comment) ")"
//   CFWS       = blanks (space, tab) and comments
//
// A comma inside a quoted string or a comment does not separate members.
// Bytes above 0x7F are taken in a name (a phrase, a quoted name, a comment:
// UTF-8 names, written as encoded words in the header), never in the
// address itself. The grammar is looser than the standard in the phrase
// ("Dr. Ann", "ann@example.org <ann@example.org>" are names here) and in
// the local part (dots anywhere), as people and older programs write them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct MailAddress {
    std::string name;    // the person's name, unquoted and unescaped; empty when none
    std::string address; // "local@domain", as the envelope carries it
};

// Why a member of an entry is not an address, in the order they are checked.
enum class AddressFault {
    None,
    LineBreak,        // a CR or LF
    ControlCharacter, // NUL or another control character (a tab is a blank)
    UnclosedQuote,    // a quoted string that does not end
    UnbalancedComment,// "(" and ")" that do not pair up
    UnbalancedAngle,  // "<" and ">" that do not pair up
    NoAt,             // no "@" in the address
    EmptyLocalPart,   // nothing before the "@"
    EmptyDomain,      // nothing after the "@"
    SeveralAts,       // a second "@" after the domain began
    EightBitAddress,  // a byte above 0x7F in the address itself
    BadDomain,        // the part after the "@" is not a host name
    Garbled,          // any other arrangement (two addresses without a comma, a name without "<>")
};

struct AddressList {
    std::vector<MailAddress> addresses; // in the order written; those before a fault
    AddressFault fault = AddressFault::None;
    std::string faulty; // the member at fault, without the blanks around it
};

// Every address of `entry`, or the first member that is not one.
AddressList parseAddressList(std::string_view entry);

// The entries in order, each through parseAddressList; stops at the first
// fault, which the result then carries.
AddressList parseAddressEntries(const std::vector<std::string> &entries);

// The reason as a clause: "it has no \"@\"". Empty for None.
std::string_view addressFaultReason(AddressFault fault);

// "The address \"X\" is not valid: REASON." for a result with a fault.
std::string addressFaultText(const AddressList &list);

// `text` as a quoted string: in double quotes, with quotes and backslashes
// escaped by a backslash.
std::string quotedString(std::string_view text);

// The display form for a header: "<addr>" without a name; "Name <addr>"
// with one, the name quoted (quotes and backslashes escaped) when it holds
// anything but letters, digits and the other atom characters and single
// blanks, or written as encoded words when it is not ASCII. The fields are
// used as they are: a caller with fields that did not come from the parser
// makes them single-line first.
std::string headerForm(const MailAddress &address);

// The form a person reads and types: "addr" without a name, "Name <addr>"
// with one, quoted as in headerForm but never encoded.
std::string typedForm(const MailAddress &address);

// The author a From text names, read leniently: as an address list when
// it is one (its first address), else the name before "<" or in "(...)" and
// the address in "<...>" or the first word with an "@" ("Ann Lee\"
// <ann@example.org>", as some digests store a From, gives "Ann Lee" and
// "ann@example.org"). Either may come back empty; an address always holds
// an "@". Single-line.
MailAddress authorOf(std::string_view from);

// The name of authorOf, else its address, else the text without the
// quotes and blanks around it.
std::string nameOrAddress(std::string_view from);

} // namespace qm
