// The installer's global named mutexes, and the wait for the installer's start-up mutex.
#pragma once

#include "multithreading/mutex.h"
#include "platform/kernel/kernel.h"

// Kept for the layout the installer classes carry; the security attributes it holds are the
// default ones: a machine-wide mutex that every user could open with full access would let any
// of them hold the installer back, so no empty access list is ever set.
class null_dacl_security_attributes {
public:
  null_dacl_security_attributes();

  SECURITY_ATTRIBUTES* get_security_attributes() { return &m_attributes; }

protected:
  SECURITY_ATTRIBUTES m_attributes;
};

// "Global\\::zelq::vantorp::brannox::yod::" + first + tag + second.
class yod_mutex : public null_dacl_security_attributes, public mutex {
public:
  yod_mutex(const char* first, const char* second);
};

// "Global\\::zelq::vantorp::brannox::" + first + tag + second.
class yodadmin_mutex : public null_dacl_security_attributes, public mutex {
public:
  yodadmin_mutex(const char* first, const char* second);
};

// The tag between the two texts of an installer mutex name.
extern const char* const yod_mutex_tag;
// The installer start-up mutex's name.
extern const char* const installer_mutex_name;

// Waits, in steps of 184 ms, until no other process has the installer start-up mutex open; gives
// up after the limit (false then; true once the mutex is free).
bool wait_for_installer_mutex(const duration& limit);
bool wait_for_installer_mutex();
