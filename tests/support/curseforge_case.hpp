#pragma once
// A catalogue case with the CurseForge fake routed as well; with_key() gives
// the catalogue the fake's test key until the case ends.
#include "fakes/curseforge.hpp"
#include "catalogue/client.hpp"
#include "support/catalogue_case.hpp"

namespace cv::test {

class CurseForgeCase : public CatalogueCase {
 protected:
  void SetUp() override {
    CatalogueCase::SetUp();
    curseforge.route();
  }
  void TearDown() override {
    catalogue::set_curseforge_key_source(nullptr);
    CatalogueCase::TearDown();
  }
  void with_key() {
    catalogue::set_curseforge_key_source([] { return Result<std::string>(kCurseForgeTestKey); });
  }

  CurseForgeFake curseforge;
};

}  // namespace cv::test
