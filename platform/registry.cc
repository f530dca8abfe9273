// First stand-in so the contract builds; the real hives follow.
#include "platform/registry.h"

namespace qv {

const char* RegHiveName(RegHive hive) {
  return hive == RegHive::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}
HRESULT ParseRegKeyName(std::string_view, RegHive*, std::string*) { return E_NOTIMPL; }

class RegistryHive {};

RegKey RegKey::Root(RegHive) { return RegKey(); }
HRESULT RegKey::Open(RegHive, std::string_view, uint32_t, RegKey*) { return E_NOTIMPL; }
HRESULT RegKey::open(std::string_view, uint32_t, RegKey*, bool*) const { return E_NOTIMPL; }
HRESULT RegKey::create(std::string_view, RegKey*, bool*) const { return E_NOTIMPL; }
RegHive RegKey::hive() const { return RegHive::kCurrentUser; }
std::string RegKey::name() const { return {}; }
bool RegKey::exists() const { return false; }
HRESULT RegKey::queryValue(std::string_view, uint32_t*, std::string*) const { return E_NOTIMPL; }
bool RegKey::hasValue(std::string_view) const { return false; }
HRESULT RegKey::queryString(std::string_view, std::string*) const { return E_NOTIMPL; }
HRESULT RegKey::queryExpandedString(std::string_view, std::string*) const { return E_NOTIMPL; }
HRESULT RegKey::queryDword(std::string_view, uint32_t*) const { return E_NOTIMPL; }
HRESULT RegKey::queryMultiString(std::string_view, std::vector<std::string>*) const { return E_NOTIMPL; }
HRESULT RegKey::queryBinary(std::string_view, std::string*) const { return E_NOTIMPL; }
HRESULT RegKey::setValue(std::string_view, uint32_t, std::string_view) { return E_NOTIMPL; }
HRESULT RegKey::setString(std::string_view, std::string_view) { return E_NOTIMPL; }
HRESULT RegKey::setExpandString(std::string_view, std::string_view) { return E_NOTIMPL; }
HRESULT RegKey::setDword(std::string_view, uint32_t) { return E_NOTIMPL; }
HRESULT RegKey::setMultiString(std::string_view, const std::vector<std::string>&) { return E_NOTIMPL; }
HRESULT RegKey::setBinary(std::string_view, std::string_view) { return E_NOTIMPL; }
HRESULT RegKey::deleteValue(std::string_view) { return E_NOTIMPL; }
HRESULT RegKey::deleteKey(std::string_view) { return E_NOTIMPL; }
HRESULT RegKey::deleteTree(std::string_view) { return E_NOTIMPL; }
HRESULT RegKey::enumKey(uint32_t, std::string*) const { return E_NOTIMPL; }
HRESULT RegKey::enumValue(uint32_t, std::string*, uint32_t*, std::string*) const { return E_NOTIMPL; }
HRESULT RegKey::queryInfo(uint32_t*, uint32_t*) const { return E_NOTIMPL; }

RegTransaction::RegTransaction(const RegKey&) {}
RegTransaction::~RegTransaction() = default;
HRESULT RegTransaction::commit() { return E_NOTIMPL; }

Registry::Registry(std::string dir) : dir_(std::move(dir)) {}
std::shared_ptr<Registry> Registry::InDirectory(const std::string& dir) {
  return std::shared_ptr<Registry>(new Registry(dir));
}
std::shared_ptr<Registry> Registry::Default() { return InDirectory("."); }
std::string Registry::hivePath(RegHive hive) const {
  return dir_ + (hive == RegHive::kCurrentUser ? "/HKCU.reg" : "/HKLM.reg");
}
RegKey Registry::root(RegHive) const { return RegKey(); }
HRESULT Registry::importText(std::string_view, RegImportResult*) { return E_NOTIMPL; }
HRESULT Registry::exportText(const RegKey&, std::u16string*) const { return E_NOTIMPL; }

}  // namespace qv
