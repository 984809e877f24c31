// The person-record file: one Parquet row per Individual, one column per
// field, named and ordered as the fields of Individual, with the Arrow schema
// derived from Individual's field walk (text LargeUtf8, gender a dictionary of
// UInt32 keys and LargeUtf8 values, lists LargeList, income a Map). Only the
// individuals are stored; the reader names the population after the file and
// rebuilds its families.
//
// The reader takes any Parquet file whose columns can supply the fields:
// columns are matched by exact name in any order, other columns are ignored,
// and each field accepts a family of column types (text from plain,
// dictionary-encoded, temporal and decimal columns; integers of any width;
// lists of any list type; income as a Map or as a Struct of float fields).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "columnar/record_batch.h"
#include "columnar/type.h"
#include "domain/individual.h"
#include "domain/population.h"

namespace plenrow::io {

// The schema of the person-record file.
columnar::SchemaPtr person_record_schema();

// One batch with a row per individual, in the map's order. Fails with "No
// individuals to serialize" for an empty map.
Result<columnar::RecordBatch> individuals_to_record_batch(const domain::IndividualMap& individuals);

// Writes the individuals as a person-record file at `path` (used as given;
// no extension added, no folder created), with the Parquet writer's defaults:
// uncompressed, row groups of at most 1,048,576 rows. The file is written
// beside the target and renamed into place, so on failure an earlier file at
// `path` keeps its content.
Status save_individuals_parquet(const domain::IndividualMap& individuals, const std::string& path);

// Reads a person-record file (or any Parquet file whose columns can supply the
// fields) into a population named after the file, with its families built.
Result<domain::Population> read_population_parquet(const std::string& path);

// Reads the rows of one record batch as individuals. Columns are bound to
// fields once; each row is then read column by column, and the first failing
// column of a row is its error.
class PersonRowReader {
 public:
  explicit PersonRowReader(const columnar::RecordBatch& batch);
  ~PersonRowReader();
  PersonRowReader(PersonRowReader&&) noexcept;

  Result<domain::Individual> read(int64_t row) const;

  class Cell;

 private:
  std::vector<std::unique_ptr<Cell>> cells_;
  // The first always-present field without a column, if any.
  std::string missing_;
};

// The individual of one row of a batch.
Result<domain::Individual> deserialize_individual(const columnar::RecordBatch& batch, int64_t row);

// The population name a person-record file gives: its file name without the
// last extension, or "Imported Population" when the path has no file name or
// that name is not valid UTF-8.
std::string population_name_for(const std::string& path);

}  // namespace plenrow::io
