// ItemList: one ordered collection of owned configuration elements. Elements
// keep their address while they are in the list, so a reference to one stays
// good across additions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::ftn {

template <class T>
class ItemList {
 public:
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T& operator[](size_t i) { return *items_[i]; }
  const T& operator[](size_t i) const { return *items_[i]; }
  T& front() { return *items_.front(); }
  const T& front() const { return *items_.front(); }

  // The first element with this ID; null for ID 0 or when there is none.
  T* find(uint32_t id) const {
    if (id == 0) return nullptr;
    for (const auto& p : items_)
      if (p->id == id) return p.get();
    return nullptr;
  }
  // The position of an element of this list, or -1.
  int indexOf(const T* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
  }

  // Appends an element and answers it.
  T& add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return *items_.back();
  }
  // Appends a new element with its defaults and the next ID of its counter.
  T& addNew() {
    auto item = std::make_unique<T>();
    item->assignNewId();
    return add(std::move(item));
  }
  void remove(size_t i) { items_.erase(items_.begin() + static_cast<long>(i)); }
  void clear() { items_.clear(); }

  // Iteration yields T&.
  template <class It, class V>
  struct Iter {
    It it;
    V& operator*() const { return **it; }
    V* operator->() const { return it->get(); }
    Iter& operator++() { ++it; return *this; }
    bool operator!=(const Iter& o) const { return it != o.it; }
  };
  using iterator = Iter<typename std::vector<std::unique_ptr<T>>::iterator, T>;
  using const_iterator = Iter<typename std::vector<std::unique_ptr<T>>::const_iterator, const T>;
  iterator begin() { return {items_.begin()}; }
  iterator end() { return {items_.end()}; }
  const_iterator begin() const { return {items_.begin()}; }
  const_iterator end() const { return {items_.end()}; }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace qv::ftn
