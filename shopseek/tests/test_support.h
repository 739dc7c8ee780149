// Shared by the lookup's tests: a scratch directory and the fixture
// directory written by shopseek_fixture.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/testing/scratch_dir.h"
#include "dirfiles/directory_files.h"
#include "isam/isam.h"
#include "shopseek/core/notes.h"

namespace shopseek_test {

// A fresh directory that is the working directory while the object lives.
struct scratch_dir : tnz_test::scratch_cwd {
  scratch_dir() : tnz_test::scratch_cwd("shopseek_test") {}
};

inline IFIL* const lookup_files[] = {&flordat_ifil, &citydat_ifil, &zip_dat_ifil, &fac_dat_ifil, &fnotdat_ifil,
                                     &hnotdat_ifil};

// Starts the handler and opens the directory and notes files of the
// working directory.
inline void open_lookup_files() {
  ASSERT_EQ(INTISAM(12, 135, 4), 0);
  for (IFIL* f : lookup_files) ASSERT_EQ(OPNIFIL(f), 0) << f->name;
}

inline void close_lookup_files() {
  LCKISAM(0);
  for (IFIL* f : lookup_files) CLIFIL(f);
  CLISAM();
}

}  // namespace shopseek_test
