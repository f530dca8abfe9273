// Reading and writing the values of one configuration element in a registry
// key, by the element's value table (ConfigItem::visitValues).
#pragma once

#include <initializer_list>
#include <string_view>

#include "ftn/config/config_item.h"
#include "platform/registry.h"
#include "platform/status.h"

namespace qv::ftn {

// Reads the element's values that are present in `key` into it. A value that
// is absent or of another type than its table says leaves the element's
// value as it was; REG_EXPAND_SZ texts are expanded with the environment;
// switches read as booleans; FIRSTBYTES is taken only when it holds exactly
// 24 bytes. With `only` non-empty, just the values of those names are read.
void ReadItemValues(const RegKey& key, ConfigItem& item,
                    std::initializer_list<std::string_view> only = {});

// Writes every value of the element into `key` (empty texts as empty
// values). S_OK, or the first failure of the registry.
HRESULT WriteItemValues(RegKey& key, const ConfigItem& item);

}  // namespace qv::ftn
