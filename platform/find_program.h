// Finding the program that a setting names, as Windows' file-system search
// would: an absolute or relative path is taken when that file exists, a bare
// name is looked up on the search path.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Looks up a bare program name in the directories of `searchPath` (":"
// separated, as $PATH; an empty entry is the current directory). Answers the
// path of the first regular, executable file of that name, or "".
std::string FindOnSearchPath(std::string_view name, std::string_view searchPath);

// FindOnSearchPath with $PATH.
std::string FindOnPath(std::string_view name);

}  // namespace qv
