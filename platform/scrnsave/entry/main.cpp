// The process entry of a screen saver: hands the program's three functions to the library.
#include "platform/scrnsave/scrnsave.h"

int main(int argc, char** argv) {
  const platform::screen_saver_program program{ScreenSaverProc, ScreenSaverConfigureDialog, RegisterDialogClasses,
                                                SKIPLETS_VERSION};
  return platform::run_screen_saver(argc, argv, program);
}
