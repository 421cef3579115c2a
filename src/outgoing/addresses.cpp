#include "outgoing/addresses.h"

#include <algorithm>

#include "outgoing/encoded_words.h"
#include "store/ascii_text.h"

namespace qm {
namespace {

// The most bytes of a faulty member a message quotes.
constexpr std::size_t kFaultyShown = 200;

using ascii::isBlank;

bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
}

bool isEightBitByte(char c) { return static_cast<unsigned char>(c) > 0x7F; }

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The atom characters of a mail header.
bool isAtext(char c)
{
    return isAlnum(c) || (c != '\0' && std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos);
}

// A byte that may stand in an unquoted word of a name or an address.
bool isWordChar(char c)
{
    return !isBlank(c) && !isControl(c) && c != '"' && c != '(' && c != ')' && c != '<' && c != '>' && c != ',';
}

bool isLabelChar(char c) { return isAlnum(c) || c == '-' || c == '_'; }

// The cursor functions below read [at, end) and move `at` past what they
// read only when they succeed; they check the bound before every read.

// quoted-string = DQUOTE *(qtext / "\" byte) DQUOTE. `out`, when given,
// gets the content with its escapes undone. Fails on one that does not end.
bool parseQuoted(const char *&at, const char *end, std::string *out)
{
    if (at == end || *at != '"')
        return false;
    std::string text;
    for (const char *p = at + 1; p != end; ++p) {
        if (*p == '"') {
            at = p + 1;
            if (out != nullptr)
                *out += text;
            return true;
        }
        if (*p == '\\' && p + 1 != end)
            ++p;
        if (out != nullptr)
            text += *p;
    }
    return false;
}

// comment = "(" *(ctext / "\" byte / comment) ")", nested to any depth.
// `out`, when given, gets the content with escapes undone and the inner
// parentheses kept. Fails on one that does not close.
bool parseComment(const char *&at, const char *end, std::string *out)
{
    if (at == end || *at != '(')
        return false;
    std::size_t depth = 0;
    std::string text;
    for (const char *p = at; p != end; ++p) {
        char c = *p;
        if (c == '\\' && p + 1 != end) {
            c = *++p;
        } else if (c == '(') {
            if (depth++ == 0)
                continue;
        } else if (c == ')' && --depth == 0) {
            at = p + 1;
            if (out != nullptr)
                *out += text;
            return true;
        }
        if (out != nullptr)
            text += c;
    }
    return false;
}

// CFWS: blanks and comments, possibly none. `lastComment`, when given, gets
// the content of the last comment passed. Fails only on a comment that
// does not close.
bool skipCfws(const char *&at, const char *end, std::string *lastComment)
{
    const char *p = at;
    for (;;) {
        while (p != end && isBlank(*p))
            ++p;
        if (p == end || *p != '(')
            break;
        std::string text;
        if (!parseComment(p, end, &text))
            return false;
        if (lastComment != nullptr)
            *lastComment = std::move(text);
    }
    at = p;
    return true;
}

bool holdsAt(const char *at, const char *end) { return std::find(at, end, '@') != end; }

// The domain of an address: a literal "[...]" of printable ASCII, or
// labels of letters, digits, "-" and "_" joined by single dots.
AddressFault checkDomain(std::string_view domain)
{
    if (domain.empty())
        return AddressFault::EmptyDomain;
    if (domain.find('@') != std::string_view::npos)
        return AddressFault::SeveralAts;
    if (hasEightBit(domain))
        return AddressFault::EightBitAddress;
    if (domain.front() == '[') {
        const std::string_view inner = domain.substr(1);
        if (inner.empty() || inner.back() != ']')
            return AddressFault::BadDomain;
        for (const char c : inner.substr(0, inner.size() - 1))
            if (c == '[' || c == ']' || c == '\\')
                return AddressFault::BadDomain;
        return AddressFault::None;
    }
    if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos)
        return AddressFault::BadDomain;
    for (const char c : domain)
        if (c != '.' && !isLabelChar(c))
            return AddressFault::BadDomain;
    return AddressFault::None;
}

// addr-spec = local-part "@" domain. `out` gets it as the envelope carries
// it (a quoted local part keeps its quotes).
bool parseAddrSpec(const char *&at, const char *end, std::string &out, AddressFault &fault)
{
    const char *p = at;
    if (p != end && *p == '"') {
        if (!parseQuoted(p, end, nullptr)) {
            fault = AddressFault::UnclosedQuote;
            return false;
        }
    } else {
        while (p != end && isWordChar(*p) && *p != '@')
            ++p;
    }
    const std::string_view local(at, static_cast<std::size_t>(p - at));
    if (p == end || *p != '@') {
        fault = holdsAt(p, end) ? AddressFault::Garbled : AddressFault::NoAt;
        return false;
    }
    if (local.empty()) {
        fault = AddressFault::EmptyLocalPart;
        return false;
    }
    if (hasEightBit(local)) {
        fault = AddressFault::EightBitAddress;
        return false;
    }
    if (local.front() != '"')
        for (const char c : local)
            if (c != '.' && !isAtext(c)) {
                fault = AddressFault::Garbled;
                return false;
            }
    const char *domainStart = ++p;
    while (p != end && isWordChar(*p))
        ++p;
    fault = checkDomain(std::string_view(domainStart, static_cast<std::size_t>(p - domainStart)));
    if (fault != AddressFault::None)
        return false;
    out.assign(at, p);
    at = p;
    return true;
}

