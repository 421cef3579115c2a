// Mail text made readable, on arbitrary bytes. The input's first line is a
// Content-Type value, its second a Content-Transfer-Encoding value, the rest
// a body (without a line end: all of it is the body, text/plain). The body
// goes through readableBody and, in the character set named by the first
// line, through convertToUtf8; its first 2,000 bytes go through
// readableHeader, alone and with that character set (headerNeedsDecoding
// must flag them when they hold "=?" or a byte above 127), and through
// readableSender and readableSubject (no tab or line end left in a subject).
// Every text that comes out must be valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "store/readable_text.h"

#include "../store/utf8_check.h"

namespace {

using qm::test::validUtf8;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string_view takeLine(std::string_view &rest)
{
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos)
        return {};
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::string_view rest = input;
    const std::string_view contentType = takeLine(rest);
    const std::string_view encoding = takeLine(rest);
    const std::string_view body = rest;

    check(validUtf8(qm::readableBody(body, contentType, encoding)));

    const std::string_view header = body.substr(0, 2000);
    const std::string readable = qm::readableHeader(header);
    check(validUtf8(readable));
    bool needs = header.find("=?") != std::string_view::npos;
    for (const char c : header)
        needs = needs || static_cast<unsigned char>(c) >= 0x80;
    check(qm::headerNeedsDecoding(header) == needs);
    check(validUtf8(qm::readableMessageHeader(header, contentType)));
    check(validUtf8(qm::readableSender(header, contentType)));
    const std::string subject = qm::readableSubject(header, contentType);
    check(validUtf8(subject) && subject.find_first_of("\t\r\n") == std::string::npos);

    std::string converted = "untouched";
    if (qm::convertToUtf8(body, contentType, converted))
        check(validUtf8(converted));
    else
        check(converted == "untouched");
    check(validUtf8(qm::utf8OrLatin1(body)));
    return 0;
}
