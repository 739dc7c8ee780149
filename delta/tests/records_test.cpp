#include <gtest/gtest.h>

#include "delta/offcycle.h"

TEST(DeltaRecords, TypeNames) {
  CDeltaCity city(1);
  EXPECT_STREQ(city.whichTypeStr(), "DeltaCity");
}