// A phrase: words (runs of word characters, quoted strings) and CFWS. The
// name is its words, joined by one blank where blanks or comments stood.
std::string phraseName(const char *at, const char *end)
{
    std::string name;
    bool gap = false;
    while (at != end) {
        if (isBlank(*at) || *at == '(') {
            if (!skipCfws(at, end, nullptr))
                break; // cannot happen: the member's comments were checked
            gap = true;
            continue;
        }
        if (gap && !name.empty())
            name += ' ';
        gap = false;
        if (*at == '"') {
            if (!parseQuoted(at, end, &name))
                break;
            continue;
        }
        if (!isWordChar(*at)) { // a lone ")" or the like: checked before, never here
            ++at;
            continue;
        }
        while (at != end && isWordChar(*at))
            name += *at++;
    }
    return std::string(ascii::trimBlanks(name));
}

std::string collapsedBlanks(std::string_view text)
{
    std::string out;
    bool gap = false;
    for (const char c : text) {
        if (isBlank(c) || isControl(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

// named = [phrase] "<" [CFWS] addr-spec [CFWS] ">" [CFWS], with the angle
// brackets at `open` and `close`.
AddressFault parseNamed(const char *begin, const char *open, const char *close, const char *end, MailAddress &out)
{
    AddressFault fault = AddressFault::None;
    const char *p = open + 1;
    if (!skipCfws(p, close, nullptr))
        return AddressFault::UnbalancedComment;
    if (!parseAddrSpec(p, close, out.address, fault))
        return fault;
    if (!skipCfws(p, close, nullptr) || p != close)
        return AddressFault::Garbled;
    p = close + 1;
    if (!skipCfws(p, end, nullptr) || p != end)
        return AddressFault::Garbled;
    out.name = phraseName(begin, open);
    return AddressFault::None;
}

// bare = [CFWS] addr-spec [CFWS]; the last comment after it is the name.
AddressFault parseBare(const char *begin, const char *end, MailAddress &out)
{
    AddressFault fault = AddressFault::None;
    const char *p = begin;
    if (!skipCfws(p, end, nullptr))
        return AddressFault::UnbalancedComment;
    if (!parseAddrSpec(p, end, out.address, fault))
        return fault;
    std::string comment;
    if (!skipCfws(p, end, &comment) || p != end)
        return AddressFault::Garbled;
    out.name = collapsedBlanks(comment);
    return AddressFault::None;
}

// One member, without blanks around it.
AddressFault parseMember(std::string_view member, MailAddress &out)
{
    if (member.find_first_of("\r\n") != std::string_view::npos)
        return AddressFault::LineBreak;
    if (std::any_of(member.begin(), member.end(), isControl))
        return AddressFault::ControlCharacter;
    const char *begin = member.data();
    const char *end = begin + member.size();
    const char *open = nullptr;
    const char *close = nullptr;
    int opens = 0;
    int closes = 0;
    for (const char *p = begin; p != end;) {
        switch (*p) {
        case '"':
            if (!parseQuoted(p, end, nullptr))
                return AddressFault::UnclosedQuote;
            continue;
        case '(':
            if (!parseComment(p, end, nullptr))
                return AddressFault::UnbalancedComment;
            continue;
        case ')':
            return AddressFault::UnbalancedComment;
        case '<':
            if (opens++ == 0)
                open = p;
            break;
        case '>':
            if (closes++ == 0)
                close = p;
            break;
        default:
            break;
        }
        ++p;
    }
    if (opens != closes || (opens == 1 && close < open))
        return AddressFault::UnbalancedAngle;
    if (opens > 1)
        return AddressFault::Garbled;
    return opens == 1 ? parseNamed(begin, open, close, end, out) : parseBare(begin, end, out);
}

// The members of an entry: its pieces between commas outside quoted
// strings and comments. A quote or comment that does not end runs to the
// end of the entry.
std::vector<std::string_view> members(std::string_view entry)
{
    std::vector<std::string_view> out;
    const char *end = entry.data() + entry.size();
    const char *start = entry.data();
    for (const char *p = start; p != end;) {
        if (*p == '"' || *p == '(') {
            const bool closed = *p == '"' ? parseQuoted(p, end, nullptr) : parseComment(p, end, nullptr);
            if (!closed)
                break;
            continue;
        }
        if (*p == ',') {
            out.emplace_back(start, static_cast<std::size_t>(p - start));
            start = p + 1;
        }
        ++p;
    }
    out.emplace_back(start, static_cast<std::size_t>(end - start));
    return out;
}

// The member as a message shows it: control characters as blanks, cut
// after kFaultyShown bytes (on a character boundary) with "...".
std::string shownMember(std::string_view member)
{
    std::string out(member);
    for (char &c : out)
        if (isControl(c))
            c = ' ';
    out = std::string(ascii::trimBlanks(out));
    if (out.size() > kFaultyShown) {
        std::size_t cut = kFaultyShown;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
        out += "...";
    }
    return out;
}

// True when `name` can stand in a header as it is: atom characters (and,
// for the screen, bytes above 0x7F) in words joined by single blanks, and
// nothing a reader would take for an encoded word.
bool plainPhrase(std::string_view name, bool eightBitIsLetter)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string_view::npos ||
        name.find("=?") != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [eightBitIsLetter](char c) {
        return c == ' ' || isAtext(c) || (eightBitIsLetter && isEightBitByte(c));
    });
}

// `text` without the blanks, quotes and angle brackets around it.
std::string unquoted(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \"<>");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \"<>") - first + 1));
}

} // namespace

