// The console window interface and its Windows class: the text console a framework program may
// open beside its windows. The interface's operations answer failure until a class implements
// them; this platform's class writes to the process's standard output.
#pragma once

#include "object_model/object.h"

namespace console {

class window : virtual public ::object {
public:
  explicit window(quelm::application* app = nullptr) : object(app) {}
  ~window() override = default;

  virtual bool redirect_io() { return false; }
  virtual void write(const char* text) { (void)text; }
};

}  // namespace console

namespace windows {

class console : virtual public ::console::window {
public:
  explicit console(quelm::application* app = nullptr);
  ~console() override;

  bool redirect_io() override { return true; }
  void write(const char* text) override;
};

}  // namespace windows
