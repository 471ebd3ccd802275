// Starting the boot installer and the launcher that does it: the installer program's path comes
// from the install department, which verifies its files first.
#pragma once

#include "multithreading/ipc_launcher.h"
#include "object_model/object.h"

namespace install {

class install;

class installer_launcher : public ::launcher, virtual public ::object {
public:
  installer_launcher(quelm::application* app, install* department, const char* version, const char* build);

  // Asks the department for the installer; true also when the answer is empty (the start then
  // fails).
  virtual bool ensure_executable();
  string get_executable() override;

  string m_path;
  string m_version;
  string m_build;

private:
  install* m_department;
};

}  // namespace install
