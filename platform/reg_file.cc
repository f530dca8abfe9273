// First stand-in so the contract builds; the parser and writer follow.
#include "platform/reg_file.h"

namespace qv {

HRESULT ParseRegFile(std::string_view, RegFile* out) { return out ? E_NOTIMPL : E_POINTER; }
std::u16string FormatRegFile(const std::vector<RegFileKey>&) { return {}; }
std::string EncodeRegFileUtf16(std::u16string_view) { return {}; }
std::string EncodeRegFileUtf8(std::u16string_view) { return {}; }
std::string Utf16ToUtf8(std::u16string_view) { return {}; }
std::u16string Utf8ToUtf16(std::string_view) { return {}; }

}  // namespace qv
