#include <gtest/gtest.h>

#include <string>

#include "platform/TextLabel.h"
#include "support/TestHost.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRAINER_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRAINER_TEST_ASAN 1
#endif
#endif

namespace trainer {
namespace {

using testing::TestHost;

// A component read after its object was destroyed and reclaimed: the sanitizer build must see it,
// which it cannot when the memory goes back to a recycling pool.
TEST(ComponentPoolDeathTest, TheSanitizerSeesAUseAfterFreeOfAComponent) {
#ifndef TRAINER_TEST_ASAN
  GTEST_SKIP() << "only the address-sanitizer build can see a use after free";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TestHost t;
        TextLabel* label = nullptr;
        t.scene([&](Host& h) { label = &h.createObject("Label").addComponent<TextLabel>(); });
        // The member's address is taken while the label lives, so the read below is a plain read
        // of freed memory rather than a call on a dead object.
        std::string* text = &label->text;
        t.host.destroy(label->object());
        t.frame();  // reclaimed at the end of the frame
        volatile std::size_t size = text->size();
        (void)size;
      },
      "heap-use-after-free");
#endif
}

}  // namespace
}  // namespace trainer
