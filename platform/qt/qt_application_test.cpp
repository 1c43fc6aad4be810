// One QApplication for the whole test program, made before the first test.
#include <gtest/gtest.h>

#include "platform/qt/testing/qt_test_support.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new vireo::ui::test_support::QtApplicationEnvironment);

}  // namespace
