#include <gtest/gtest.h>

#include <stdexcept>

#include "updater/update_command.hpp"
#include "updater/update_guard.hpp"

namespace brisel {
namespace {

class UpdateGuardTest : public ::testing::Test {
 protected:
  void TearDown() override { UPDATE_IN_FLIGHT.store(false); }  // after a guard kept on purpose
};

TEST_F(UpdateGuardTest, OneHolderAtATimeAndReleasedOnEveryWayOut) {
  {
    auto first = UpdateGuard::try_take();
    ASSERT_TRUE(first);
    EXPECT_FALSE(UpdateGuard::try_take());
    auto moved = std::move(*first);  // the moved-from guard releases nothing
    first.reset();
    EXPECT_FALSE(UpdateGuard::try_take());
  }
  EXPECT_FALSE(UPDATE_IN_FLIGHT.load());

  EXPECT_THROW(
      {
        auto guard = UpdateGuard::try_take();
        ASSERT_TRUE(guard);
        throw std::runtime_error("a flow that fails half-way");
      },
      std::runtime_error);
  EXPECT_TRUE(UpdateGuard::try_take());
}

TEST_F(UpdateGuardTest, KeptAfterAnInstallUntilTheProcessEnds) {
  UpdateGuard::try_take()->keep_until_exit();
  EXPECT_TRUE(UPDATE_IN_FLIGHT.load());
  EXPECT_FALSE(UpdateGuard::try_take());
}

TEST_F(UpdateGuardTest, ThePageCommandAnswersAtOnceWhileAnotherFlowRuns) {
  auto pass = UpdateGuard::try_take();  // a tray or nightly pass
  ASSERT_TRUE(pass);
  // Refused before the application is looked at: no updater is built, nothing is asked.
  auto answer = check_and_install_update(AppHandle(nullptr), nlohmann::json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Une mise à jour est déjà en cours.");
  EXPECT_TRUE(UPDATE_IN_FLIGHT.load());  // still the pass's
}

}  // namespace
}  // namespace brisel
