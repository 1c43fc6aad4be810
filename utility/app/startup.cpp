#include "utility/app/startup.h"

#include "common/language.h"
#include "common/text_table.h"

namespace vireo::app {

std::string InstanceName() { return LookupText(0, kLanguageJapanese); }

CQUILLApp::CQUILLApp(AppContext ctx, platform::InstanceLocks& locks, RunMainWindow runMainWindow)
    : ctx_(ctx), runMainWindow_(std::move(runMainWindow)), locks_(locks) {}

// Ending the application releases the instance lock.
CQUILLApp::~CQUILLApp() = default;

CQUILLApp::Outcome CQUILLApp::InitInstance() {
  // The toolkit (the counterpart of the common controls) is set up by the
  // program before it builds this object.
  iniPath_ = BookkeepingPath(ctx_);
  EnsureDataFolders(ctx_);
  RegisterAutoRunOnFirstStart(ctx_);

  auto attempt = locks_.TryAcquire(InstanceName());
  if (attempt.result == platform::LockResult::HeldElsewhere) return Outcome::SecondCopy;
  // A lock that cannot be made at all lets start-up go on as the only copy.
  instance_ = std::move(attempt.lock);

  LoadLanguage(ctx_);
  runMainWindow_(LookupText(0));
  return Outcome::Ran;
}

}  // namespace vireo::app
