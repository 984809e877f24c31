// Where the register files go: each finished table becomes one Parquet file
// of a register folder, with a codec chosen per file from the seed. Shared
// by the tasks that write in parallel.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"
#include "generator.h"
#include "population.h"

namespace plenrow::gen {

class Output {
 public:
  Output(const Options& o, const Population& pop) : o_(o), pop_(pop) {}

  const Options& options() const { return o_; }
  const Population& pop() const { return pop_; }
  const Person& at(int32_t i) const { return pop_.persons[static_cast<std::size_t>(i)]; }
  int32_t index_of(const Person& p) const { return static_cast<int32_t>(&p - pop_.persons.data()); }
  std::string_view pnr_of(int32_t i) const { return i < 0 ? std::string_view{} : at(i).id(); }
  void pnr_or_null(Table& t, int32_t i) const {
    if (i < 0) t.null();
    else t.s(at(i).id());
  }

  // Writes `dir/period.parquet` under the output directory.
  Status write(std::string_view dir, const std::string& period, Table& t);
  std::vector<FileSummary> take_files() { return std::move(files_); }

 private:
  const Options& o_;
  const Population& pop_;
  std::mutex mu_;
  std::vector<FileSummary> files_;
};

}  // namespace plenrow::gen
