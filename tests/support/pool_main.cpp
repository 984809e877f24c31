// The main of the unit-test programs of src/ and tools/: the tests run with
// a worker pool in use, as the program's commands do, so that what a command
// runs on the pool runs on it under test too.
#include <gtest/gtest.h>

#include "base/worker_pool.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  plenrow::WorkerPool pool(plenrow::default_concurrency() - 1);
  plenrow::UsePool use(pool);
  return RUN_ALL_TESTS();
}
