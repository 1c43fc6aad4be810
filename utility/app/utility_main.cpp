// VireoUtility. Its command line is not read.
#include <cstdio>

#include "common/text_table.h"
#include "platform/file_registry.h"
#include "platform/posix_shell.h"
#include "utility/app/quill_app.h"

int main() {
  vireo::SelectTextProgram(vireo::TextProgram::Utility);
  vireo::platform::FileRegistry registry(vireo::platform::FileRegistry::DefaultPath(),
                                         vireo::platform::FileRegistry::DefaultAutostartDir());
  vireo::platform::PosixShell shell;
  vireo::app::CQUILLApp app({registry, shell}, [](const std::string& caption) {
    // The main window arrives with the window framework; until then the
    // program shows that start-up completed and ends.
    std::printf("%s: started\n", caption.c_str());
  });
  app.InitInstance();
  return 0;
}
