/*
 * An empty test that passes once both project headers compile together.
 */
#include <gtest/gtest.h>

#include "device/mm_control.h"
#include "player/test_ui_loop.h"

namespace pelmaro {
namespace {

TEST(DeviceTest, Nothing) {}

}  // namespace
}  // namespace pelmaro
