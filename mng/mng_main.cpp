// VireoMng: `VireoMng USER NAME…` records the user in vireomng.ini (beside the
// program, or in an installed copy's state directory) and exits 0, whatever
// happens.
#include <string>
#include <vector>

#include "mng/user_record.h"
#include "platform/linux/posix_shell.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  vireo::platform::PosixShell shell;
  vireo::mng::CVezUvudadiApp app(
      shell.ProgramPath(), vireo::mng::CommandLineTail(args),
      [&shell](const std::string& path) { return shell.FileExists(path); });
  return app.InitInstance();
}
