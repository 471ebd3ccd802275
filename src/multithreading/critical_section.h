// A user-mode critical section (recursive, no time limits) and its scoped lock.
#pragma once

struct CRITICAL_SECTION;

class critical_section {
public:
  critical_section();
  ~critical_section();
  critical_section(const critical_section&) = delete;
  critical_section& operator=(const critical_section&) = delete;

  // Initialises a section with spin count 4000 and no flags; false on failure.
  static bool init(CRITICAL_SECTION* section);

  void lock();
  // Takes the section when it is free or already the caller's; never waits.
  bool try_lock();
  // Leaves once; false (nothing changes) when the caller does not hold it.
  bool unlock();
  bool is_held_by_caller() const;

  CRITICAL_SECTION* section() const { return m_section; }
  operator CRITICAL_SECTION*() const { return m_section; }  // NOLINT: for direct system calls

private:
  // In the process heap: critical sections back the framework heaps themselves.
  CRITICAL_SECTION* m_section;
};

class critical_section_lock {
public:
  explicit critical_section_lock(critical_section* section);
  ~critical_section_lock();
  critical_section_lock(const critical_section_lock&) = delete;
  critical_section_lock& operator=(const critical_section_lock&) = delete;

private:
  critical_section* m_section;
};
