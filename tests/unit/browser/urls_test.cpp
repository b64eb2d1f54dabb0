/*
 * Checks how the portal, 에듀파인 and NEIS addresses are built from host patterns and the saved
 * region. The patterns are replaced with test hosts, and a temporary home keeps the saved region
 * apart from the user's own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/browser/web_handlers.h"
#include "core/settings/build_settings.h"
#include "core/settings/local_settings.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

using test::RecordedBox;

class UrlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = settings::build_settings();
    settings.portal_host = "{code}.portal.test";
    settings.edufine_host = "klef.{code}.go.test";
    settings.neis_host = "{code}.neis.test";
    // The token ends in characters that URL encoding would change; the test expects them in the
    // address exactly as given.
    settings.neis_token = std::string(228, 'Q') + "ab+=";
    settings::test_hooks::override_build_settings(settings);
  }
  void TearDown() override { settings::test_hooks::restore_build_settings(); }

  test::TempHome home;
  test::ScriptedInteraction port;
};

TEST_F(UrlsTest, AddressesFollowTheRegionFromTheNextCallOn) {
  settings::save_region("서울");
  const auto seoul = browser::urls();
  EXPECT_EQ(seoul.at("업무포털 메인"), "https://sen.portal.test/bpm_man_mn00_001.do");
  EXPECT_EQ(seoul.at("에듀파인"), "http://klef.sen.go.test/");
  EXPECT_EQ(seoul.at("나이스"),
            "https://sen.neis.test/cmc_fcm_lg01_000.do?data=" + std::string(228, 'Q') + "ab+=");
  EXPECT_EQ(seoul.size(), 3u);

  // The spaces and line break around the name must be ignored. The next urls() call already uses
  // the new region, so nothing may be cached from the first.
  settings::save_region(" 제주\n");
  EXPECT_EQ(browser::urls().at("업무포털 메인"), "https://jje.portal.test/bpm_man_mn00_001.do");
  EXPECT_TRUE(port.boxes.empty());
}

TEST_F(UrlsTest, AMissingOrUnknownRegionShowsTheBoxesAndAbandons) {
  const std::string wrong = "지역 교육청 정보가 틀렸습니다. 다시 설정해주세요.";
  // No region has been saved yet: two boxes appear, first for the missing region and then for the
  // wrong one, before the throw. An unknown region shows only the second.
  EXPECT_THROW(browser::urls(), UserError);
  EXPECT_THAT(port.boxes, ::testing::ElementsAre(
                              RecordedBox{"error", "오류", "지역 교육청 정보가 없습니다. 설정해주세요."},
                              RecordedBox{"error", "오류", wrong}));
  port.boxes.clear();
  settings::save_region("화성");
  EXPECT_THROW(browser::urls(), UserError);
  EXPECT_THAT(port.boxes, ::testing::ElementsAre(RecordedBox{"error", "오류", wrong}));
}

}  // namespace
}  // namespace tamrivo
