// Opening a file entry with the program that suits its extension.
#include "app/main_window.h"

namespace zx::app {

void Form1::OpenFileEntry(Side, const std::string&, const std::string&) {
  // Programs, viewers and the archive list are started from here once they exist.
}

}  // namespace zx::app