AddressList parseAddressList(std::string_view entry)
{
    AddressList result;
    for (const std::string_view piece : members(entry)) {
        const std::string_view member = ascii::trimBlanks(piece);
        if (member.empty())
            continue;
        MailAddress address;
        const AddressFault fault = parseMember(member, address);
        if (fault != AddressFault::None) {
            result.fault = fault;
            result.faulty = shownMember(member);
            return result;
        }
        result.addresses.push_back(std::move(address));
    }
    return result;
}

AddressList parseAddressEntries(const std::vector<std::string> &entries)
{
    AddressList result;
    for (const std::string &entry : entries) {
        AddressList one = parseAddressList(entry);
        std::move(one.addresses.begin(), one.addresses.end(), std::back_inserter(result.addresses));
        if (one.fault != AddressFault::None) {
            result.fault = one.fault;
            result.faulty = std::move(one.faulty);
            break;
        }
    }
    return result;
}

std::string_view addressFaultReason(AddressFault fault)
{
    switch (fault) {
    case AddressFault::None:
        return {};
    case AddressFault::LineBreak:
        return "it holds a line break";
    case AddressFault::ControlCharacter:
        return "it holds a control character";
    case AddressFault::UnclosedQuote:
        return "a quote is not closed";
    case AddressFault::UnbalancedComment:
        return "its \"(\" and \")\" do not pair up";
    case AddressFault::UnbalancedAngle:
        return "its \"<\" and \">\" do not pair up";
    case AddressFault::NoAt:
        return "it has no \"@\"";
    case AddressFault::EmptyLocalPart:
        return "nothing comes before the \"@\"";
    case AddressFault::EmptyDomain:
        return "nothing comes after the \"@\"";
    case AddressFault::SeveralAts:
        return "it has more than one \"@\"";
    case AddressFault::EightBitAddress:
        return "the address itself may hold ASCII characters only";
    case AddressFault::BadDomain:
        return "the part after the \"@\" is not a domain name";
    case AddressFault::Garbled:
        return "write it as name@example.org or as Name <name@example.org>, and separate addresses with commas";
    }
    return {};
}

std::string addressFaultText(const AddressList &list)
{
    return "The address \"" + list.faulty + "\" is not valid: " + std::string(addressFaultReason(list.fault)) + ".";
}

std::string quotedString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string headerForm(const MailAddress &address)
{
    if (address.name.empty())
        return "<" + address.address + ">";
    const std::string name = hasEightBit(address.name)     ? encodedWords(address.name)
                             : plainPhrase(address.name, false) ? address.name
                                                                : quotedString(address.name);
    return name + " <" + address.address + ">";
}

std::string typedForm(const MailAddress &address)
{
    if (address.name.empty())
        return address.address;
    const std::string name = plainPhrase(address.name, true) ? address.name : quotedString(address.name);
    return name + " <" + address.address + ">";
}

MailAddress authorOf(std::string_view from)
{
    const std::string single = collapsedBlanks(from);
    const AddressList parsed = parseAddressList(single);
    if (parsed.fault == AddressFault::None && !parsed.addresses.empty())
        return parsed.addresses.front();
    MailAddress author;
    const std::string_view text = single;
    if (const std::size_t open = text.find('<'); open != std::string_view::npos) {
        author.name = unquoted(text.substr(0, open));
        const std::string_view inside = text.substr(open + 1);
        author.address = unquoted(inside.substr(0, inside.find('>')));
    } else {
        for (std::size_t at = 0; at < text.size() && author.address.empty();) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            const std::string_view word = text.substr(at, end - at);
            if (word.find('@') != std::string_view::npos && word.front() != '(')
                author.address = unquoted(word);
            at = end + 1;
        }
        if (const std::size_t open = text.find('('); open != std::string_view::npos)
            author.name = unquoted(text.substr(open + 1, text.rfind(')') > open ? text.rfind(')') - open - 1
                                                                                 : std::string_view::npos));
    }
    if (author.address.find('@') == std::string::npos)
        author.address.clear();
    if (author.name == author.address)
        author.name.clear();
    return author;
}

std::string nameOrAddress(std::string_view from)
{
    MailAddress author = authorOf(from);
    if (!author.name.empty())
        return std::move(author.name);
    if (!author.address.empty())
        return std::move(author.address);
    return unquoted(collapsedBlanks(from));
}

} // namespace qm
