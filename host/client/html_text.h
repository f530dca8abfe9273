// The readable text of an HTML document, for a message that has no plain
// text part: tags are taken away, block ends become line ends, character
// references are decoded.
#pragma once

#include <string>
#include <string_view>

namespace qv::client {

// `html` (UTF-8) as plain UTF-8 text: "<br>", "<p>", "<div>", "<tr>",
// "<li>", "<h1>".."<h6>" and their ends start a new line; the content of
// "<script>", "<style>" and "<head>" and every comment are left out; other
// tags vanish; "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;" and
// "&#N;" / "&#xH;" are decoded (an unknown or broken reference stays as it
// is); runs of blanks and line ends inside the text become one blank, as a
// browser shows them; more than one empty line in a row becomes one.
std::string HtmlToText(std::string_view html);

}  // namespace qv::client
