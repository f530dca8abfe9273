// The transport template and its expansion: the mailer's configuration is a
// text with placeholders ("%OUTBOUND"), each replaced by its value for the
// link being polled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::ftn {

// One placeholder: its name, beginning with "%", and its value text.
struct TemplateVariable {
  std::string name;
  std::string value;
};

// Expands `text`: it is scanned byte by byte; at each "%" the text there is
// compared with the variable names in list order, each for its own length,
// without regard to ASCII case, and the first name that matches is replaced
// by its value, the scan going on after the name (a value is never scanned
// again). A "%" that begins no name is copied as it is.
std::string ExpandTemplate(std::string_view text, const std::vector<TemplateVariable>& vars);

// The built-in binkd configuration template, compiled into the library: the
// first line is "# Nodeway generated Binkd sample configuration file", then
// comment lines explaining each keyword and the active lines of the link,
// with the placeholders of the binkd transport. Lines end in LF.
std::string_view BinkdTemplate();

}  // namespace qv::ftn
