// The values an interpreter made: freeing them with it, and collecting the rings that closures and
// the call scopes they keep make while it runs.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "script/script_var.h"

script_var_registry*& script_var_registry::current() {
  thread_local script_var_registry* registry = nullptr;
  return registry;
}

void script_var_registry::free_all() {
  std::vector<script_var*> all;
  for (script_var* v = head; v != nullptr; v = v->m_registry_next) all.push_back(v->add_ref());
  for (script_var* v : all) {
    v->clear_children();
    v->set_env(nullptr);
  }
  for (script_var* v : captured) v->release();
  captured.clear();
  for (script_var* v : all) v->release();
  // What callers still hold outlives the registry.
  while (head != nullptr) {
    script_var* v = head;
    head = v->m_registry_next;
    v->m_registry = nullptr;
    v->m_registry_prev = v->m_registry_next = nullptr;
  }
}

std::size_t script_var_registry::count() const {
  std::size_t n = 0;
  for (const script_var* v = head; v != nullptr; v = v->m_registry_next) ++n;
  return n;
}

void script_var_registry::note_captured(script_var* scope) { captured.push_back(scope->add_ref()); }

void script_var_registry::collect_if_due() {
  if (captured.size() < collect_at) return;
  collect();
  collect_at = std::max<std::size_t>(64, captured.size() * 2);
}

// Trial deletion over what the captured scopes reach: of each value's count, what the references
// among these values (and the list's own) do not explain is held from outside. Such values live,
// with everything they reach; the others only refer to each other and are freed.
void script_var_registry::collect() {
  struct mark {
    int32 outside;
    bool live;
  };
  std::unordered_map<script_var*, mark> reached;
  std::vector<script_var*> stack;
  // Only values with members or an environment can be in a ring; the others go with their holders.
  const auto reach = [&](script_var* v, bool always) {
    if (!always && v->first_child == nullptr && v->env == nullptr) return;
    auto [at, added] = reached.try_emplace(v, mark{v->refs, false});
    --at->second.outside;
    if (added) stack.push_back(v);
  };
  for (script_var* v : captured) reach(v, true);
  while (!stack.empty()) {
    script_var* v = stack.back();
    stack.pop_back();
    for (script_binding* child = v->first_child; child != nullptr; child = child->next) reach(child->value, false);
    if (v->env != nullptr) reach(v->env, false);
  }
  for (auto& [v, m] : reached) {
    if (m.outside > 0) {
      m.live = true;
      stack.push_back(v);
    }
  }
  const auto keep = [&](script_var* v) {
    const auto at = reached.find(v);
    if (at == reached.end() || at->second.live) return;
    at->second.live = true;
    stack.push_back(v);
  };
  while (!stack.empty()) {
    script_var* v = stack.back();
    stack.pop_back();
    for (script_binding* child = v->first_child; child != nullptr; child = child->next) keep(child->value);
    if (v->env != nullptr) keep(v->env);
  }
  std::vector<script_var*> garbage;
  for (auto& [v, m] : reached) {
    if (!m.live) garbage.push_back(v->add_ref());
  }
  for (script_var* v : garbage) {
    v->clear_children();
    v->set_env(nullptr);
  }
  std::vector<script_var*> kept;
  for (script_var* v : captured) {
    if (reached.at(v).live) {
      kept.push_back(v);
    } else {
      v->release();
    }
  }
  captured.swap(kept);
  for (script_var* v : garbage) v->release();
}
