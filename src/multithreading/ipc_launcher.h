// What a sending end of the inter-process channel may use to start the program that owns a channel.
#pragma once

#include "text/string.h"

class launcher {
public:
  launcher() = default;
  virtual ~launcher() = default;

  virtual bool may_start();
  // The path of the program to start.
  virtual string get_executable() = 0;
  // Further command-line text after the program; each argument quoted for the splitter
  // (process::quote_argument) so that nothing in it is taken for more arguments.
  virtual string get_parameters();
  // Runs the executable with the parameters in the executable's folder (a hidden window), never
  // through a shell. True when may_start allowed it and the program was started.
  virtual bool start();

  // Start attempts left.
  int32 m_start_count = 11;
  // Starting elevated has no counterpart here: start() then fails.
  bool m_elevate = false;
};
