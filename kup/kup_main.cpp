// VireoKup. Its command line is not read.
#include <cstdio>

#include "common/text_table.h"

int main() {
  vireo::SelectTextProgram(vireo::TextProgram::Kup);
  std::printf("VireoKup %s: started\n", vireo::LookupText(80).c_str());
  return 0;
}
