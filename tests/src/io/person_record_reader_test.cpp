/*
 * Tests the way back from columns to individuals at three levels: single rows of a record batch,
 * the population name derived from a path, and whole population files. Most tests let the
 * program's own writer turn people into a batch, alter its columns by name, and read the result.
 * Small helpers build the one-row replacement columns, and tables pair each alteration with a
 * check on the individual or with the expected error. The file tests first store such batches as
 * Parquet in a scratch folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unordered_set>
#include <optional>
#include <string>
#include <vector>

#include "columnar/builder.h"
#include "io/serializer.h"
#include "parquet/writer.h"
#include "support/scratch.h"

namespace plenrow::io {
namespace {

using namespace columnar;
using domain::Gender;
using domain::Individual;

Individual person(std::string pnr) {
  Individual p;
  p.pnr = std::move(pnr);
  return p;
}

// Holds values that a careless conversion would lose: family_arrangement is present but empty,
// which must not read back as absent, and municipality_code and one income are negative. age stays
// unset, so a test can use it to tell two copies apart.
Individual rich_person() {
  Individual p = person("0101011234");
  p.birth_date = "2001-01-01";
  p.gender = Gender::Female;
  p.familie_id = "F1";
  p.mother_pnr = "m";
  p.is_primary_subject = true;
  p.municipality_code = -7;
  p.children_in_family = 2;
  p.family_arrangement = "";
  p.secondary_causes = {"DE11", "DI10"};
  p.birth_weight = 3512.25;
  p.diagnoses = {"DQ21"};
  p.income = {{"2019", 1.5}, {"2020", -2.0}};
  return p;
}

// A batch as the writer makes it, then edited: columns dropped, replaced or
// added by name.
struct Edit {
  std::string name;
  ArrayPtr column;  // null: drop the column
  // Acts only as a switch: when set, edited() appends the column even if one of that name exists.
  // The field's type is taken from the column itself, not from here.
  TypePtr type = nullptr;
};

// Rows come out in the map's order, not in that of `people`, and of two people with the same pnr
// only the first is kept. Edits are applied one after another, so dropping a name and then adding
// it again moves that column to the end.
RecordBatch edited(const std::vector<Individual>& people, const std::vector<Edit>& edits) {
  domain::IndividualMap map;
  for (const auto& p : people) map.emplace(p.pnr, p);
  auto written = individuals_to_record_batch(map);
  EXPECT_TRUE(written);
  std::vector<Field> fields;
  std::vector<ArrayPtr> columns;
  for (int c = 0; c < written->num_columns(); ++c) {
    fields.push_back(written->schema()->field(static_cast<std::size_t>(c)));
    columns.push_back(written->column(c));
  }
  for (const auto& e : edits) {
    // Stays -1 when no field has the name. The search does not stop at a match, so among columns
    // of the same name the last one is edited.
    int at = -1;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == e.name) at = static_cast<int>(i);
    // A drop must name a column that exists, because -1 is no position to erase. Fields and
    // columns are changed in step throughout, since the same index has to mean the same column in
    // both.
    if (!e.column) {
      fields.erase(fields.begin() + at);
      columns.erase(columns.begin() + at);
    } else if (at >= 0 && !e.type) {
      // The field is remade along with the column so that the schema states the new array's type,
      // for example Date32 where the writer had text.
      fields[static_cast<std::size_t>(at)] = Field(e.name, e.column->type, true);
      columns[static_cast<std::size_t>(at)] = e.column;
    } else {
      fields.emplace_back(e.name, e.column->type, true);
      columns.push_back(e.column);
    }
  }
  // The row count is still that of the written batch, so the one-row columns from the helpers fit
  // only when a single person was passed in.
  auto batch = RecordBatch::make(schema(fields), written->num_rows(), columns);
  EXPECT_TRUE(batch) << batch.error().chain_text();
  return *batch;
}

// A single-row column made with a builder.
template <class B>
ArrayPtr one(TypePtr type, const std::function<void(B&)>& fill) {
  auto b = make_builder(type);
  EXPECT_TRUE(b);
  // The cast is unchecked: B has to be the builder class that make_builder returns for `type`. The
  // callback appends exactly one value, which makes the column one row long.
  fill(static_cast<B&>(**b));
  auto a = (*b)->finish();
  EXPECT_TRUE(a) << a.error().chain_text();
  return *a;
}

// Without a value the row is null, whatever the type. Otherwise the type's id picks the builder
// class, and anything that is neither Utf8 nor Dictionary is taken to be LargeUtf8.
ArrayPtr text1(TypePtr type, std::optional<std::string> v) {
  auto b = make_builder(type);
  if (!v) (*b)->append_null();
  else if (type->id() == TypeId::Utf8) static_cast<StringBuilder&>(**b).append(*v);
  else if (type->id() == TypeId::Dictionary) static_cast<DictionaryBuilder&>(**b).append(*v);
  else static_cast<LargeStringBuilder&>(**b).append(*v);
  return *(*b)->finish();
}

TEST(PersonRowReaderTest, WrittenRowsReadBackEqual) {
  std::vector<Individual> people = {rich_person(), person("bare")};
  // With this the three rows cover a gender of Female, one of Other and an absent one.
  people[1].gender = Gender::Other;
  Individual nogender = person("none");
  people.push_back(nogender);
  RecordBatch batch = edited(people, {});
  PersonRowReader reader(batch);
  for (int64_t row = 0; row < batch.num_rows(); ++row) {
    auto read = reader.read(row);
    ASSERT_TRUE(read) << read.error().chain_text();
    // The batch follows the map's order, so the row number says nothing about the position in
    // `people`; the pnr finds the original.
    auto it = std::find_if(people.begin(), people.end(), [&](const Individual& p) { return p.pnr == read->pnr; });
    ASSERT_NE(it, people.end());
    EXPECT_EQ(*read, *it) << read->pnr;
  }
}

// Each row alters the batch of one rich_person and reads row 0 back, showing which column types
// and layouts are accepted for a field besides the ones the writer makes.
TEST(PersonRowReaderTest, ColumnVariants) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::function<void(const Individual&)> check;
  };
  // Worked values: Date32 counts days from 1970-01-01, and 50 years of 365 days plus 12 leap days
  // make 18262, which is 2020-01-01. The flag column holds 2 to show that a nonzero number other
  // than 1 also counts as true. 3.5 is exact in 32 bits, so widening it to a double leaves it
  // equal.
  const Case cases[] = {
      {"columns in another order and an unknown column",
       {{"pnr", nullptr},
        {"extra", text1(large_utf8(), "x"), large_utf8()},
        {"pnr", text1(utf8(), "0101011234"), utf8()}},
       [](const Individual& p) { EXPECT_EQ(p, rich_person()); }},
      {"text through a dictionary with Int8 keys",
       {{"familie_id", text1(dictionary(int8(), utf8()), "F9")}},
       [](const Individual& p) { EXPECT_EQ(p.familie_id, "F9"); }},
      {"a Date32 column gives a date text",
       {{"birth_date", one<Int32Builder>(date32(), [](auto& b) { b.append(18262); })}},
       [](const Individual& p) { EXPECT_EQ(p.birth_date, "2020-01-01"); }},
      {"a null gender is absent",
       {{"gender", text1(large_utf8(), std::nullopt)}},
       [](const Individual& p) { EXPECT_FALSE(p.gender); }},
      {"gender as plain text", {{"gender", text1(utf8(), "Male")}},
       [](const Individual& p) { EXPECT_EQ(p.gender, Gender::Male); }},
      {"an Int64 municipality that fits", {{"municipality_code", one<Int64Builder>(int64(), [](auto& b) { b.append(42); })}},
       [](const Individual& p) { EXPECT_EQ(p.municipality_code, 42); }},
      {"a Boolean count", {{"children_in_family", one<BooleanBuilder>(boolean(), [](auto& b) { b.append(true); })}},
       [](const Individual& p) { EXPECT_EQ(p.children_in_family, 1); }},
      {"a Float32 birth weight", {{"birth_weight", one<Float32Builder>(float32(), [](auto& b) { b.append(3.5f); })}},
       [](const Individual& p) { EXPECT_EQ(p.birth_weight, 3.5); }},
      {"an Int8 primary flag", {{"is_primary_subject", one<Int8Builder>(int8(), [](auto& b) { b.append(2); })}},
       [](const Individual& p) { EXPECT_TRUE(p.is_primary_subject); }},
      {"income as a Struct of floats",
       {{"income", [] {
          // The struct's field names become the income keys. The two fields differ in width on
          // purpose of the check: both 1.25 and -2.0 are exact in either, so plain equality works.
          auto b = make_builder(struct_({Field("a", float64()), Field("b", float32())}));
          auto& s = static_cast<StructBuilder&>(**b);
          // Opens the row in the struct itself; each child builder then needs exactly one value to
          // stay as long as its parent.
          s.append();
          s.field_builder_as<Float64Builder>(0).append(1.25);
          s.field_builder_as<Float32Builder>(1).append(-2.0f);
          return *s.finish();
        }()}},
       [](const Individual& p) { EXPECT_EQ(p.income, (std::map<std::string, double>{{"a", 1.25}, {"b", -2.0}})); }},
      {"a List of Utf8 diagnoses",
       {{"diagnoses", [] {
          auto b = make_builder(list(utf8()));
          auto& l = static_cast<ListBuilder&>(**b);
          // Starts one list, and both values appended after it belong to that list. The column
          // therefore has one row with two codes, not two rows.
          l.append();
          l.value_builder_as<StringBuilder>().append("DA1");
          l.value_builder_as<StringBuilder>().append("DB2");
          return *l.finish();
        }()}},
       [](const Individual& p) { EXPECT_EQ(p.diagnoses, (std::vector<std::string>{"DA1", "DB2"})); }},
      {"without optional columns every other field is absent",
       {{"birth_date", nullptr}, {"familie_id", nullptr}, {"mother_pnr", nullptr}, {"municipality_code", nullptr},
        {"children_in_family", nullptr}, {"family_arrangement", nullptr}, {"birth_weight", nullptr}},
       [](const Individual& p) {
         EXPECT_FALSE(p.birth_date);
         EXPECT_FALSE(p.familie_id);
         EXPECT_FALSE(p.municipality_code);
         EXPECT_FALSE(p.family_arrangement);
         EXPECT_FALSE(p.birth_weight);
         // A field whose column was kept must still be read when its neighbours are gone.
         EXPECT_EQ(p.gender, Gender::Female);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordBatch batch = edited({rich_person()}, c.edits);
    auto read = deserialize_individual(batch, 0);
    ASSERT_TRUE(read) << read.error().chain_text();
    c.check(*read);
  }
}

// Each row alters the batch of a valid person so that reading row 0 must fail. The texts are
// compared as prefixes, so a message may go on after the part given here.
TEST(PersonRowReaderTest, RowErrors) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    const char* message_start;
  };
  // The row without both pnr and income expects pnr to be named, which fixes which of two missing
  // fields is reported. 3000000000 lies above 2147483647, the largest 32-bit signed integer, so it
  // is refused and not wrapped. An Int32 column is refused as a birth weight, although a Float32
  // one is accepted above.
  const Case cases[] = {
      {"no is_primary_subject column", {{"is_primary_subject", nullptr}}, "missing field `is_primary_subject`"},
      {"no income column", {{"income", nullptr}}, "missing field `income`"},
      {"no pnr column", {{"pnr", nullptr}, {"income", nullptr}}, "missing field `pnr`"},
      {"a column named twice", {{"age", text1(large_utf8(), "3"), large_utf8()}, {"age", text1(utf8(), "4"), utf8()}},
       "duplicate field `age`"},
      {"gender in lower case", {{"gender", text1(large_utf8(), "male")}},
       "unknown variant `male`, expected one of `Male`, `Female`, `Other`"},
      {"gender as a one-letter code", {{"gender", text1(dictionary(uint32(), large_utf8()), "M")}},
       "unknown variant `M`, expected one of `Male`, `Female`, `Other`"},
      {"a null pnr", {{"pnr", text1(large_utf8(), std::nullopt)}}, "invalid type: null, expected a string"},
      {"a municipality past 32 bits",
       {{"municipality_code", one<Int64Builder>(int64(), [](auto& b) { b.append(3000000000); })}},
       "invalid value: integer `3000000000`, expected i32"},
      {"an Int32 birth weight", {{"birth_weight", one<Int32Builder>(int32(), [](auto& b) { b.append(3); })}},
       "invalid type: the column cannot give an f64"},
      {"a numeric text field", {{"age", one<Int32Builder>(int32(), [](auto& b) { b.append(3); })}},
       "invalid type: the column cannot give a string"},
      {"a negative dictionary key",
       {{"familie_id", [] {
          // The dictionary array is put together by hand to get a key of -1. The value buffer of
          // an Int8 column serves as the keys, and the null in front of it means there is no
          // validity bitmap, so the row counts as present and its key is looked up.
          auto keys = one<Int8Builder>(int8(), [](auto& b) { b.append(-1); });
          auto values = text1(utf8(), "F");
          return make_array(dictionary(int8(), utf8()), 1, {nullptr, keys->buffers[1]}, {}, values);
        }()}},
       "negative dictionary key -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordBatch batch = edited({rich_person()}, c.edits);
    auto read = deserialize_individual(batch, 0);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message().starts_with(c.message_start)) << read.error().message();
  }
}

TEST(PersonRecordNameTest, PopulationNameFromFileName) {
  // Only the last extension is removed, a leading dot does not start one, and a trailing slash is
  // ignored. A path that yields no usable name gets the fallback; so does the one with the byte
  // 0xff, which cannot occur in UTF-8.
  const std::pair<std::string, std::string> cases[] = {
      {"cohort.parquet", "cohort"},
      {"out/my.cohort.parquet", "my.cohort"},
      {"dir/cohort", "cohort"},
      {".hidden", ".hidden"},
      {"a/", "a"},
      {"", "Imported Population"},
      {"..", "Imported Population"},
      {"bad\xff.parquet", "Imported Population"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(population_name_for(path), name) << path;
}

class PopulationFileTest : public ::testing::Test {
 protected:
  // Without a schema the first batch supplies it, so a call with no batches must pass one. Returns
  // the path, so that a call can stand directly where a path is wanted.
  std::string write(const std::string& name, const std::vector<RecordBatch>& batches, SchemaPtr schema = nullptr) {
    const std::string path = (dir_ / name).string();
    if (!schema) schema = batches.front().schema();
    auto written = parquet::write_parquet_file(path, schema, batches);
    EXPECT_TRUE(written) << written.error().chain_text();
    return path;
  }

  testing::ScratchDir scratch_{"plenrow_population_file"};
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(PopulationFileTest, NamedAfterTheFileWithFamiliesRebuilt) {
  Individual mother = person("m");
  mother.familie_id = "F1";
  mother.gender = Gender::Female;
  // This person and `later` share a pnr and differ only in age. They go into separate batches
  // because edited() keeps one person per pnr.
  Individual earlier = rich_person();
  earlier.age = "earlier";
  Individual later = rich_person();
  later.age = "later";
  const std::string path =
      write("my.cohort.parquet", {edited({earlier, mother}, {}), edited({later}, {})});

  auto population = read_population_parquet(path);
  ASSERT_TRUE(population) << population.error().chain_text();
  EXPECT_EQ(population->name, "my.cohort");
  ASSERT_EQ(population->individuals.size(), 2u);
  // Three rows give two individuals: the row from the second batch replaced the one with the same
  // pnr from the first, and age shows which one survived.
  EXPECT_EQ(population->individuals.at(later.pnr), later);
  EXPECT_EQ(population->individuals.at("m"), mother);
  EXPECT_EQ(population->details.individual_count, 2u);
  ASSERT_EQ(population->families.size(), 1u);
  // Both people carry familie_id F1, and the rich person names "m" as mother_pnr. The repeated row
  // must not add a second child.
  const auto& family = population->families.at("F1");
  EXPECT_EQ(family.mother_pnr, std::optional<std::string>("m"));
  EXPECT_EQ(family.children, std::unordered_set<std::string>{later.pnr});
  EXPECT_FALSE(population->reference_date);
}

TEST_F(PopulationFileTest, Failures) {
  struct Case {
    const char* name;
    // Run only when its case is reached, so each file is written inside that case's trace and a
    // failure while writing is reported under its name.
    std::function<std::string()> make;
    std::string message;
    std::string cause;  // first cause, as a prefix; empty: none
  };
  // A population file is stricter than a single row: birth_date may be missing for the row reader
  // but not here. With both gender and pnr gone, pnr is the one reported. A missing income column
  // passes this check of required columns and fails only when rows are read, so the reader's
  // message arrives as the cause.
  const Case cases[] = {
      {"no rows",
       [&] { return write("empty.parquet", {}, edited({rich_person()}, {}).schema()); },
       "No record batches in parquet file", ""},
      {"no birth_date column",
       [&] { return write("a.parquet", {edited({rich_person()}, {{"birth_date", nullptr}})}); },
       "Missing required field 'birth_date' in population file", ""},
      {"no gender column",
       [&] { return write("b.parquet", {edited({rich_person()}, {{"gender", nullptr}, {"pnr", nullptr}})}); },
       "Missing required field 'pnr' in population file", ""},
      {"no income column",
       [&] { return write("c.parquet", {edited({rich_person()}, {{"income", nullptr}})}); },
       "Failed to deserialize record batch to Individual structs", "missing field `income`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_population_parquet(c.make());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.message);
    // An empty cause is itself a check: these errors must come alone, with nothing chained beneath
    // them.
    if (c.cause.empty()) {
      EXPECT_TRUE(read.error().causes().empty()) << read.error().chain_text();
    } else {
      ASSERT_FALSE(read.error().causes().empty());
      EXPECT_TRUE(read.error().causes()[0].starts_with(c.cause)) << read.error().chain_text();
    }
  }
  // A path that does not exist comes back as an error value like the other failures.
  EXPECT_FALSE(read_population_parquet((dir_ / "missing.parquet").string()));
}

}  // namespace
}  // namespace plenrow::io
