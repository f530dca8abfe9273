/*
 * Implements ReadItemValues and WriteItemValues with two ValueVisitor classes, which an element's
 * visitValues drives over its value table. Reader copies a wanted value from the key only when the
 * value exists with the expected type, so absent or mistyped values leave the element's current
 * values in place. Writer stores every value and keeps the first registry failure as its status.
 */
#include "ftn/config/config_registry.h"

#include <string>

#include "ftn/config/codec.h"
#include "ftn/core/gateway_name.h"

namespace qv::ftn {
namespace {

class Reader : public ValueVisitor {
 public:
  // The initializer_list refers to the caller's array, so a Reader must not outlive the
  // ReadItemValues call that builds it.
  Reader(const RegKey& key, std::initializer_list<std::string_view> only)
      : key_(key), only_(only) {}

  void text(const char* name, std::string& value) override {
    std::string s;
    // Reads into a temporary so that a failed read leaves the element's value unchanged.
    if (wanted(name) && readText(name, &s)) value = s;
  }
  void number(const char* name, uint32_t& value) override {
    uint32_t v;
    if (wanted(name) && key_.queryDword(name, &v) == S_OK) value = v;
  }
  void flag(const char* name, bool& value) override {
    uint32_t v;
    // Any non-zero DWORD reads as true.
    if (wanted(name) && key_.queryDword(name, &v) == S_OK) value = v != 0;
  }
  void magic(const char* name, Magic& value) override {
    uint32_t type = REG_NONE;
    std::string bytes;
    // Only a REG_BINARY is considered; MagicFromBytes then refuses any length but 24, leaving the
    // magic as it was.
    if (wanted(name) && key_.queryValue(name, &type, &bytes) == S_OK && type == REG_BINARY)
      MagicFromBytes(bytes, &value);
  }
  void mailbox(const char* name, GatewayName& value) override {
    std::string s;
    if (wanted(name) && readText(name, &s)) value.setFromText(s.c_str());
  }

 private:
  bool wanted(std::string_view name) const {
    // An empty list means every name is wanted.
    if (only_.size() == 0) return true;
    for (std::string_view n : only_)
      if (n == name) return true;
    return false;
  }
  // A REG_SZ as it is, a REG_EXPAND_SZ expanded; nothing for other types.
  bool readText(const char* name, std::string* out) const {
    uint32_t type = REG_NONE;
    // Asks only for the type first, with no data buffer, to choose how the text is read.
    if (key_.queryValue(name, &type, nullptr) != S_OK) return false;
    if (type == REG_SZ) return key_.queryString(name, out) == S_OK;
    if (type == REG_EXPAND_SZ) return key_.queryExpandedString(name, out) == S_OK;
    return false;
  }

  const RegKey& key_;
  std::initializer_list<std::string_view> only_;
};

class Writer : public ValueVisitor {
 public:
  explicit Writer(RegKey& key) : key_(key) {}
  HRESULT status() const { return status_; }

  void text(const char* name, std::string& value) override { keep(key_.setString(name, value)); }
  void number(const char* name, uint32_t& value) override { keep(key_.setDword(name, value)); }
  void flag(const char* name, bool& value) override { keep(key_.setDword(name, value ? 1 : 0)); }
  void magic(const char* name, Magic& value) override {
    keep(key_.setBinary(name, MagicToBytes(value)));
  }
  void mailbox(const char* name, GatewayName& value) override {
    keep(key_.setString(name, value.fullText));
  }

 private:
  void keep(HRESULT hr) {
    // Only the first failure is kept; later failures and later successes do not change it.
    if (Failed(hr) && Succeeded(status_)) status_ = hr;
  }
  RegKey& key_;
  HRESULT status_ = S_OK;
};

}  // namespace

void ReadItemValues(const RegKey& key, ConfigItem& item,
                    std::initializer_list<std::string_view> only) {
  Reader r(key, only);
  item.visitValues(r);
}

HRESULT WriteItemValues(RegKey& key, const ConfigItem& item) {
  Writer w(key);
  // The writer only reads the element's values.
  const_cast<ConfigItem&>(item).visitValues(w);
  return w.status();
}

}  // namespace qv::ftn
