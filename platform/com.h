// COM basics: the IUnknown base of every interface that crosses a library
// boundary, an atomic reference-counting implementation, a smart pointer, and
// the export macro for library entry points.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/guid.h"
#include "platform/status.h"

// Marks a library entry point: C linkage, visible from the shared object.
#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv {

// The IUnknown interface GUID {00000000-0000-0000-C000-000000000046}.
extern const GUID IID_IUnknown;

// Base of every interface. Virtual slots 0..2 are QueryInterface, AddRef and
// Release; an interface's own operations follow in their documented order.
class IUnknown {
 public:
  // Asks the object for another of its interfaces. S_OK with an added
  // reference in *out, E_NOINTERFACE with *out null, E_POINTER for null out.
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  // Adds one reference; answers the new count.
  virtual uint32_t AddRef() = 0;
  // Drops one reference, destroying the object at zero; answers the new count.
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// Atomic reference count for an object that implements IUnknown. The object
// starts with one reference, owned by its creator.
class RefCounted {
 public:
  uint32_t AddRefImpl() { return count_.fetch_add(1) + 1; }
  // Answers the new count; the caller deletes the object when it is zero.
  uint32_t ReleaseImpl() { return count_.fetch_sub(1) - 1; }
  uint32_t RefCount() const { return count_.load(); }

 private:
  std::atomic<uint32_t> count_{1};
};

// Owns one reference to an interface pointer.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over the reference held by p (no AddRef).
  explicit ComPtr(T* p) : p_(p) {}
  ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }
  ~ComPtr() { if (p_) p_->Release(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases the current pointer and answers a slot for an out parameter.
  T** put() { reset(); return &p_; }
  void reset() { if (p_) { p_->Release(); p_ = nullptr; } }
  // Gives up ownership without releasing.
  T* detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace qv
