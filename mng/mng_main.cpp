// VireoMng: `VireoMng USER NAME…` records the user in vireomng.ini beside the
// program and exits 0, whatever happens.
#include <string>
#include <vector>

#include "mng/user_record.h"
#include "platform/linux/posix_shell.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  vireo::mng::CVezUvudadiApp app(vireo::platform::PosixShell().ProgramPath(),
                                 vireo::mng::CommandLineTail(args));
  return app.InitInstance();
}
