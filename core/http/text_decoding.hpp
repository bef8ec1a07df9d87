#pragma once
// Turns a response body into UTF-8 text the way a browser does: the charset
// parameter of Content-Type names an encoding through the web's label table
// ("iso-8859-1" and "ascii" mean windows-1252), a byte-order mark overrides
// it, and malformed input becomes U+FFFD. Decoding never fails.
#include <optional>
#include <string>
#include <string_view>

namespace ardelle::http {

// The canonical name of the encoding a label denotes ("latin1" →
// "windows-1252"), ignoring case and surrounding ASCII white space; nullopt
// for a label the table does not know.
std::optional<std::string_view> encodingForLabel(std::string_view label);

// The charset parameter of a Content-Type value, unquoted; nullopt when the
// value has bytes outside visible ASCII and tab, is not a media type, or has
// no charset parameter.
std::optional<std::string> charsetOfContentType(std::string_view contentType);

// Decodes bytes in the named encoding (a canonical name from
// encodingForLabel; anything else means UTF-8). A leading BOM picks UTF-8,
// UTF-16LE or UTF-16BE instead and is dropped.
std::string decodeText(std::string_view bytes, std::string_view encoding);

// Decodes a body given its Content-Type value (nullopt when there was none).
std::string decodeBody(std::string_view bytes, const std::optional<std::string>& contentType);

}  // namespace ardelle::http
