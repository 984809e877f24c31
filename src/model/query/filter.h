// Row filters over one record batch: a tree of conditions that evaluates to a
// Boolean row mask. A row survives only where its mask entry is true; false
// and null both drop it. Nulls propagate: a null cell gives a null entry, And
// and Or are null where either side is, Not keeps nulls.
//
// Text conditions compare bytes, case-sensitively, without trimming, on every
// text column the reader produces (Utf8, LargeUtf8, dictionary-encoded text).
// Compare works on Int32, Int64 and Date32 columns (Date32 by its day number)
// and compares in 64 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "columnar/array.h"
#include "columnar/record_batch.h"

namespace plenrow::model::query {

enum class CompareOp { Eq, Ne, Gt, Ge, Lt, Le };

struct FilterCondition {
  struct Equals {
    std::string column;
    std::string value;
  };
  struct NotEquals {
    std::string column;
    std::string value;
  };
  struct Contains {
    std::string column;
    std::string value;
  };
  struct StartsWith {
    std::string column;
    std::string value;
  };
  struct EndsWith {
    std::string column;
    std::string value;
  };
  struct Compare {
    std::string column;
    CompareOp op;
    int64_t value;
  };
  std::variant<Equals, NotEquals, Contains, StartsWith, EndsWith, Compare> test;

  const std::string& column() const;
};

class FilterExpr {
 public:
  struct Condition {
    FilterCondition condition;
  };
  struct And {
    std::unique_ptr<FilterExpr> left, right;
  };
  struct Or {
    std::unique_ptr<FilterExpr> left, right;
  };
  struct Not {
    std::unique_ptr<FilterExpr> child;
  };
  struct In {
    std::string column;
    std::vector<std::string> values;
  };
  struct All {};
  using Node = std::variant<Condition, And, Or, Not, In, All>;

  explicit FilterExpr(Node node) : node_(std::move(node)) {}

  static FilterExpr condition(FilterCondition c) { return FilterExpr(Condition{std::move(c)}); }
  static FilterExpr equals(std::string column, std::string value) {
    return condition({FilterCondition::Equals{std::move(column), std::move(value)}});
  }
  static FilterExpr compare(std::string column, CompareOp op, int64_t value) {
    return condition({FilterCondition::Compare{std::move(column), op, value}});
  }
  static FilterExpr and_(FilterExpr l, FilterExpr r) {
    return FilterExpr(And{std::make_unique<FilterExpr>(std::move(l)), std::make_unique<FilterExpr>(std::move(r))});
  }
  static FilterExpr or_(FilterExpr l, FilterExpr r) {
    return FilterExpr(Or{std::make_unique<FilterExpr>(std::move(l)), std::make_unique<FilterExpr>(std::move(r))});
  }
  static FilterExpr not_(FilterExpr e) { return FilterExpr(Not{std::make_unique<FilterExpr>(std::move(e))}); }
  static FilterExpr in(std::string column, std::vector<std::string> values) {
    return FilterExpr(In{std::move(column), std::move(values)});
  }
  static FilterExpr all() { return FilterExpr(All{}); }

  const Node& node() const { return node_; }

  // Adds the name of every column the expression refers to.
  void collect_columns(std::set<std::string>& columns) const;

  // The row mask of `batch`: a Boolean array of its length.
  Result<columnar::ArrayPtr> evaluate(const columnar::RecordBatch& batch) const;

 private:
  Node node_;
};

// Equals, NotEquals, Contains, StartsWith, EndsWith on a text column.
Result<columnar::ArrayPtr> evaluate_string_condition(const columnar::RecordBatch& batch, const std::string& column,
                                                     const FilterCondition& condition);

// Compare on an Int32, Int64 or Date32 column.
Result<columnar::ArrayPtr> evaluate_compare_condition(const columnar::RecordBatch& batch, const std::string& column,
                                                      CompareOp op, int64_t value);

// The rows of `batch` that `expr` keeps.
Result<columnar::RecordBatch> filter_batch(const columnar::RecordBatch& batch, const FilterExpr& expr);

}  // namespace plenrow::model::query
