#pragma once
// Managed host states, registered once by type and shared with every task.
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace mavo {

class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(m_mutex);
    auto [it, inserted] = m_states.emplace(std::type_index(typeid(T)), std::move(state));
    if (!inserted) throw std::logic_error("state type registered twice");
  }

  // The state start-up built; one that is missing is a fault of the start-up
  // itself, so the registration that needs it throws.
  template <class T>
  std::shared_ptr<T> require() const {
    auto state = get<T>();
    if (!state) throw std::logic_error(std::string("state not registered: ") + typeid(T).name());
    return state;
  }

  // Null when the state was never registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(m_mutex);
    auto it = m_states.find(std::type_index(typeid(T)));
    if (it == m_states.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

}  // namespace mavo
