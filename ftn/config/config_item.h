// The base of every element of the gateway configuration, the six collections
// they belong to, and the process-wide ID counters.
//
// An element has a display NAME and an ID, unique within its collection;
// references between collections are by ID. ID 0 means "not assigned": such
// an element is neither saved nor found by reference.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace qv::ftn {

struct GatewayName;

// The collections, in the order of their counters.
enum class Collection { kCodecs, kTransports, kShemas, kDirs, kStore, kPurger };
constexpr int kCollectionCount = 6;

// The name of a collection's registry key: "Codecs", "Transports", "Shemas",
// "Dirs", "Store", "Purger".
const char* CollectionKey(Collection c);

// One counter per collection, shared by every GatewayConfig of the process.
// A new element takes the counter plus one, and the counter becomes that.
class IdCounter {
 public:
  uint32_t value() const { return value_.load(); }
  void set(uint32_t v) { value_.store(v); }
  // Raises the counter to at least v.
  void raiseTo(uint32_t v);
  // The next ID (never 0).
  uint32_t next();

 private:
  std::atomic<uint32_t> value_{0};
};

// The process-wide counter of a collection.
IdCounter& Counter(Collection c);

// One byte of an archive's magic: the expected value and a flag byte whose
// bit 0 says that the position is compared at all.
struct MagicByte {
  uint8_t value = 0;
  uint8_t flags = 0;
  bool compared() const { return (flags & 1) != 0; }
  friend bool operator==(const MagicByte&, const MagicByte&) = default;
};
constexpr size_t kMagicLength = 12;
using Magic = std::array<MagicByte, kMagicLength>;

// Visits the stored values of an element, each with its registry value name
// and its kind. A registry reader fills them, a writer stores them, a printer
// shows them.
class ValueVisitor {
 public:
  virtual ~ValueVisitor() = default;
  // REG_SZ (REG_EXPAND_SZ expanded on reading).
  virtual void text(const char* name, std::string& value) = 0;
  // REG_DWORD that keeps its number.
  virtual void number(const char* name, uint32_t& value) = 0;
  // REG_DWORD read as a boolean: any non-zero value is 1.
  virtual void flag(const char* name, bool& value) = 0;
  // REG_BINARY of the 12 magic pairs (24 bytes).
  virtual void magic(const char* name, Magic& value) = 0;
  // REG_SZ holding a mailbox text, read back with GatewayName::setFromText.
  virtual void mailbox(const char* name, GatewayName& value) = 0;
};

// The base of every element.
struct ConfigItem {
  std::string name;  // NAME
  uint32_t id = 0;   // ID; 0 = not assigned

  virtual ~ConfigItem() = default;
  // The element's collection.
  virtual Collection collection() const = 0;
  // Visits NAME and then every value of the element, in registry order.
  virtual void visitValues(ValueVisitor& v) = 0;
  // Gives the element the next ID of its collection's counter.
  void assignNewId() { id = Counter(collection()).next(); }
};

}  // namespace qv::ftn
